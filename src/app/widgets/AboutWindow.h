#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace vantrel {

// Owns the one about window ("Licence") and shows it on request. The window is built on
// the first presentation and kept for the rest of the run: "Close" and the title-bar close
// button only hide it, and the next presentation shows it again, unchanged and where it
// was left. The version of a later presentation is not used. The taskbar policy is not
// touched: the window floats above normal windows while the application stays a tray
// application. The application makes one and keeps it for the whole run. Main thread only.
class AboutWindow {
public:
    // `feedbackAddress`: the build's feedback e-mail address ("FeedbackEmail"), blank
    // when none is set up.
    explicit AboutWindow(QString feedbackAddress = {});
    ~AboutWindow();
    AboutWindow(const AboutWindow&) = delete;
    AboutWindow& operator=(const AboutWindow&) = delete;

    // Builds the window when absent, hides the application's active window (the control
    // panel, when the request comes from it), then shows the about window in front and
    // gives it the focus.
    void present(const QString& version);
    // Presents with the version of the bundled information.
    void present();

    // Absent until the first presentation.
    QWidget* window() const;

    // "CFBundleShortVersionString" of ":/vantrel/info.json"; when the resource is missing
    // or unreadable, the application version, else "?".
    static QString bundledVersion();

private:
    void build(const QString& version);

    QString feedbackAddress_;
    QPointer<QWidget> window_;
};

} // namespace vantrel
