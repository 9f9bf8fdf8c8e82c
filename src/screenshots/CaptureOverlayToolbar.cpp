/*
 * Lays out the controls that steer the capture overlay and paints the rounded strip behind them. A
 * click goes to the controller, whose change signals come back through syncFromController() to set
 * the checked states, so a mode changed elsewhere, such as by a key, shows here too. The
 * controller is held through a QPointer, and the handlers test it because the strip may outlive
 * it.
 */
#include "screenshots/CaptureOverlayToolbar.h"

#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"
#include "platform/WindowState.h"
#include "screenshots/CaptureOverlayController.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QToolButton>

namespace vantrel {
namespace {

constexpr qreal kCornerRadius = 14;

// An empty title leaves an icon-only button, and an empty help text leaves it without a tooltip.
QToolButton* makeButton(QWidget* parent, const QString& symbol, const QString& title, const QString& help)
{
    auto* button = new QToolButton(parent);
    button->setIcon(symbolIcon(symbol, EditorTheme::textPrimary(), 14));
    button->setIconSize(QSize(14, 14));
    if (!title.isEmpty()) {
        button->setText(title);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    if (!help.isEmpty())
        button->setToolTip(help);
    // With no focus policy a click or Tab never moves the focus here, so Space cannot end up
    // pressing a button.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

} // namespace

// Whether a compositor runs is read once here, so the strip keeps the same look for its whole
// life.
CaptureOverlayToolbar::CaptureOverlayToolbar(CaptureOverlayController* controller, QWidget* parent)
    : QWidget(parent), controller_(controller), translucent_(WindowState::compositorRunning())
{
    setObjectName(QStringLiteral("captureOverlayToolbar"));
    setStyleSheet(
        QStringLiteral("QToolButton { color: rgb(242,242,247); background: transparent; border: 1px solid transparent;"
                       " border-radius: 6px; padding: 4px 8px; font-size: 13px; }"
                       "QToolButton:hover { background: rgba(255,255,255,20); }"
                       "QToolButton:checked { background: rgb(58,58,60); border-color: rgb(72,72,74); }"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);

    // Mode picker: two exclusive segments.
    auto* picker = new QWidget(this);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(2);
    regionButton_ = makeButton(picker, QStringLiteral("rectangle.dashed"), tr("Region"), {});
    windowButton_ = makeButton(picker, QStringLiteral("macwindow"), tr("Window"), {});
    regionButton_->setCheckable(true);
    windowButton_->setCheckable(true);
    auto* group = new QButtonGroup(this);
    // Exclusivity also means that clicking the checked segment leaves it checked; the click is
    // still reported and calls setMode() again.
    group->setExclusive(true);
    group->addButton(regionButton_);
    group->addButton(windowButton_);
    pickerRow->addWidget(regionButton_);
    pickerRow->addWidget(windowButton_);
    picker->setAccessibleName(tr("Mode"));
    row->addWidget(picker);

    fullScreenButton_ = makeButton(this, QStringLiteral("display"), tr("Full screen"), {});
    row->addWidget(fullScreenButton_);

    auto* divider = new QFrame(this);
    divider->setFixedSize(1, 20);
    divider->setStyleSheet(QStringLiteral("background: rgb(72,72,74);"));
    row->addWidget(divider);

    cursorToggle_ = makeButton(this, QStringLiteral("cursorarrow"), {}, tr("Show the cursor in the image"));
    cursorToggle_->setCheckable(true);
    row->addWidget(cursorToggle_);

    cancelButton_ = makeButton(this, QStringLiteral("xmark"), {}, tr("Cancel (Esc)"));
    row->addWidget(cancelButton_);

    // The mode buttons use clicked, which setChecked() does not emit, so syncFromController() can
    // move the check without writing the mode back.
    connect(regionButton_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->setMode(CaptureOverlayMode::region);
    });
    connect(windowButton_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->setMode(CaptureOverlayMode::window);
    });
    connect(fullScreenButton_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->captureFullscreen();
    });
    // Unlike clicked, toggled also fires when syncFromController() changes the check. The round
    // trip ends there, because the value written is the one the controller already holds.
    connect(cursorToggle_, &QToolButton::toggled, this, [this](bool on) {
        if (controller_)
            controller_->setShowsCursor(on);
    });
    connect(cancelButton_, &QToolButton::clicked, this, [this] {
        if (controller_)
            controller_->cancel();
    });
    if (controller_) {
        connect(controller_, &CaptureOverlayController::modeChanged, this, &CaptureOverlayToolbar::syncFromController);
        connect(controller_, &CaptureOverlayController::showsCursorChanged, this,
                &CaptureOverlayToolbar::syncFromController);
    }
    // Sets the initial checks; with a null controller it returns at once and neither segment is
    // checked.
    syncFromController();
    if (translucent_)
        setAttribute(Qt::WA_TranslucentBackground, true);
}

CaptureOverlayToolbar::~CaptureOverlayToolbar() = default;

void CaptureOverlayToolbar::syncFromController()
{
    if (!controller_)
        return;
    const bool region = controller_->mode() == CaptureOverlayMode::region;
    // Qt refuses to uncheck the checked button of an exclusive group. Going from region to window,
    // the first call therefore does nothing and the second one moves the check.
    regionButton_->setChecked(region);
    windowButton_->setChecked(!region);
    if (cursorToggle_->isChecked() != controller_->showsCursor())
        cursorToggle_->setChecked(controller_->showsCursor());
}

QRegion CaptureOverlayToolbar::outline(QSize size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    // A region has no partial coverage, so the curve is rounded to whole pixels and the corners
    // come out stepped.
    return QRegion(path.toFillPolygon().toPolygon());
}

void CaptureOverlayToolbar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = EditorTheme::surface();
    if (translucent_)
        fill.setAlphaF(0.97);
    QPainterPath path;
    // The half-pixel inset centres the 1-pixel border on pixel centres: at 200 pixels wide the
    // path runs from 0.5 to 199.5 and the stroke fills 0 to 200, so it is neither blurred nor cut
    // off.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(path, fill);
    p.setPen(QPen(EditorTheme::border(), 1));
    p.drawPath(path);
}

} // namespace vantrel

#include "moc_CaptureOverlayToolbar.cpp"
