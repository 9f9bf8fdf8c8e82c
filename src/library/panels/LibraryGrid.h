#pragma once

#include "library/MediaLibraryEntry.h"

#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace vantrel {

class LibraryCell;

// The two-column grid of a library panel, lazily built: only the rows in or next to the
// scroll area's visible part have cells; a row that scrolls away loses its cell (and with
// it the cell's loading). Cells are kept by file path, so a redraw keeps the cells of files
// still listed and hands them their current entry.
class LibraryGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 12;
    static constexpr int columnSpacing = 10;
    static constexpr int rowSpacing = 12;
    static constexpr int columns = 2;

    using CellFactory = std::function<LibraryCell*(const MediaLibraryEntry& entry, QWidget* parent)>;

    // `scrollArea` shows this grid; `rowHeight` is the height of one cell, with the cell's
    // lift margin above its box.
    LibraryGrid(QScrollArea* scrollArea, int rowHeight, CellFactory factory, QWidget* parent = nullptr);

    void setEntries(const QList<MediaLibraryEntry>& entries);
    // Every live cell reads its state again.
    void refreshCells();
    // The live cells, in entry order.
    QList<LibraryCell*> cells() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCells();
    int rowCount() const;

    QScrollArea* scrollArea_;
    int rowHeight_;
    CellFactory factory_;
    QList<MediaLibraryEntry> entries_;
    QHash<QString, LibraryCell*> cells_;
};

} // namespace vantrel
