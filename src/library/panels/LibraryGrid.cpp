/*
 * Lays out a long list of entries while keeping cell widgets only for the rows in or near the
 * viewport. New entries, scrolling and resizing all lead to layoutCells(), which works out each
 * entry's place from its index, reuses the cell already held for its path, makes missing ones
 * through the factory and retires the rest. The widget's height still counts all rows, so the
 * scroll bar covers the full list.
 */
#include "library/panels/LibraryGrid.h"

#include "library/panels/LibraryCell.h"

#include <QScrollArea>
#include <QScrollBar>

namespace vantrel {

LibraryGrid::LibraryGrid(QScrollArea* scrollArea, int rowHeight, CellFactory factory, QWidget* parent)
    : QWidget(parent), scrollArea_(scrollArea), rowHeight_(rowHeight), factory_(std::move(factory))
{
    setObjectName(QStringLiteral("grid"));
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this, &LibraryGrid::layoutCells);
    // The range also changes when the viewport's height does, which can bring more rows into view
    // without any scrolling.
    connect(scrollArea_->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LibraryGrid::layoutCells);
}

void LibraryGrid::setEntries(const QList<MediaLibraryEntry>& entries)
{
    entries_ = entries;
    setMinimumHeight(heightForWidth(width()));
    updateGeometry();
    layoutCells();
}

void LibraryGrid::refreshCells()
{
    for (LibraryCell* cell : std::as_const(cells_))
        cell->refresh();
}

QList<LibraryCell*> LibraryGrid::cells() const
{
    // The hash has no order, so the list follows the entries; those without a cell at the moment
    // are skipped.
    QList<LibraryCell*> list;
    for (const MediaLibraryEntry& entry : entries_)
        if (LibraryCell* cell = cells_.value(entry.path))
            list.append(cell);
    return list;
}

int LibraryGrid::rowCount() const
{
    // Rounds up, so a last row that is only partly filled still counts; an empty list gives 0.
    return static_cast<int>((entries_.size() + columns - 1) / columns);
}

QSize LibraryGrid::sizeHint() const
{
    return {280, heightForWidth(280)};
}

int LibraryGrid::heightForWidth(int) const
{
    const int rows = rowCount();
    return padding * 2 + rows * rowHeight_ + std::max(0, rows - 1) * rowSpacing;
}

void LibraryGrid::resizeEvent(QResizeEvent*)
{
    layoutCells();
}

void LibraryGrid::layoutCells()
{
    const int viewTop = scrollArea_->verticalScrollBar()->value();
    const int viewBottom = viewTop + scrollArea_->viewport()->height();
    // One row of slack on each side, so a row is ready just before it scrolls in.
    const int slack = rowHeight_ + rowSpacing;
    const int columnWidth = std::max(10, (width() - padding * 2 - columnSpacing * (columns - 1)) / columns);

    QHash<QString, LibraryCell*> kept;
    for (qsizetype index = 0; index < entries_.size(); ++index) {
        const MediaLibraryEntry& entry = entries_[index];
        const int row = static_cast<int>(index / columns);
        const int column = static_cast<int>(index % columns);
        const int top = padding + row * (rowHeight_ + rowSpacing);
        const bool near = top + rowHeight_ >= viewTop - slack && top <= viewBottom + slack;
        // A path that occurs twice gets a cell at its first place only, as cells are keyed by
        // path.
        if (!near || kept.contains(entry.path))
            continue;
        // Taking the cell out of cells_ marks it as still in use: what remains there after the
        // loop has scrolled away or lost its entry. For an unknown path take() gives null.
        LibraryCell* cell = cells_.take(entry.path);
        if (cell) {
            cell->setEntry(entry);
        } else {
            cell = factory_(entry, this);
            cell->show();
        }
        // The cell reaches past its column by its lift margin, so its box is as wide as the
        // column and lines up with the row.
        const int margin = LibraryCell::liftMargin;
        cell->setGeometry(padding + column * (columnWidth + columnSpacing) - margin, top - margin,
                          columnWidth + 2 * margin, rowHeight_);
        kept.insert(entry.path, cell);
    }
    for (LibraryCell* gone : std::as_const(cells_))
        gone->retire();
    // The retired cells' pointers go with the old hash, so none outlives its widget here.
    cells_ = std::move(kept);
}

} // namespace vantrel

#include "moc_LibraryGrid.cpp"
