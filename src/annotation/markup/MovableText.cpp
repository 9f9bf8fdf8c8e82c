#include "annotation/markup/MovableText.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationRendering.h"
#include "ui/theme/EditorTheme.h"

#include <QFontMetricsF>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>

#include <cmath>

namespace vantrel {

namespace {

bool isReturn(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool isDeleteChord(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Backspace && (event->modifiers() & Qt::ControlModifier);
}

} // namespace

InPlaceTextField::InPlaceTextField(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setPlaceholderText(MovableText::placeholderText());
    setTabChangesFocus(true);
}

bool InPlaceTextField::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The field keeps its own undo, redo and word delete, and Return, from the window's keys.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) || isDeleteChord(key)
            || isReturn(key)) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void InPlaceTextField::keyPressEvent(QKeyEvent* event)
{
    if (isReturn(event)) {
        if (returnBreaksLine_ || (event->modifiers() & Qt::ShiftModifier))
            textCursor().insertText(QStringLiteral("\n"));
        else
            emit submitted();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit escaped();
        event->ignore(); // the window's Escape goes on (it also picks the select tool)
        return;
    }
    if (isDeleteChord(event)) {
        QTextCursor cursor = textCursor();
        if (!cursor.hasSelection())
            cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void InPlaceTextField::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // Focus moving into one of our popups (the typeface popover) keeps the edit going.
    if (event->reason() != Qt::PopupFocusReason && !QApplication::activePopupWidget())
        emit focusLost();
}

MovableText::MovableText(AnnotationDocument& document, const QUuid& id, AnnotationEditingState& state, QWidget* parent,
                         Clock& clock)
    : MovableOverlay(document, id, state, parent, clock)
{
    setObjectName(QStringLiteral("movableText"));
    refresh();
}

MovableText::~MovableText()
{
    // The field may be the widget whose key press removed the item and so this overlay.
    if (InPlaceTextField* field = field_.data()) {
        field->disconnect(this);
        field->hide();
        field->setParent(nullptr);
        field->deleteLater();
    }
}

QString MovableText::placeholderText()
{
    //: Placeholder in an empty text annotation
    return tr("Text…");
}

bool MovableText::isEditing() const
{
    return state().editingTextID() == itemID();
}

void MovableText::remove()
{
    // The owner may delete this overlay as soon as its item goes: read everything first.
    AnnotationEditingState& editingState = state();
    const bool editing = isEditing();
    MovableOverlay::remove();
    if (editing)
        editingState.setEditingTextID(std::nullopt);
}

AnnotationItemBar::Values MovableText::barValues(const AnnotationItem& item) const
{
    return {item.fontSize, item.color, AnnotationItemBar::Typeface{item.fontFamily, item.fontWeight}, std::nullopt};
}

AnnotationItemBar::Actions MovableText::barActions()
{
    AnnotationItemBar::Actions actions = MovableOverlay::barActions();
    actions.onColor = [this](const AnnotationColor& color) { document().setColor(color, itemID()); };
    actions.onFont = [this](AnnotationFontFamily family, AnnotationFontWeight weight) {
        document().setFont(family, weight, itemID());
    };
    return actions;
}

void MovableText::clicked()
{
    if (!isEditing())
        finishTextEditing();
    state().setSelectedID(itemID());
}

void MovableText::doubleClicked()
{
    if (isEditing())
        return;
    finishTextEditing();
    state().setSelectedID(itemID());
    state().setEditingTextID(itemID());
}

QSizeF MovableText::contentSize(const AnnotationItem& item) const
{
    const qreal z = mapping().z();
    if (field_) {
        const qreal height = std::max<qreal>(field_->document()->size().height(), field_->fontMetrics().height());
        return QSizeF(kFieldWidth * z + 2 * kFieldMargin, height + 2 * kFieldMargin);
    }
    AnnotationItem laid = item;
    if (laid.text.isEmpty())
        laid.text = placeholderText();
    return annotationTextLayout(laid, *this).size() * z;
}

void MovableText::styleField(const AnnotationItem& item)
{
    const qreal z = mapping().z();
    // Sized in pixels: canvas units × zoom, as the canvas paints the text.
    QFont font = AnnotationFont::font(item.fontFamily, item.fontWeight, item.fontSize, *field_);
    font.setPixelSize(std::max(1, int(std::round(item.fontSize * z))));
    if (field_->font() != font)
        field_->setFont(font);
    QPalette palette = field_->palette();
    palette.setColor(QPalette::Text, item.color.toQColor());
    QColor placeholder = item.color.toQColor();
    placeholder.setAlphaF(0.5f);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(palette);
    const int width = std::max(1, int(std::round(kFieldWidth * z)));
    field_->setFixedWidth(width);
    field_->document()->setTextWidth(width);
    if (field_->toPlainText() != item.text)
        field_->setPlainText(item.text);
    centreTextInField(font, width);
}

void MovableText::centreTextInField(const QFont& font, int width)
{
    // The committed text is drawn at its natural width, centred on the item's point, and the
    // field is centred there too. Its text starts at the field's left edge, so the field moves
    // right by half the room the text leaves (the overlay clips the empty part): the text stays
    // where it was typed when the editing ends. A line wider than the field wraps as before.
    const QFontMetricsF metrics(font);
    qreal natural = 0;
    // An empty field shows its placeholder, centred the same way.
    const QString shown = field_->toPlainText().isEmpty() ? field_->placeholderText() : field_->toPlainText();
    for (const QString& line : shown.split(u'\n'))
        natural = std::max(natural, metrics.horizontalAdvance(line));
    const qreal room = width - 2 * field_->document()->documentMargin();
    fieldShift_ = std::max(0, int(std::round((room - natural) / 2)));
}

void MovableText::refreshContent(const AnnotationItem& item)
{
    shown_ = item;
    if (isEditing() && !field_) {
        field_ = new InPlaceTextField(this);
        styleField(item);
        QTextCursor end = field_->textCursor();
        end.movePosition(QTextCursor::End);
        field_->setTextCursor(end);
        connect(field_, &QTextEdit::textChanged, this, &MovableText::fieldEdited);
        const auto finish = [this] {
            if (isEditing())
                finishTextEditing();
        };
        connect(field_, &InPlaceTextField::submitted, this, finish);
        connect(field_, &InPlaceTextField::escaped, this, finish);
        connect(field_, &InPlaceTextField::focusLost, this, finish);
        field_->show();
        field_->setFocus(Qt::OtherFocusReason);
    } else if (!isEditing() && field_) {
        InPlaceTextField* old = field_;
        field_ = nullptr;
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    } else if (field_) {
        styleField(item);
    }
    if (field_) {
        const qreal height = std::max<qreal>(field_->document()->size().height(), field_->fontMetrics().height());
        field_->setFixedHeight(int(std::ceil(height)));
        field_->move(chromeMargin() + kFieldMargin + fieldShift_, chromeMargin() + kFieldMargin);
    }
}

void MovableText::fieldEdited()
{
    if (!field_)
        return;
    const QString text = field_->toPlainText();
    const std::optional<AnnotationItem> current = item();
    if (!current || current->text != text)
        document().setText(text, itemID());
    else
        refresh(); // the height may have changed without a new text
}

void MovableText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF content = contentRect();
    if (field_) {
        painter.setPen(QPen(EditorTheme::border(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(content.adjusted(0.5, 0.5, -0.5, -0.5), 4));
        return;
    }
    if (shown_.text.isEmpty()) {
        // The canvas paints no empty text; the editor shows where it is.
        AnnotationItem placeholder = shown_;
        placeholder.text = placeholderText();
        QColor color = shown_.color.toQColor();
        color.setAlphaF(color.alphaF() * 0.5f);
        const qreal z = mapping().z();
        painter.save();
        painter.translate(content.center());
        painter.scale(z, z);
        annotationTextLayout(placeholder, *this).paint(painter, QPointF(0, 0), color);
        painter.restore();
    }
    if (isSelected()) {
        QColor ring(Qt::white);
        ring.setAlphaF(0.5f);
        painter.setPen(QPen(ring, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(content.adjusted(-3.5, -3.5, 3.5, 3.5), 4));
    }
}

} // namespace vantrel

#include "moc_MovableText.cpp"
