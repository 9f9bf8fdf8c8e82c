/*
 * Builds a window filled edge to edge by one PreviewView, which gets the owned model and a
 * callback that closes the window. Closing arrives in closeEvent, which runs onClose before the
 * base class handles the event.
 */
#include "editor/window/PreviewWindow.h"

#include "app/widgets/WindowPresenter.h"
#include "editor/PreviewModel.h"
#include "ui/theme/EditorTheme.h"
#include "editor/window/PreviewView.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace vantrel {

PreviewWindow::PreviewWindow(std::unique_ptr<PreviewModel> model, VideoLibraryModel& library, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(std::move(model))
{
    setObjectName(QStringLiteral("videoEditorWindow"));
    WindowPresenter::closeOnCtrlW(*this);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth, kMinimumHeight);
    setAutoFillBackground(true);
    setPalette(EditorTheme::darkPalette(palette()));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    view_ = new PreviewView(
        *model_, library, [this] { close(); }, this);
    outer->addWidget(view_);
}

// Members are destroyed before the QWidget base deletes its children, so leaving the view to Qt
// would free model_ first.
PreviewWindow::~PreviewWindow()
{
    // The views hold the model: they go first.
    delete view_;
}

EditorRail* PreviewWindow::rail() const
{
    return view_->rail();
}

QLabel* PreviewWindow::statusLine() const
{
    return view_->statusLabel();
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    // Moving the callback into a local keeps it alive while it runs, even if it assigns a new
    // onClose.
    if (auto callback = std::move(onClose))
        callback();
    QWidget::closeEvent(event);
}

} // namespace vantrel

#include "moc_PreviewWindow.cpp"
