#pragma once

#include "platform/UserNotifications.h"
#include "services/update/UpdateFramework.h"

#include <QStringList>

#include <vector>

namespace vantrel::test {

// A notification centre that records what it was asked; it grants notifications unless told not to.
class RecordingNotifications final : public UserNotifications {
public:
    struct Added {
        QString identifier;
        Content content;
    };

    bool granted = true;
    QString authorizationError;
    QString deliveryError;
    std::vector<Added> added;
    QStringList removed;

    void requestAuthorization(std::function<void(bool, const QString&)> answer) override
    {
        answer(granted, authorizationError);
    }
    void add(const QString& identifier, const Content& content, std::function<void(const QString&)> done) override
    {
        added.push_back({identifier, content});
        done(deliveryError);
    }
    void removeDelivered(const QString& identifier) override { removed.append(identifier); }

    // The user clicks the notification shown under `identifier`; true once the completion ran.
    bool respond(const QString& identifier, bool* completed)
    {
        if (!delegate())
            return false;
        delegate()->responded(identifier, [completed] { *completed = true; });
        return true;
    }
    NotificationPresentation presentation() { return delegate()->presentationWhileActive(QStringLiteral("x")); }
};

// An update framework that reports only what the test makes it report.
class FakeFramework final : public UpdateFramework {
public:
    UpdateFrameworkDelegate* delegate = nullptr;
    int checks = 0;
    bool configured = true;

    void start(UpdateFrameworkDelegate& d) override { delegate = &d; }
    void checkForUpdates() override { ++checks; }
    bool canCheckForUpdates() const override { return configured; }
};

} // namespace vantrel::test
