#pragma once

#include "app/widgets/ModeTile.h"
#include "app/widgets/ModeTileItem.h"

#include <QWidget>

#include <vector>

namespace vantrel {

// A row of large, equal-width tiles to choose one mode (what a recording or a screenshot
// captures). Each tile shows its symbol over its label; the selected tile is filled with
// the accent colour; an unselected tile lightens under the pointer; the tooltip names the
// mode and its hot key.
//
// The picker keeps no mode of its own beyond the displayed selection: a click emits
// tileClicked(id) (also for the tile already selected) and the caller writes the mode into
// its model; the model's change comes back through setSelection, which moves the filled
// tile. An id that is not among the items selects no tile.
class ModeTilePicker : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int selection READ selection WRITE setSelection NOTIFY selectionChanged)
public:
    static constexpr int kNoSelection = -1;
    static constexpr int kSpacing = 6;

    explicit ModeTilePicker(QWidget* parent = nullptr);
    ~ModeTilePicker() override;

    // Replaces the tiles; hover states of tiles whose id stays are kept.
    void setItems(const std::vector<ModeTileItem>& items);
    const std::vector<ModeTileItem>& items() const;

    int selection() const;
    void setSelection(int id);

    int tileCount() const;
    ModeTile* tile(int index) const;

signals:
    void selectionChanged(int id);
    // The user chose the tile of `id`; emitted once per click, also when it is selected.
    void tileClicked(int id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ModeTileItem> items_;
    std::vector<ModeTile*> tiles_;
    int selection_ = kNoSelection;
};

} // namespace vantrel
