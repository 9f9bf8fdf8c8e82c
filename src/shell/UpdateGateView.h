#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace vantrel {

class UpdateManager;

// The forced-update screen shown in the tray panel instead of the control panel while the
// running version is blocked: it says so, names the required version when known, and
// offers exactly two ways out, updating now or quitting.
class UpdateGateView final : public QWidget {
    Q_OBJECT
public:
    explicit UpdateGateView(UpdateManager& updates, QWidget* parent = nullptr);

    // The message under the title, from the running and the pending version.
    QString updateMessage() const;

    QPushButton* updateButton() const { return updateButton_; }
    QPushButton* quitButton() const { return quitButton_; }
    QLabel* messageLabel() const { return message_; }

signals:
    void quitRequested();

protected:
    // Return (and Enter) is "Update now", the screen's default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    UpdateManager& updates_;
    QLabel* message_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
};

} // namespace vantrel
