#pragma once

#include "library/MediaLibraryEntry.h"

#include <QString>
#include <functional>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace vantrel {

class BusySpinner;
class ElidedLabel;
class LibraryCell;
class LibraryGrid;
class MediaLibraryModel;

// What the screenshots and the recordings panels share: the header (count, folder, spinner,
// rescan and folder buttons), the divider and the content below it: the error placeholder,
// the grid with the error line above it, or the empty placeholder. A subclass gives the
// texts and symbols, the cells and their height, and calls redraw() when its host changed.
class LibraryPanel : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString rescanToolTip;
        QString folderToolTip;
        QString emptySymbol;
        // The empty placeholder's text after "Scanning…" is over, for the folder's name.
        std::function<QString(const QString& folderName)> emptyText;
        // The header's count line for a number of entries.
        std::function<QString(int count)> countText;
    };

    ~LibraryPanel() override;

    // Reads the library (and through the cells the host) again and redraws.
    void redraw();

protected:
    LibraryPanel(MediaLibraryModel& library, Texts texts, QWidget* parent);

    // Builds the grid; the subclass calls it once from its constructor, when its cells can
    // be made.
    void setUpGrid(int rowHeight, std::function<LibraryCell*(const MediaLibraryEntry&, QWidget*)> factory);

private:
    QWidget* makeHeader();
    QWidget* makePlaceholder();
    QWidget* makeGridPage();
    void showPlaceholder(const QString& symbol, const QString& text, bool withOpenFolder);

    MediaLibraryModel& library_;
    Texts texts_;
    QLabel* count_ = nullptr;
    ElidedLabel* folder_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* placeholderSymbol_ = nullptr;
    QLabel* placeholderText_ = nullptr;
    QPushButton* openFolder_ = nullptr;
    QWidget* gridPage_ = nullptr;
    QWidget* errorLine_ = nullptr;
    QLabel* errorText_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    LibraryGrid* grid_ = nullptr;
};

} // namespace vantrel
