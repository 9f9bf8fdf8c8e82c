#include "app/ActivationPolicyGate.h"

#include "platform/WindowState.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QWindow>

namespace vantrel {
namespace {

enum class Policy { accessory, regular };

struct GateState {
    std::set<ActivationHolder> holders;
    // The application starts as a tray-only application.
    Policy policy = Policy::accessory;
};

GateState& state()
{
    static GateState s;
    return s;
}

// Windows that a taskbar never lists whatever their state, and that are not managed by
// the window manager in the first place: menus, tooltips, tray embeds.
bool takesPolicy(const QWindow* window)
{
    if (!window || !window->isTopLevel())
        return false;
    switch (window->type()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::ForeignWindow:
        return false;
    default:
        break;
    }
    return !window->flags().testFlag(Qt::BypassWindowManagerHint);
}

void applyTo(QWindow* window)
{
    if (takesPolicy(window) && window->handle())
        WindowState::setSkipTaskbar(window, state().policy == Policy::accessory);
}

// Asks again only when the window manager's state differs from the policy.
void recheck(QWindow* window)
{
    if (!takesPolicy(window) || !window->handle())
        return;
    const bool skip = state().policy == Policy::accessory;
    if (WindowState::skipsTaskbar(window->winId()) != skip)
        WindowState::setSkipTaskbar(window, skip);
}

void applyToAll()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        applyTo(window);
}

// Dynamic property set on a window between its show and its first exposure.
constexpr const char* kRecheckProperty = "_vantrel_taskbarRecheck";

// Applies the policy to a window when its native window is created and each time it is
// shown: the window manager drops the state of a window that is hidden, so it is written
// again before every map. A window hidden and shown again at once can race the window
// manager, which may still be forgetting the old state when the new one is written, so
// the state is checked once more (and asked for when missing) when the window is first
// exposed after a show.
class TaskbarPolicyFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            applyTo(window);
            window->setProperty(kRecheckProperty, true);
            break;
        case QEvent::PlatformSurface:
            if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
                applyTo(window);
            break;
        case QEvent::Expose:
            if (window->isExposed() && window->property(kRecheckProperty).toBool()) {
                window->setProperty(kRecheckProperty, QVariant());
                recheck(window);
            }
            break;
        default:
            break;
        }
        return false;
    }
};

void setPolicy(Policy policy)
{
    state().policy = policy;
    applyToAll();
}

// Puts the filter on the application once; true when it was put in place by this call.
bool ensureFilter()
{
    static QPointer<TaskbarPolicyFilter> filter;
    auto* app = QCoreApplication::instance();
    if (filter || !app)
        return false;
    filter = new TaskbarPolicyFilter(app);
    app->installEventFilter(filter);
    return true;
}

} // namespace

void ActivationPolicyGate::install()
{
    ensureFilter();
    applyToAll();
}

void ActivationPolicyGate::acquire(ActivationHolder holder)
{
    if (ensureFilter())
        applyToAll();
    state().holders.insert(holder);
    if (state().policy != Policy::regular)
        setPolicy(Policy::regular);
}

void ActivationPolicyGate::release(ActivationHolder holder)
{
    if (ensureFilter())
        applyToAll();
    if (state().holders.erase(holder) == 0)
        return;
    if (state().holders.empty())
        setPolicy(Policy::accessory);
}

bool ActivationPolicyGate::isRegular()
{
    return state().policy == Policy::regular;
}

std::set<ActivationHolder> ActivationPolicyGate::holders()
{
    return state().holders;
}

} // namespace vantrel
