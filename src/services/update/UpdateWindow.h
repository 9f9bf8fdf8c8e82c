#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrel {

// The update framework's own small windows: an update was found, the running version is
// the newest, or the check failed. Kept on top, shown once, deleted when closed; closing
// it, by a button or the title bar, ends the framework's handling of the check.
class UpdateWindow final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { found, upToDate, failed };

    // An update was found. `installs`: the button installs and relaunches, otherwise it
    // opens the download in the browser.
    static UpdateWindow* found(const QString& newVersion, const QString& runningVersion, bool critical, bool installs);
    static UpdateWindow* upToDate(const QString& runningVersion);
    static UpdateWindow* failed(const QString& reason);

    Kind kind() const { return kind_; }
    QString title() const;
    QString message() const;
    // The main button: install (or download) for a found update, OK otherwise.
    QPushButton* acceptButton() const { return accept_; }
    // "Later" for a found update; none otherwise.
    QPushButton* laterButton() const { return later_; }

    // Shows and raises the window.
    void present();
    // Shows the install as under way (the button waits), or a failure to install.
    void setBusy(bool busy);
    // How far the install got: `text` and a percentage, or -1 for a step of unknown length.
    void showProgress(const QString& text, int percent);
    void showInstallFailure(const QString& reason);
    // The install's progress line; empty when none is shown.
    QString progressText() const;
    QProgressBar* progressBar() const { return progressBar_; }

signals:
    // The main button of a found update was pressed.
    void installRequested();
    // The window closed (after either button or the title bar).
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    UpdateWindow(Kind kind, const QString& title, const QString& message, const QString& acceptText,
                 const QString& laterText);

    Kind kind_;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* accept_ = nullptr;
    QPushButton* later_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    bool finished_ = false;
};

} // namespace vantrel
