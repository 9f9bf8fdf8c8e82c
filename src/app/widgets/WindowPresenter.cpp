#include "app/widgets/WindowPresenter.h"

#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

namespace vantrel::WindowPresenter {

void present(QWidget& window, Placement placement)
{
    if (placement == Placement::centredOnItsScreen)
        centre(window, window.screen());
    window.show();
    window.raise();
    window.activateWindow();
}

void closeOnCtrlW(QWidget& window)
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &window);
    shortcut->setObjectName(QStringLiteral("closeWindowShortcut"));
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, &window, &QWidget::close);
}

void centre(QWidget& window, const QScreen* screen)
{
    if (!screen)
        return;
    // The size show() would give a window nobody has sized yet, so that it is centred as it
    // will appear.
    if (window.isWindow() && !window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();
        window.setAttribute(Qt::WA_Resized, false);
    }
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace vantrel::WindowPresenter
