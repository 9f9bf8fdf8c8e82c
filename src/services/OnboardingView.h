#pragma once

#include "services/onboarding/OnboardingPermission.h"

#include <QWidget>

#include <map>

class QLabel;
class QPushButton;
class QGridLayout;

namespace vantrel {

class OnboardingModel;

// The content of the onboarding window: the welcome, one row per permission with its live
// status and button, the main hot keys and "Get started".
//
// Child object names, for tests and accessibility: each row is "permissionRow.<raw value>"
// with "statusIcon" (its tooltip says "Granted", or "Not granted" and why), "title",
// "optionalBadge", "explanation", "guidance" and "actionButton"; the hot keys are
// "hotkeyChord.<id>" and "hotkeyAction.<id>"; the footer has "missingRequired" and
// "getStarted".
class OnboardingView final : public QWidget {
    Q_OBJECT
public:
    // Over `model`, which must outlive the view.
    explicit OnboardingView(OnboardingModel& model, QWidget* parent = nullptr);

    QPushButton* getStartedButton() const { return getStarted_; }

signals:
    // "Get started" was pressed.
    void finishRequested();

private:
    struct Row {
        QLabel* icon = nullptr;
        QLabel* guidance = nullptr;
        QPushButton* button = nullptr;
    };

    QWidget* makeRow(OnboardingPermission permission);
    void updateRow(OnboardingPermission permission);
    void updateStatuses();
    void updateHotkeys();

    OnboardingModel& model_;
    std::map<OnboardingPermission, Row> rows_;
    QGridLayout* hotkeyGrid_ = nullptr;
    QWidget* missingRequired_ = nullptr;
    QPushButton* getStarted_ = nullptr;
};

} // namespace vantrel
