/*
 * Shows the current background preset on a compact button and runs the popup window in which
 * another one is chosen. A click toggles the popover through setShowPicker(); opening builds it
 * afresh, and a click on a tile emits presetChosen() and then closes it. The choice leaves
 * selection_ alone until setSelection() is called. While the picker lives, closing takes one path:
 * the window's hide event calls back into the picker, which clears showPicker_ and popover_ and
 * emits showPickerChanged(false).
 */
#include "editor/inspectors/BackgroundPresetPicker.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "editor/inspectors/BackgroundSwatch.h"
#include "editor/inspectors/InspectorStyle.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace vantrel {
namespace {

// The button's look: a 28 × 20 tile, the label, and the chevrons, 6 apart, inside padding of
// 6 at the sides and 4 above and below.
constexpr QSize kButtonTile{28, 20};
constexpr double kButtonTileRadius = 4.0;
constexpr int kPadX = 6;
constexpr int kPadY = 4;
constexpr int kSpacing = 6;
constexpr int kMinSpacer = 2;
constexpr int kChevron = 8;
constexpr double kOutlineRadius = 6.0;

QColor faintOutline()
{
    QColor outline = EditorTheme::textPrimary();
    outline.setAlphaF(0.18f);
    return outline;
}

// The popover's window: it tells its picker when it goes, however it was closed.
class PresetPopover final : public QFrame {
public:
    PresetPopover(QWidget* parent, std::function<void()> onHide)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), onHide_(std::move(onHide))
    {
        // A click outside that closes the popover goes nowhere else, so a click on the picker
        // closes it rather than opening it again.
        setAttribute(Qt::WA_NoMouseReplay);
    }

protected:
    // The callback is taken out of the member before it runs, so a later hide finds nothing to
    // call.
    void hideEvent(QHideEvent* event) override
    {
        QFrame::hideEvent(event);
        if (onHide_)
            std::exchange(onHide_, nullptr)();
    }

private:
    std::function<void()> onHide_;
};

} // namespace

// PresetSwatchButton

PresetSwatchButton::PresetSwatchButton(BackgroundPreset preset, bool selected, QWidget* parent)
    : QAbstractButton(parent), preset_(preset)
{
    setObjectName(QStringLiteral("swatch_") + rawValue(preset));
    setCheckable(true);
    setChecked(selected);
    setFixedSize(tileSize);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(label(preset));
    setAccessibleName(label(preset));
}

void PresetSwatchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF tile(QPointF(0, 0), QSizeF(tileSize));
    BackgroundSwatch::paint(painter, tile, preset_, cornerRadius);
    if (!isChecked())
        return;
    // A two-point ring inside the edge.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PanelStyle::accent(), 2.0));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so an inset of 1 keeps the whole 2-wide ring on the tile: 38
    // × 28 gives a 36 × 26 path, with the radius down from 5 to 4.
    painter.drawRoundedRect(tile.adjusted(1, 1, -1, -1), cornerRadius - 1.0, cornerRadius - 1.0);
}

// BackgroundPresetPicker

BackgroundPresetPicker::BackgroundPresetPicker(BackgroundPreset selection, QList<BackgroundPreset> presets,
                                               QWidget* parent)
    : QAbstractButton(parent), selection_(selection), presets_(std::move(presets))
{
    setObjectName(QStringLiteral("presetPicker"));
    setFocusPolicy(Qt::NoFocus);
    setFont(InspectorStyle::caption());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setSelection(selection);
    connect(this, &QAbstractButton::clicked, this, [this] { setShowPicker(!showPicker_); });
}

BackgroundPresetPicker::~BackgroundPresetPicker()
{
    if (popover_) {
        // Closing now would call back into a picker that is going.
        QFrame* popover = popover_;
        popover_ = nullptr;
        delete popover;
    }
}

// Emits nothing, so an owner can call it while answering presetChosen(). Tiles of an open popover
// keep their ring, which is set when they are built.
void BackgroundPresetPicker::setSelection(BackgroundPreset preset)
{
    selection_ = preset;
    //: Editor frame tab: tooltip of the background picker, followed by the preset's name
    setToolTip(tr("Background: %1").arg(label(preset)));
    setAccessibleName(toolTip());
    updateGeometry();
    update();
}

// The outer loop gives the groups' order, the inner one keeps the presets' own. With groups A, B
// and presets b1, a1, b2 the result is (A: a1), (B: b1, b2); an empty list gives an empty result.
QList<BackgroundPresetPicker::Group> BackgroundPresetPicker::groups(const QList<BackgroundPreset>& presets)
{
    QList<Group> result;
    for (BackgroundPresetGroup g : allBackgroundPresetGroups) {
        QList<BackgroundPreset> members;
        for (BackgroundPreset preset : presets)
            if (vantrel::group(preset) == g)
                members.append(preset);
        if (!members.isEmpty())
            result.append({g, members});
    }
    return result;
}

void BackgroundPresetPicker::setShowPicker(bool show)
{
    // Opening twice would build a second popover over the first. The flag is not written here:
    // openPopover() sets it and the hide callback clears it.
    if (show == showPicker_)
        return;
    if (show)
        openPopover();
    else
        closePopover();
}

void BackgroundPresetPicker::openPopover()
{
    showPicker_ = true;
    popover_ = makePopover();
    // Below the button, kept on its screen.
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: in an area from 0 to 1919, a
        // popover 260 wide starts at 1660 at the latest. The max() keeps the upper bound from
        // falling below the lower one in an area narrower than the popover, which std::clamp does
        // not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - popover_->width())));
    }
    popover_->move(at);
    popover_->show();
    emit showPickerChanged(true);
}

void BackgroundPresetPicker::closePopover()
{
    if (popover_)
        popover_->hide(); // reports back through its hide
}

QFrame* BackgroundPresetPicker::makePopover()
{
    // Runs inside the popover's own hide event, and after a choice inside a tile's click as well,
    // so the window is deleted later rather than here. Both members are reset before the signal,
    // so a listener reading showPicker() or popover() finds it closed.
    auto* popover = new PresetPopover(this, [this] {
        showPicker_ = false;
        if (popover_)
            popover_->deleteLater();
        popover_ = nullptr;
        emit showPickerChanged(false);
    });
    popover->setObjectName(QStringLiteral("presetPopover"));
    popover->setPalette(EditorTheme::darkPalette(popover->palette()));
    popover->setAutoFillBackground(true);
    popover->setFixedWidth(popoverWidth);

    auto* column = new QVBoxLayout(popover);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    for (const Group& entry : groups(presets_)) {
        auto* section = new QVBoxLayout;
        section->setSpacing(6);
        QLabel* title = InspectorStyle::makeLabel(QLocale().toUpper(label(entry.first)),
                                                  PanelStyle::font(10, QFont::DemiBold), PanelStyle::secondary(),
                                                  QStringLiteral("group_") + rawValue(entry.first), popover);
        section->addWidget(title);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(gridSpacing);
        grid->setVerticalSpacing(gridSpacing);
        for (int c = 0; c < columnCount; ++c)
            grid->setColumnMinimumWidth(c, columnWidth);
        for (qsizetype i = 0; i < entry.second.size(); ++i) {
            const BackgroundPreset preset = entry.second[i];
            auto* tile = new PresetSwatchButton(preset, preset == selection_, popover);
            // A directly connected owner answers while the popover is still open. If it has closed
            // the popover by then, setShowPicker(false) finds the flag already false and does
            // nothing.
            connect(tile, &QAbstractButton::clicked, this, [this, preset] {
                emit presetChosen(preset);
                setShowPicker(false);
            });
            grid->addWidget(tile, static_cast<int>(i / columnCount), static_cast<int>(i % columnCount),
                            Qt::AlignCenter);
        }
        // The grid is 5 × 40 + 4 × 6 = 224 wide and the popover has 260 - 2 × 14 = 232 inside its
        // margins; the stretches share the 8 left over.
        auto* centred = new QHBoxLayout;
        centred->addStretch(1);
        centred->addLayout(grid);
        centred->addStretch(1);
        section->addLayout(centred);
        column->addLayout(section);
    }
    // Comes after the sections are added, since the hint counts what the column holds by then.
    popover->setFixedHeight(column->sizeHint().height());
    return popover;
}

// Adds up the parts paintEvent() lays out, so the two must change together. A label 60 wide gives
// 6 + 28 + 6 + 60 + 6 + 2 + 6 + 8 + 6 = 128; a font no taller than the tile gives a height of 4 +
// 20 + 4 = 28.
QSize BackgroundPresetPicker::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width = kPadX + kButtonTile.width() + kSpacing + metrics.horizontalAdvance(label(selection_)) + kSpacing
                      + kMinSpacer + kSpacing + kChevron + kPadX;
    const int height = kPadY + std::max({kButtonTile.height(), metrics.height(), kChevron}) + kPadY;
    return QSize(width, height);
}

void BackgroundPresetPicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();

    painter.setPen(QPen(faintOutline(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), kOutlineRadius - 0.5, kOutlineRadius - 0.5);

    const QRectF inner = bounds.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const QRectF tile(inner.left(), inner.center().y() - kButtonTile.height() / 2.0, kButtonTile.width(),
                      kButtonTile.height());
    BackgroundSwatch::paint(painter, tile, selection_, kButtonTileRadius);

    const QRectF chevron(inner.right() - kChevron, inner.center().y() - kChevron / 2.0, kChevron, kChevron);
    paintSymbol(painter, QStringLiteral("chevron.up.chevron.down"), chevron, PanelStyle::secondary());

    const double textLeft = tile.right() + kSpacing;
    // At the hinted width of 128 for a label 60 wide, this runs from 40 to 106, so the label fits
    // whole; on a narrower button it is elided.
    const QRectF text(textLeft, inner.top(), chevron.left() - kSpacing - kMinSpacer - textLeft, inner.height());
    painter.setFont(font());
    painter.setPen(EditorTheme::textPrimary());
    painter.drawText(
        text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(font()).elidedText(label(selection_), Qt::ElideRight, static_cast<int>(text.width())));
}

} // namespace vantrel

#include "moc_BackgroundPresetPicker.cpp"
