#include "services/update/UpdateWindow.h"

#include "app/widgets/WindowPresenter.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

UpdateWindow::UpdateWindow(Kind kind, const QString& title, const QString& message, const QString& acceptText,
                           const QString& laterText)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), kind_(kind)
{
    setAttribute(Qt::WA_DeleteOnClose);
    //: Title of the software-update windows
    setWindowTitle(tr("Software Update"));
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(10);
    title_ = new QLabel(title, this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    message_ = new QLabel(message, this);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    progressText_ = new QLabel(this);
    progressText_->setWordWrap(true);
    progressText_->hide();
    layout->addWidget(progressText_);
    progressBar_ = new QProgressBar(this);
    progressBar_->setTextVisible(false);
    progressBar_->hide();
    layout->addWidget(progressBar_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (!laterText.isEmpty()) {
        later_ = new QPushButton(laterText, this);
        connect(later_, &QPushButton::clicked, this, &QWidget::close);
        buttons->addWidget(later_);
    }
    accept_ = new QPushButton(acceptText, this);
    accept_->setDefault(true);
    accept_->setAutoDefault(true);
    if (kind == Kind::found)
        connect(accept_, &QPushButton::clicked, this, &UpdateWindow::installRequested);
    else
        connect(accept_, &QPushButton::clicked, this, &QWidget::close);
    buttons->addWidget(accept_);
    layout->addLayout(buttons);
}

UpdateWindow* UpdateWindow::found(const QString& newVersion, const QString& runningVersion, bool critical,
                                  bool installs)
{
    //: Software-update window title; %1 is the new version
    const QString title = tr("Vantrel %1 is available").arg(newVersion);
    //: Software-update window: what is running; %1 is the running version
    QString message = tr("You have version %1.").arg(runningVersion);
    if (critical)
        //: Software-update window: the update is required
        message += QLatin1Char(' ') + tr("This update is required to keep using Vantrel.");
    if (!installs)
        //: Software-update window: this copy cannot replace itself
        message += QLatin1Char(' ')
                   + tr("This copy of Vantrel cannot replace itself: download the new version and install it.");
    return new UpdateWindow(Kind::found, title, message,
                            //: Software-update window: button that installs the update and restarts Vantrel
                            installs ? tr("Install and Relaunch")
                                     //: Software-update window: button that opens the update's download
                                     : tr("Download"),
                            //: Software-update window: button that leaves the update for later
                            tr("Later"));
}

UpdateWindow* UpdateWindow::upToDate(const QString& runningVersion)
{
    //: Software-update window title when no update is available
    return new UpdateWindow(Kind::upToDate, tr("You're up to date"),
                            //: Software-update window: %1 is the running version
                            tr("Vantrel %1 is the newest version available.").arg(runningVersion),
                            //: Software-update window: closes it
                            tr("OK"), {});
}

UpdateWindow* UpdateWindow::failed(const QString& reason)
{
    //: Software-update window title when the check failed
    return new UpdateWindow(Kind::failed, tr("Update check failed"), reason, tr("OK"), {});
}

QString UpdateWindow::title() const
{
    return title_->text();
}

QString UpdateWindow::message() const
{
    return message_->text();
}

void UpdateWindow::present()
{
    WindowPresenter::present(*this);
}

void UpdateWindow::setBusy(bool busy)
{
    accept_->setEnabled(!busy);
}

void UpdateWindow::showProgress(const QString& text, int percent)
{
    setBusy(true);
    progressText_->setText(text);
    progressText_->show();
    // A range of 0 to 0 is Qt's moving bar for a step of unknown length.
    progressBar_->setRange(0, percent < 0 ? 0 : 100);
    progressBar_->setValue(std::max(0, percent));
    progressBar_->show();
}

QString UpdateWindow::progressText() const
{
    return progressText_->isHidden() ? QString() : progressText_->text();
}

void UpdateWindow::showInstallFailure(const QString& reason)
{
    setBusy(false);
    progressText_->clear();
    progressText_->hide();
    progressBar_->hide();
    //: Software-update window: the download or installation failed; %1 says why
    message_->setText(tr("The update could not be installed: %1").arg(reason));
}

void UpdateWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && !finished_) {
        finished_ = true;
        emit finished();
    }
}

} // namespace vantrel

#include "moc_UpdateWindow.cpp"
