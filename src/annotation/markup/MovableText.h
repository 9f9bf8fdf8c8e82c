#pragma once

#include "annotation/markup/MovableOverlay.h"

#include <QPointer>
#include <QTextEdit>

namespace vantrel {

// The in-place field of a text being edited: a frameless, transparent multi-line field. Return
// submits and Shift+Return breaks the line (with setReturnBreaksLine, Return always breaks it); Ctrl+Z, Ctrl+Shift+Z and Ctrl+Backspace act on the
// field rather than on the document (Ctrl+Backspace deletes the selection, else the word before
// the cursor); Escape ends the edit and goes on to the window. Losing the focus to anything but
// one of our own popups reports focusLost.
class InPlaceTextField final : public QTextEdit {
    Q_OBJECT
public:
    explicit InPlaceTextField(QWidget* parent = nullptr);

    bool returnBreaksLine() const { return returnBreaksLine_; }
    void setReturnBreaksLine(bool breaks) { returnBreaksLine_ = breaks; }

signals:
    void submitted();
    void escaped();
    void focusLost();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool returnBreaksLine_ = false;
};

// The overlay of one text item on the edit canvas (see MovableOverlay for how the canvas places
// it). The canvas paints the text itself with the model's text drawing; this overlay adds what
// only the editor shows: the dimmed "Text…" placeholder of an empty text, the selection ring,
// the item bar (size, "Aa", quick colours, delete) 28 px above it and, while the text is edited,
// the framed in-place field, 220 canvas units wide, centred on the item. While a text is edited
// the canvas leaves it unpainted: the field shows it.
//
// A click selects (and ends the editing of another text); a double click edits; Return, Escape
// and a real focus loss end the edit, and a text left blank is removed. Every keystroke stores
// the text at once (a commit each, no undo step). A drag of a text being edited is the field's
// own and moves nothing.
class MovableText final : public MovableOverlay {
    Q_OBJECT
public:
    static constexpr qreal kFieldWidth = 220;
    static constexpr int kFieldMargin = 4;

    MovableText(AnnotationDocument& document, const QUuid& id, AnnotationEditingState& state, QWidget* parent = nullptr,
                Clock& clock = Clock::system());
    ~MovableText() override;

    bool isEditing() const;
    // The in-place field while editing, else none.
    InPlaceTextField* field() const { return field_.data(); }

    void remove() override;

    static QString placeholderText();

protected:
    QSizeF contentSize(const AnnotationItem& item) const override;
    int barLift() const override { return 28; }
    AnnotationItemBar::Values barValues(const AnnotationItem& item) const override;
    AnnotationItemBar::Actions barActions() override;
    bool canDrag() const override { return !isEditing(); }
    void clicked() override;
    void doubleClicked() override;
    void refreshContent(const AnnotationItem& item) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fieldEdited();
    void styleField(const AnnotationItem& item);
    // Sets fieldShift_ for the field's text in `font` at `width` pixels.
    void centreTextInField(const QFont& font, int width);

    QPointer<InPlaceTextField> field_;
    // How far the field sits right of its place, so that its text is centred as the committed
    // text is drawn.
    int fieldShift_ = 0;
    AnnotationItem shown_; // the item as last refreshed, for painting
};

} // namespace vantrel
