/*
 * Creates the licence window on demand and keeps it for later presentations. present() calls
 * build() only while window_ is null, hides whichever other window of the application is active,
 * and hands the window to WindowPresenter. The widget has no parent, so this controller deletes
 * it.
 */
#include "app/widgets/AboutWindow.h"

#include "app/widgets/LicenseView.h"
#include "app/widgets/WindowPresenter.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace vantrel {

AboutWindow::AboutWindow(QString feedbackAddress) : feedbackAddress_(std::move(feedbackAddress)) {}

AboutWindow::~AboutWindow()
{
    // window_ is a QPointer, so it is null when the window was never built or is already gone, and
    // deleting null does nothing.
    delete window_;
}

QWidget* AboutWindow::window() const
{
    return window_;
}

QString AboutWindow::bundledVersion()
{
    QFile file(QStringLiteral(":/vantrel/info.json"));
    if (file.open(QIODevice::ReadOnly)) {
        // At most 64 KiB is read. Text that does not parse gives an empty object, so the lookup
        // finds no string and the application version is used. A blank string counts as missing
        // too, and " 1.4 " gives "1.4".
        const QJsonDocument doc = QJsonDocument::fromJson(file.read(64 * 1024));
        const QJsonValue value = doc.object().value(QStringLiteral("CFBundleShortVersionString"));
        if (value.isString() && !value.toString().trimmed().isEmpty())
            return value.toString().trimmed();
    }
    const QString appVersion = QCoreApplication::applicationVersion();
    return appVersion.isEmpty() ? QStringLiteral("?") : appVersion;
}

void AboutWindow::build(const QString& version)
{
    // The close action only hides the window; the window lives with this controller.
    auto* view = new LicenseView(version, feedbackAddress_, [this] {
        if (window_)
            window_->hide();
    });
    view->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                         | Qt::WindowStaysOnTopHint);
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    //: Licence window title
    view->setWindowTitle(QCoreApplication::translate("AboutWindow", "Licence"));
    // The size is settled first, because centring depends on it.
    view->adjustSize();
    WindowPresenter::centre(*view, QGuiApplication::primaryScreen());
    window_ = view;
}

void AboutWindow::present(const QString& version)
{
    if (!window_)
        build(version);
    // The control panel (or whichever window has the focus) gives way to the about window.
    if (QWidget* active = QApplication::activeWindow(); active && active != window_)
        active->hide();
    WindowPresenter::present(*window_);
}

void AboutWindow::present()
{
    present(bundledVersion());
}

} // namespace vantrel
