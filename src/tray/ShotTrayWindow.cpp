#include "tray/ShotTrayWindow.h"

#include "editor/theme/EditorTheme.h"
#include "tray/ShotTrayModel.h"
#include "tray/ShotTrayRail.h"
#include "tray/ShotTrayViewState.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {

ShotTrayWindow::ShotTrayWindow(ScreenshotLibraryModel& library, ShotTrayModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), state_(new ShotTrayViewState(this))
{
    setObjectName(QStringLiteral("stitchTrayWindow"));
    //: Stitch tray window title
    setWindowTitle(tr("Stitch images"));
    setAutoFillBackground(true);
    setPalette(EditorTheme::darkPalette(palette()));
    resize(kWidth, kHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* canvas = new QWidget(this);
    canvas->setObjectName(QStringLiteral("stitchCanvas"));
    auto* canvasLayout = new QVBoxLayout(canvas);
    canvasLayout->setContentsMargins(24, 24, 24, 24);
    canvasLayout->addStretch(1);
    //: Stitch tray: the canvas area while stitching does not exist yet
    canvasNote_ = new QLabel(tr("Stitching images together is not available in this version yet."), canvas);
    canvasNote_->setObjectName(QStringLiteral("canvasNote"));
    canvasNote_->setAlignment(Qt::AlignCenter);
    canvasNote_->setWordWrap(true);
    canvasLayout->addWidget(canvasNote_);
    countLabel_ = new QLabel(canvas);
    countLabel_->setObjectName(QStringLiteral("shotCount"));
    countLabel_->setAlignment(Qt::AlignCenter);
    QPalette secondary = countLabel_->palette();
    secondary.setColor(QPalette::WindowText, EditorTheme::textSecondary());
    countLabel_->setPalette(secondary);
    canvasLayout->addWidget(countLabel_);
    canvasLayout->addStretch(1);
    layout->addWidget(canvas, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedWidth(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, EditorTheme::border());
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    rail_ = new ShotTrayRail(library, model, *state_, this);
    layout->addWidget(rail_);

    connect(&model_, &ShotTrayModel::shotsChanged, this, &ShotTrayWindow::refreshCount);
    refreshCount();
}

ShotTrayWindow::~ShotTrayWindow() = default;

void ShotTrayWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void ShotTrayWindow::refreshCount()
{
    const auto count = model_.shots().size();
    if (count == 0)
        //: Stitch tray: the canvas area of an empty tray
        countLabel_->setText(tr("Add images from the library to stitch them."));
    else if (count == 1)
        //: Stitch tray: the canvas area's count of images in the tray, one image
        countLabel_->setText(tr("1 image in the tray"));
    else
        //: Stitch tray: the canvas area's count of images in the tray; the argument is the number
        countLabel_->setText(tr("%1 images in the tray").arg(count));
}

} // namespace vantrel
