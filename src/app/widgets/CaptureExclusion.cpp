/*
 * Keeps two marks on the widgets themselves, as dynamic properties, so there is no list to
 * maintain and the marks go with the window. One says that screenshots leave the window out; the
 * other that a grab has hidden it for now.
 */
#include "app/widgets/CaptureExclusion.h"

#include <QVariant>
#include <QWidget>

namespace vantrel::CaptureExclusion {
namespace {

constexpr char excludedProperty[] = "vantrelExcludedFromCapture";
constexpr char withdrawnProperty[] = "vantrelWithdrawnForCapture";

} // namespace

void setExcluded(QWidget* window, bool excluded)
{
    if (window)
        window->setProperty(excludedProperty, excluded);
}

bool isExcluded(const QWidget* window)
{
    return window && window->property(excludedProperty).toBool();
}

// Meant for windows that show: giveBack() shows whatever carries this mark.
void withdraw(QWidget* window)
{
    if (!window)
        return;
    window->setProperty(withdrawnProperty, true);
    window->hide();
}

void giveBack(QWidget* window)
{
    if (!isWithdrawn(window))
        return;
    window->setProperty(withdrawnProperty, QVariant());
    if (!window->isVisible())
        window->show();
}

bool isWithdrawn(const QWidget* window)
{
    return window && window->property(withdrawnProperty).toBool();
}

void hide(QWidget* window)
{
    if (!window)
        return;
    // An invalid QVariant removes the property, so a later giveBack() returns early.
    window->setProperty(withdrawnProperty, QVariant());
    window->hide();
}

} // namespace vantrel::CaptureExclusion
