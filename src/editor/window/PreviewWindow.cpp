#include "editor/window/PreviewWindow.h"

#include "editor/window/EditorRail.h"
#include "editor/PreviewModel.h"
#include "editor/theme/EditorTheme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// The system's red for an error on a dark background.
const QColor kErrorRed = QColor::fromRgb(255, 69, 58);

} // namespace

PreviewWindow::PreviewWindow(std::unique_ptr<PreviewModel> model, VideoLibraryModel& library, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(std::move(model))
{
    setObjectName(QStringLiteral("videoEditorWindow"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth, kMinimumHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, EditorTheme::background());
    pal.setColor(QPalette::WindowText, EditorTheme::textPrimary());
    pal.setColor(QPalette::Base, EditorTheme::surface());
    pal.setColor(QPalette::Text, EditorTheme::textPrimary());
    pal.setColor(QPalette::Button, EditorTheme::surfaceHi());
    pal.setColor(QPalette::ButtonText, EditorTheme::textPrimary());
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    outer->addWidget(content_);

    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = new EditorRail(library, *model_, content_);
    row->addWidget(rail_);

    auto* main = new QWidget(content_);
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(16, 16, 16, 10);
    mainColumn->setSpacing(8);
    //: Video editor: shown where the player and the timeline will be
    playerNote_ = new QLabel(tr("The player and the timeline are not in this version yet."), main);
    playerNote_->setObjectName(QStringLiteral("playerNote"));
    playerNote_->setAlignment(Qt::AlignCenter);
    playerNote_->setWordWrap(true);
    playerNote_->setStyleSheet(QStringLiteral("color: %1;").arg(EditorTheme::textSecondary().name()));
    mainColumn->addWidget(playerNote_, 1);
    statusLine_ = new QLabel(main);
    statusLine_->setObjectName(QStringLiteral("editorStatusLine"));
    statusLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mainColumn->addWidget(statusLine_);
    row->addWidget(main, 1);

    connect(model_.get(), &PreviewModel::statusChanged, this, &PreviewWindow::refreshStatus);
    refreshStatus();
}

PreviewWindow::~PreviewWindow()
{
    // The views hold the model: they go first.
    delete content_;
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    if (auto callback = std::move(onClose))
        callback();
    QWidget::closeEvent(event);
}

void PreviewWindow::refreshStatus()
{
    statusLine_->setText(model_->statusText());
    const QColor color = model_->isStatusError() ? kErrorRed : EditorTheme::textSecondary();
    statusLine_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
}

} // namespace vantrel
