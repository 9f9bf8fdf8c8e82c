/*
 * Lays out one tile per mode in a row and keeps the tiles in step with a single selected id.
 * setItems reuses, creates and deletes tiles and gives each the stored selection; setSelection
 * later moves it. Clicks pass straight through as tileClicked and leave the selection alone. The
 * picker also paints the selected tile's shadow, which a tile could not draw outside its own
 * bounds.
 */
#include "app/widgets/ModeTilePicker.h"

#include "app/widgets/PanelStyle.h"

#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace vantrel {
namespace {

constexpr qreal kShadowOpacity = 0.35;
constexpr qreal kShadowBlur = 5;
constexpr qreal kShadowOffsetY = 2;

} // namespace

ModeTilePicker::ModeTilePicker(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ModeTilePicker::~ModeTilePicker() = default;

void ModeTilePicker::setItems(const std::vector<ModeTileItem>& items)
{
    auto* row = static_cast<QHBoxLayout*>(layout());
    std::vector<ModeTile*> old = tiles_;
    std::vector<ModeTile*> next;
    next.reserve(items.size());
    for (const ModeTileItem& item : items) {
        // Tiles are identified by their mode, so a tile keeps its hover state when the
        // items are replaced by the same modes with new texts.
        auto it = std::find_if(old.begin(), old.end(), [&](ModeTile* t) { return t && t->item().id == item.id; });
        ModeTile* tile = nullptr;
        // A matched tile is struck from the old list, so a second item with the same id gets a new
        // tile, and what remains in the list afterwards is exactly what has to be deleted.
        if (it != old.end()) {
            tile = *it;
            *it = nullptr;
        } else {
            tile = new ModeTile(this);
            // Capturing the id by value stays correct when the tile is reused, because reuse
            // requires the same id.
            const int id = item.id;
            connect(tile, &QAbstractButton::clicked, this, [this, id] { emit tileClicked(id); });
        }
        tile->setItem(item);
        tile->setSelected(item.id == selection_);
        next.push_back(tile);
    }
    for (ModeTile* tile : old)
        delete tile;
    // takeAt hands over the layout item, not the widget, so the kept tiles survive and can be
    // added again in the new order.
    while (row->count() > 0)
        delete row->takeAt(0);
    for (ModeTile* tile : next)
        row->addWidget(tile, 1);
    tiles_ = std::move(next);
    items_ = items;
    updateGeometry();
    update();
}

const std::vector<ModeTileItem>& ModeTilePicker::items() const
{
    return items_;
}

int ModeTilePicker::selection() const
{
    return selection_;
}

void ModeTilePicker::setSelection(int id)
{
    if (selection_ == id)
        return;
    // Stored before the signal goes out, so a handler that reads the selection sees the new id,
    // and one that sets the same id again returns at once.
    selection_ = id;
    for (ModeTile* tile : tiles_)
        tile->setSelected(tile->item().id == id);
    update();
    emit selectionChanged(id);
}

int ModeTilePicker::tileCount() const
{
    return static_cast<int>(tiles_.size());
}

ModeTile* ModeTilePicker::tile(int index) const
{
    if (index < 0 || index >= tileCount())
        return nullptr;
    return tiles_[static_cast<size_t>(index)];
}

void ModeTilePicker::paintEvent(QPaintEvent*)
{
    // The selected tile's soft accent shadow, drawn under the tiles.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    for (ModeTile* tile : tiles_) {
        if (!tile->isSelected() || !tile->isVisible())
            continue;
        const QRectF base = QRectF(tile->geometry()).translated(0, kShadowOffsetY);
        constexpr int layers = 5;
        // Five translucent rounded rectangles, grown by 5, 4, 3, 2 and 1 pixels, imitate a blur:
        // each has opacity 0.07, and they add up towards the tile, where all five overlap.
        for (int i = layers; i >= 1; --i) {
            const qreal grow = kShadowBlur * i / layers;
            QColor c = PanelStyle::accent();
            c.setAlphaF(static_cast<float>(kShadowOpacity / layers));
            p.setBrush(c);
            const QRectF r = base.adjusted(-grow, -grow, grow, grow);
            p.drawRoundedRect(r, ModeTile::kCornerRadius + grow, ModeTile::kCornerRadius + grow);
        }
    }
}

} // namespace vantrel

#include "moc_ModeTilePicker.cpp"
