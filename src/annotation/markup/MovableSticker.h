#pragma once

#include "annotation/markup/MovableOverlay.h"

namespace vantrel {

// The overlay of one sticker (an emoji or a numbered badge) on the edit canvas (see
// MovableOverlay for how the canvas places it). The canvas paints the sticker with the model's
// sticker drawing; this overlay adds the selection ring (a rounded rectangle for an emoji, a
// white circle for a badge) and the item bar 26 px above it: size and delete, and the quick
// colours for a badge. A click or the start of a drag ends the editing of any text and selects
// the sticker.
class MovableSticker final : public MovableOverlay {
    Q_OBJECT
public:
    MovableSticker(AnnotationDocument& document, const QUuid& id, AnnotationEditingState& state,
                   QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~MovableSticker() override;

    bool isBadge() const { return shown_.emoji.isEmpty(); }

protected:
    QSizeF contentSize(const AnnotationItem& item) const override;
    int barLift() const override { return 26; }
    AnnotationItemBar::Values barValues(const AnnotationItem& item) const override;
    AnnotationItemBar::Actions barActions() override;
    void clicked() override;
    void refreshContent(const AnnotationItem& item) override { shown_ = item; }
    void paintEvent(QPaintEvent* event) override;

private:
    AnnotationItem shown_;
};

} // namespace vantrel
