#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;

namespace vantrel {

// The content of the about window: the application's icon, name and version, the edition
// badge, the author and the feedback address, a note on the beta, and the buttons "Send
// feedback" and "Close" (the default button: Return runs it).
class LicenseView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kPadding = 24;
    static constexpr int kSpacing = 14;
    static constexpr int kIconSide = 72;

    // `feedbackAddress` is the build's feedback e-mail address; blank when none is set up,
    // and then the address row and "Send feedback" are disabled, their tooltips saying why.
    LicenseView(const QString& version, const QString& feedbackAddress, std::function<void()> onClose,
                QWidget* parent = nullptr);
    ~LicenseView() override;

    QString version() const;

    // Product settings shown in the window (and, for the author, in the control panel's
    // about banner).
    static QString authorName();
    QString feedbackAddress() const { return feedbackAddress_; }
    // "mailto:" + `address` + "?subject=" + the percent-encoded application name; an
    // invalid URL when the address is blank or the link cannot be formed.
    static QUrl feedbackUrl(const QString& address);
    // Asks the desktop to open a new message to `address`; nothing happens when the link
    // cannot be formed.
    static void openFeedbackEmail(const QString& address);

    QPushButton* closeButton() const;
    QPushButton* sendFeedbackButton() const;
    QPushButton* emailButton() const;

private:
    QString version_;
    QString feedbackAddress_;
    std::function<void()> onClose_;
    QPushButton* closeButton_ = nullptr;
    QPushButton* sendFeedbackButton_ = nullptr;
    QPushButton* emailButton_ = nullptr;
};

} // namespace vantrel
