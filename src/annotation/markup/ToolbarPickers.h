#pragma once

#include "annotation/model/AnnotationVocabulary.h"
#include "annotation/model/PopoverSlot.h"

#include <QString>

#include <functional>

class QKeyEvent;
class QWidget;

namespace vantrel {

class AnnotationPopover;

// The three picker popovers of an annotation toolbar (emoji, typeface and line style), each
// hanging below its button; the markup toolbar and the on-screen toolbar both keep theirs here.
// A click on a button opens its picker with the owner's values, or closes it when it is open;
// every pick goes to the owner, which calls picked() once it has taken it, and the emoji and
// line-style popovers close then (the typeface popover stays open, so several typefaces can be
// tried in a row). Keys a picker leaves unused go to the owner's `onKey`; `afterClosed` runs
// whenever a popover closes, however it closes.
//
// Main thread only.
class ToolbarPickers {
public:
    // The owner's values a picker opens with.
    struct Values {
        std::function<QString()> emoji;
        std::function<AnnotationFontFamily()> fontFamily;
        std::function<AnnotationFontWeight()> fontWeight;
        std::function<AnnotationLineStyle()> lineStyle;
    };
    // Where the picks go.
    struct Picks {
        std::function<void(const QString& emoji)> emoji;
        std::function<void(AnnotationFontFamily family, AnnotationFontWeight weight)> font;
        std::function<void(AnnotationLineStyle style)> lineStyle;
    };

    ToolbarPickers(Values values, Picks picks, std::function<bool(QKeyEvent*)> onKey,
                   std::function<void()> afterClosed = {});
    // An open popover no longer calls back into its owner.
    ~ToolbarPickers();
    ToolbarPickers(const ToolbarPickers&) = delete;
    ToolbarPickers& operator=(const ToolbarPickers&) = delete;

    // The button `picker`'s popover hangs from.
    void setAnchor(AnnotationPicker picker, QWidget* anchor);

    bool isOpen(AnnotationPicker picker) const { return slot(picker).isOpen(); }
    AnnotationPopover* popover(AnnotationPicker picker) const;

    // A click on `picker`'s button: closes its popover, or opens one. True when one was opened.
    bool toggle(AnnotationPicker picker);
    void close(AnnotationPicker picker);
    void closeAll();
    // The owner took a pick from `picker`: its popover closes unless it stays open for more.
    void picked(AnnotationPicker picker);
    // Marks the owner's typeface in an open typeface picker.
    void showFont(AnnotationFontFamily family, AnnotationFontWeight weight);

private:
    PopoverSlot& slot(AnnotationPicker picker);
    const PopoverSlot& slot(AnnotationPicker picker) const;
    QWidget*& anchor(AnnotationPicker picker);
    QWidget* makeContent(AnnotationPicker picker) const;

    Values values_;
    Picks picks_;
    std::function<bool(QKeyEvent*)> onKey_;
    std::function<void()> afterClosed_;
    PopoverSlot emoji_{AnnotationPicker::emoji};
    PopoverSlot font_{AnnotationPicker::font};
    PopoverSlot lineStyle_{AnnotationPicker::lineStyle};
    QWidget* emojiAnchor_ = nullptr;
    QWidget* fontAnchor_ = nullptr;
    QWidget* lineStyleAnchor_ = nullptr;
};

} // namespace vantrel
