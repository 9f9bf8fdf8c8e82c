/*
 * Opens the window, wires its results back to the caller and keeps the activation holder in step
 * with it. A window ends in one of two ways: close(), which first detaches onClosedByUser, or the
 * user's own closing, which arrives through that callback. Both forget the window, release the
 * holder and emit windowChanged().
 */
#include "annotation/markup/MarkupController.h"

#include "annotation/markup/MarkupView.h"
#include "app/ActivationPolicyGate.h"
#include "app/widgets/WindowPresenter.h"

namespace vantrel {

MarkupController::MarkupController(UserDefaults& defaults, QObject* parent) : QObject(parent), defaults_(defaults) {}

MarkupController::~MarkupController()
{
    close();
}

MarkupView* MarkupController::window() const
{
    return window_;
}

void MarkupController::present(const QImage& image, ImageCallback onExport, ImageCallback onAddToTray)
{
    close();

    // Each result runs the caller's callback while the window is still open, then closes it.
    const QPointer<MarkupController> self(this);
    auto thenClose = [self](ImageCallback callback) -> ImageCallback {
        if (!callback)
            return {};
        // The callback may destroy the controller, hence the guarded pointer is tested after it,
        // not before.
        return [self, callback = std::move(callback)](const QImage& result) {
            callback(result);
            if (self)
                self->close();
        };
    };
    auto* view = new MarkupView(
        image, thenClose(std::move(onExport)), thenClose(std::move(onAddToTray)),
        [self] {
            if (self)
                self->close();
        },
        defaults_);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->onClosedByUser = [self] {
        if (self)
            self->windowClosedByUser();
    };

    // Must follow the close() above, which releases this holder even when no window was open.
    ActivationPolicyGate::acquire(ActivationHolder::markup);
    window_ = view;
    WindowPresenter::present(*view, WindowPresenter::Placement::centredOnItsScreen);
    emit windowChanged();
}

void MarkupController::close()
{
    if (MarkupView* view = window_) {
        // Closed from here: the user's-close path must not run as well.
        view->onClosedByUser = nullptr;
        // Forgotten before it closes, so window() is already null for whatever runs during the
        // closing.
        window_ = nullptr;
        view->close();
        emit windowChanged();
    }
    ActivationPolicyGate::release(ActivationHolder::markup);
}

void MarkupController::windowClosedByUser()
{
    window_ = nullptr;
    ActivationPolicyGate::release(ActivationHolder::markup);
    emit windowChanged();
}

} // namespace vantrel

#include "moc_MarkupController.cpp"
