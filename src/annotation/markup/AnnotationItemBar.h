#pragma once

#include "annotation/markup/AnnotationPopover.h"
#include "annotation/model/AnnotationColor.h"
#include "annotation/model/AnnotationVocabulary.h"
#include "platform/Clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QAbstractButton;
class QFrame;
class QLabel;

namespace vantrel {

class AnnotationFontPicker;
class RepeatingIconButton;

// The floating capsule of controls over a selected text or sticker of the edit canvas: a size
// stepper that repeats while held, an optional "Aa" typeface button with its popover, optional
// quick-colour dots and a delete button. It holds neither the document nor the item: the owner
// gives it the item's values (again with setValues whenever they change) and one action each.
// Which controls exist follows from the actions given: the three alignment buttons (leading,
// centre, trailing, before the size stepper) need both an alignment and onAlignment, the
// typeface button needs both a font and onFont, the dots need onColor.
//
// No control takes the keyboard focus, so using the bar keeps an in-place edit going. The
// typeface popover opens above its button (below when there is no room); a click outside it
// closes it, a click on "Aa" toggles it. Picks go straight to onFont and the popover stays open,
// showing the values the owner hands back. Main thread only.
class AnnotationItemBar final : public QWidget {
    Q_OBJECT
public:
    using Typeface = std::pair<AnnotationFontFamily, AnnotationFontWeight>;

    struct Values {
        qreal fontSize = AnnotationFontSize::minimum;
        std::optional<AnnotationColor> color; // marks the matching dot
        std::optional<Typeface> font;
        std::optional<TextAlignment> alignment; // marks the matching alignment button
    };

    struct Actions {
        // One size step; answers whether the size changed (false ends a held press).
        std::function<bool(AnnotationFontSize::Direction)> onFontStep;
        // Around every press of a size button, once each.
        std::function<void()> onFontStepBegan;
        std::function<void()> onFontStepEnded;
        std::function<void(const AnnotationColor&)> onColor;
        std::function<void(AnnotationFontFamily, AnnotationFontWeight)> onFont;
        std::function<void()> onDelete;
        std::function<void(TextAlignment)> onAlignment;
    };

    static constexpr int kSpacing = 5;
    static constexpr int kDotSide = 16;

    AnnotationItemBar(Values values, Actions actions, QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~AnnotationItemBar() override;

    const Values& values() const { return values_; }
    void setValues(Values values);

    // The controls, for the owner's placement and for tests; none when not shown.
    // Leading, centre and trailing, or none.
    QList<QAbstractButton*> alignmentButtons() const { return alignments_; }
    RepeatingIconButton* smallerButton() const { return smaller_; }
    RepeatingIconButton* largerButton() const { return larger_; }
    QLabel* sizeLabel() const { return sizeLabel_; }
    QAbstractButton* typefaceButton() const { return typeface_; }
    QList<QAbstractButton*> colorDots() const { return dots_; }
    QAbstractButton* deleteButton() const { return delete_; }
    // The controls in their order, dividers included (as QFrame).
    QList<QWidget*> controls() const;

    bool isFontPickerShown() const;
    // The typeface popover and its picker while it is open.
    AnnotationPopover* fontPopover() const { return popover_.data(); }
    AnnotationFontPicker* fontPicker() const;
    void setFontPickerShown(bool shown);

    // Drawn for a window shaped to what it draws (no compositing manager): the capsule opaque,
    // its edge not antialiased, so that every pixel of the bar is opaque or clear.
    bool isShapedForm() const { return shapedForm_; }
    void setShapedForm(bool shaped);

    // The text of the size label: the size rounded to a whole number, halves away from zero.
    static QString sizeText(qreal fontSize);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void paintCapsule(QPainter& painter) const;

    Values values_;
    Actions actions_;
    RepeatingIconButton* smaller_ = nullptr;
    RepeatingIconButton* larger_ = nullptr;
    QLabel* sizeLabel_ = nullptr;
    QAbstractButton* typeface_ = nullptr;
    QList<QAbstractButton*> dots_;
    QList<QAbstractButton*> alignments_;
    QAbstractButton* delete_ = nullptr;
    QPointer<AnnotationPopover> popover_;
    bool shapedForm_ = false;
};

} // namespace vantrel
