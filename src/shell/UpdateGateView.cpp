/*
 * Builds a fixed-width column of icon, title, message and two buttons that stands between the user
 * and a blocked version. The constructor lays it out once; after that only the message text
 * changes, rewritten by refresh() whenever the update manager reports another pending version. A
 * click on the update button goes straight to the manager, while quitting only leaves as a signal
 * for the owner to act on. The manager is held by reference, so it must outlive the view.
 */
#include "shell/UpdateGateView.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "services/UpdateManager.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

UpdateGateView::UpdateGateView(UpdateManager& updates, QWidget* parent) : QWidget(parent), updates_(updates)
{
    // The 20s are the left and right margins set on the layout below: 300 + 2 * 20 = 340, which
    // leaves 300 for the content. Change both together.
    setFixedWidth(300 + 2 * 20);
    // The control panel's dark face: the page stands in for it in the same window.
    PanelStyle::applyPanelFace(*this);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(14);
    // Centred as one group however tall the panel is.
    stack->addStretch(1);

    auto* icon = new QLabel(this);
    icon->setPixmap(symbolIcon(QStringLiteral("arrow.down.circle.fill"), PanelStyle::orange(), 40).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    stack->addWidget(icon);

    //: Forced-update screen: title
    auto* title = new QLabel(tr("An update is required to continue"), this);
    title->setFont(PanelStyle::headlineFont());
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    stack->addWidget(title);

    message_ = new QLabel(this);
    message_->setFont(PanelStyle::captionFont());
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    // QLabel draws its text in the WindowText role; the change is made on a copy, so it counts
    // only once setPalette() hands it back.
    QPalette p = message_->palette();
    p.setColor(QPalette::WindowText, PanelStyle::secondary());
    message_->setPalette(p);
    stack->addWidget(message_);

    //: Forced-update screen: button that starts the update
    updateButton_ = new QPushButton(symbolIcon(QStringLiteral("arrow.down.circle"), Qt::white, 16), tr("Update now"),
                                    this);
    updateButton_->setDefault(true);
    updateButton_->setAutoDefault(true);
    updateButton_->setMinimumHeight(32);
    updateButton_->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(255,159,10); color: white; border-radius: 6px; padding: 6px; }"));
    connect(updateButton_, &QPushButton::clicked, &updates_, &UpdateManager::checkNow);
    stack->addWidget(updateButton_);

    //: Forced-update screen: quit button
    quitButton_ = new QPushButton(tr("Quit"), this);
    quitButton_->setFlat(true);
    quitButton_->setFont(PanelStyle::captionFont());
    connect(quitButton_, &QPushButton::clicked, this, &UpdateGateView::quitRequested);
    stack->addWidget(quitButton_, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    connect(&updates_, &UpdateManager::pendingVersionChanged, this, &UpdateGateView::refresh);
    // The label has no text until this first call; the signal covers later changes only.
    refresh();
}

QString UpdateGateView::updateMessage() const
{
    const QString current = UpdateManager::currentVersion();
    // One arg() call fills both places in a single pass, so a percent sign inside a version is not
    // taken for a placeholder.
    if (const auto pending = updates_.pendingVersion())
        //: Forced-update message
        return tr("Version %1 is no longer supported. Update to %2 to keep using the app.").arg(current, *pending);
    //: Forced-update message with no known version
    return tr("Version %1 is no longer supported. Update to the newest version to keep using the app.").arg(current);
}

void UpdateGateView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Goes through the button's own clicked signal, so key and mouse share one path to
        // checkNow().
        updateButton_->animateClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void UpdateGateView::refresh()
{
    message_->setText(updateMessage());
}

} // namespace vantrel

#include "moc_UpdateGateView.cpp"
