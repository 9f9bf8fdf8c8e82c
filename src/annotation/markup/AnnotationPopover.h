#pragma once

#include "annotation/model/PopoverSlot.h"

#include <QFrame>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace vantrel {

// The dark palette of the markup editor's bars and popovers, whatever the desktop theme.
QPalette markupDarkPalette();

// The dark popover of the markup editor's toolbar and item bar: a Qt::Popup frame holding one
// content widget 14 px in from its edges, opened next to the button it belongs to and flipped
// to the other side when it would leave the screen. A click outside closes it; `onClosed` runs
// every time it closes, however that happens, so the owner can clear its flag.
//
// A press on the anchor button while the popover is open only closes it: the press is not
// passed on to the button, so a toggle button does not open it again at once.
//
// Keys the content leaves unused (they bubble up to the frame) are offered to `onKey`; a key it
// takes is accepted. Escape closes the popover when `onKey` does not take it.
class AnnotationPopover final : public QFrame {
    Q_OBJECT
public:
    enum class Edge {
        below, // under the anchor, flipped above when there is no room
        above, // over the anchor, flipped below when there is no room
    };
    static constexpr int kGap = 6;

    explicit AnnotationPopover(QWidget* anchor, Edge edge = Edge::below);
    ~AnnotationPopover() override;

    // Takes ownership of `content` (replacing any earlier one).
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    QWidget* anchor() const { return anchor_; }

    void setOnClosed(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
    void setOnKey(std::function<bool(QKeyEvent*)> onKey) { onKey_ = std::move(onKey); }

    // Sizes the popover to its content, places it at its anchor on the anchor's screen and shows
    // it.
    void open();

    // A click on the button of `slot`: closes its popover, or opens one below `anchor` with the
    // content `makeContent` builds, handing the keys the content does not use to `onKey`. When
    // it closes, `slot` forgets it, the popover is deleted later and `afterClosed` runs. True
    // when one was opened.
    static bool toggleSlot(PopoverSlot& slot, QWidget* anchor, const std::function<QWidget*()>& makeContent,
                           std::function<bool(QKeyEvent*)> onKey, std::function<void()> afterClosed = {});
    // Closes the popover `slot` holds, if any, and empties it.
    static void closeSlot(PopoverSlot& slot);

    // Where a popover of `size` goes for an anchor at `anchor` (global) on a screen whose free
    // area is `available`: centred on the anchor, kGap away from the preferred edge, on the
    // other side when it does not fit there but fits there, and moved sideways (then up or
    // down) to lie inside `available` as far as it can.
    static QPoint placement(const QRect& anchor, QSize size, const QRect& available, Edge edge);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // A popover below `anchor` with `content`, opened, reporting its closing to `slot`.
    static AnnotationPopover* openFor(PopoverSlot& slot, QWidget* anchor, QWidget* content,
                                      std::function<bool(QKeyEvent*)> onKey, std::function<void()> afterClosed);

    // Without a compositing manager the corners cannot be see-through: the popover is then
    // opaque, drawn without antialiasing, its corners cut by its shape.
    bool translucent_ = true;
    QPointer<QWidget> anchor_;
    Edge edge_;
    QWidget* content_ = nullptr;
    std::function<void()> onClosed_;
    std::function<bool(QKeyEvent*)> onKey_;
};

} // namespace vantrel
