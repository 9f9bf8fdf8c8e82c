#pragma once

#include "library/MediaLibraryEntry.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QMenu;
class QMimeData;
class QVariantAnimation;

namespace vantrel {

class BusySpinner;
class ElidedLabel;
class MediaLibraryModel;

// One file of a library panel's grid: a 78-point picture box with its rounded frame and a
// name line below (a subclass may add lines under it). The cell lifts while the pointer is
// over it, dims while its file is being added, starts a drag of the file when pulled, runs
// its action on a click and offers its menu on a right click. What it shows of its file
// (badge, border, menu, how the picture is loaded) is the subclass's.
class LibraryCell : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal lift READ lift)
    Q_PROPERTY(qreal dim READ dim)
    Q_PROPERTY(bool hovering READ isHovering)

public:
    static constexpr int boxHeight = 78;
    static constexpr int spacing = 4;
    // Room around the box for its lift, so the lifted frame is not cut at the cell's edge.
    static constexpr int liftMargin = 3;

    LibraryCell(MediaLibraryModel& library, const MediaLibraryEntry& entry, QWidget* parent);
    ~LibraryCell() override;

    const MediaLibraryEntry& entry() const { return entry_; }
    // A new value of the entry (same file): a changed date or size loads the picture again.
    void setEntry(const MediaLibraryEntry& entry);
    // Reads the library's and the host's state again; the panel calls it on every change.
    void refresh();
    // The cell left the grid: its loading stops now and the widget goes once control is
    // back in the event loop (it may be the one handling the click that removed it).
    void retire();

    bool isHovering() const { return hovering_; }
    bool isAdding() const { return adding_; }
    // 0 at rest, 1 lifted (pointer over the cell and not adding); between while animating.
    qreal lift() const { return adding_ ? 0.0 : hover_; }
    // The cell's opacity: 1, or 0.45 while its file is being added.
    qreal dim() const;
    // The box's frame as drawn now (between its resting and its hover colour while the lift
    // animates) and its width.
    QColor frameColor() const;
    qreal frameWidth() const { return borderWidth(); }
    // The picture drawn in the box: the loaded one, else the library's cached one.
    std::optional<QImage> shownImage() const;
    // What a drag of the cell carries: the file's URL as text/uri-list and nothing else.
    QMimeData* dragData() const;
    // Builds the context menu (parented to the cell) without showing it.
    QMenu* buildMenu();

    QSize sizeHint() const override;

protected:
    MediaLibraryModel& library() const { return library_; }
    // The file's picture arrived (or none).
    void setLoadedImage(std::optional<QImage> image);
    // The box, in the cell's coordinates.
    QRect boxRect() const;
    // Puts a widget under the name line.
    void addLine(QWidget* line);

    // Starts loading the picture of entry(); called when the cell is made and when its
    // entry changed. cancelLoading() drops whatever is under way.
    virtual void startLoading() = 0;
    virtual void cancelLoading() = 0;
    // The click and the menu's first item.
    virtual void activate() = 0;
    virtual void fillMenu(QMenu& menu) = 0;
    virtual QString toolTipText() const = 0;
    virtual QColor borderColor(bool hovering) const = 0;
    virtual qreal borderWidth() const = 0;
    // The subclass's own state (counts, badges, labels); runs inside refresh() and on hover
    // changes.
    virtual void refreshOwn(bool animate) = 0;
    // Places the subclass's overlays over `box` (cell coordinates).
    virtual void placeOverlays(const QRect& box) = 0;
    // Whether changes may animate now (reduced motion off and the cell on screen).
    bool mayAnimate() const;

    // Must be called by the subclass's constructor once it is ready to load.
    void start();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setHovering(bool hovering);
    void animateLift(qreal target);
    void setAdding(bool adding);
    void showSpinner();

    MediaLibraryModel& library_;
    MediaLibraryEntry entry_;
    std::optional<QImage> loaded_;
    bool hovering_ = false;
    bool adding_ = false;
    qreal hover_ = 0.0; // 0 away, 1 over the cell; animated
    std::optional<QPoint> pressAt_;
    ElidedLabel* name_;
    BusySpinner* spinner_;
    QGraphicsOpacityEffect* opacity_;
    QVariantAnimation* liftAnimation_;
    QVariantAnimation* dimAnimation_;
    QVariantAnimation* imageFade_;
    qreal imageOpacity_ = 1.0;
};

} // namespace vantrel
