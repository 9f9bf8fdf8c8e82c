/*
 * Keeps a copy of one store item and derives from it the widget's frame, an optional text editor,
 * an optional format bar and the painted content and handles. Mouse events, the editor and the
 * bar's callbacks write to the store, the selection or the editing id; the signals of store and
 * controller then lead back to refresh, which re-reads the item and lays everything out again.
 * Within refresh the order matters: the editor is measured first, the frame follows from that
 * height, and the editor and bar are placed last. A drag keeps its press point and starting value
 * from the first movement until the release clears them.
 */
#include "annotation/screen/MovableItemView.h"

#include "annotation/markup/AnnotationItemBar.h"
#include "annotation/model/AnnotationRendering.h"
#include "annotation/screen/AnnotationController.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/ShapedPainting.h"
#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Scales the alpha the colour already has instead of replacing it: alpha 0.5 at opacity 0.5 gives
// 0.25.
QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

MovableItemView::MovableItemView(AnnotationController& controller, const QUuid& id,
                                 TextEditingSession::IdBinding editingTextID, QWidget* parent, Clock& clock)
    : QWidget(parent), controller_(controller), clock_(clock), id_(id), editingTextID_(std::move(editingTextID))
{
    setObjectName(QStringLiteral("movableItemView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Item, selection and form each affect what is shown or how it is measured, so all three
    // signals lead to the same full refresh.
    connect(&controller_.store(), &AnnotationStore::itemsChanged, this, &MovableItemView::refresh);
    connect(&controller_, &AnnotationController::selectedItemIDChanged, this, &MovableItemView::refresh);
    connect(&controller_, &AnnotationController::shapedFormChanged, this, &MovableItemView::refresh);
    // This first layout uses the default mapping, origin (0, 0), and is corrected as soon as
    // setMapping is called.
    refresh();
}

MovableItemView::~MovableItemView()
{
    if (InPlaceTextField* editor = editor_.data()) {
        // The editor's viewport reports its own teardown to the filter: let go of it first.
        editor_ = nullptr;
        // Disconnected before the delete, so that a focus loss or text change during the editor's
        // teardown cannot run the lambdas that write to the store.
        editor->disconnect(this);
        editor->viewport()->removeEventFilter(this);
        delete editor;
    }
    // Teardown ends the editing first, so an emptied text is dropped rather than left behind.
    if (isEditing())
        finishTextEditing();
    // The bar is a child of the parent widget, so Qt would not delete it along with this view, and
    // its callbacks capture this view. If the parent has already destroyed it, the QPointer is
    // null and the delete does nothing.
    delete formatBar_.data();
}

QString MovableItemView::placeholderText()
{
    //: Placeholder in an empty text annotation
    return tr("Type text…");
}

AnnotationStore& MovableItemView::store() const
{
    return controller_.store();
}

// The lambdas capture the controller and not the view, so the binding does not depend on the
// view's lifetime.
TextEditingSession::IdBinding MovableItemView::selection() const
{
    AnnotationController& controller = controller_;
    return {[&controller] { return controller.selectedItemID(); },
            [&controller](const std::optional<QUuid>& id) { controller.setSelectedItemID(id); }};
}

// An empty optional equals no id, so with nothing selected this is false; isEditing works the same
// way.
bool MovableItemView::isSelected() const
{
    return controller_.selectedItemID() == id_;
}

bool MovableItemView::isEditing() const
{
    return editingTextID_.get() == id_;
}

// The frame is derived from the origin, so a new one needs a full refresh: with origin (100, 50)
// an item at (300, 200) is centred at (200, 150) in the parent.
void MovableItemView::setMapping(const LiveItemMapping& mapping)
{
    mapping_ = mapping;
    refresh();
}

void MovableItemView::editingChanged()
{
    refresh();
}

void MovableItemView::finishTextEditing()
{
    TextEditingSession::finish(store(), editingTextID_, selection());
}

// The second term is a floor for short texts: at font size 24 a measured height of 20 gives
// max(30, 36) = 36, while 40 gives 50.
qreal MovableItemView::editorFrameHeight(qreal editorHeight, qreal fontSize)
{
    return std::max(editorHeight + 2 * kEditorInset, 1.5 * fontSize);
}

// A text's width is its stored box width; only its height is measured. While the editor exists
// that height comes from editorHeight_, so measureEditor must have run for the current item first.
// Otherwise the text, or the placeholder for an empty one, is laid out here.
QSizeF MovableItemView::contentSize() const
{
    if (item_.kind == AnnotationKind::sticker)
        return annotationStickerView(item_).size(*this);
    const qreal width = item_.width;
    if (editor_)
        return {width, editorFrameHeight(editorHeight_, item_.fontSize)};
    AnnotationItem shown = item_;
    if (shown.text.isEmpty())
        shown.text = placeholderText();
    return {width, annotationTextLayout(shown, *this, width, Qt::AlignLeading, antialiased()).size().height()};
}

// Subtracting pos() makes the result depend on where the widget is now: it is right only once
// refresh has set the geometry, and it keeps the fraction that rounding the widget's origin took
// away.
QRectF MovableItemView::contentRect() const
{
    const QSizeF size = contentSize();
    const QPointF centre = mapping_.toParent(item_.points.value(0)) - QPointF(pos());
    return {centre - QPointF(size.width() / 2, size.height() / 2), size};
}

bool MovableItemView::showsSelectionBorder() const
{
    return item_.kind == AnnotationKind::text ? isEditing() : isSelected();
}

// An empty rectangle stands for a handle that is not shown: it contains no point, so handleAt
// passes over it, and paintItem skips it. The size handle exists only for stickers and the width
// handle only for texts.
QRectF MovableItemView::handleRect(Handle handle) const
{
    if (!isSelected() || !inStore_)
        return {};
    const QRectF content = contentRect();
    const bool sticker = item_.kind == AnnotationKind::sticker;
    QPointF centre;
    switch (handle) {
    case Handle::none:
        return {};
    case Handle::move:
        centre = content.topLeft();
        break;
    case Handle::remove:
        centre = content.topRight();
        break;
    case Handle::fontSize:
        if (!sticker)
            return {};
        centre = content.bottomRight();
        break;
    case Handle::width:
        if (sticker)
            return {};
        centre = QPointF(content.right(), content.center().y());
        break;
    }
    // The handle is centred on its corner or edge, so 9 of its 18 px lie outside the content,
    // within the 20 px margin.
    const qreal half = kHandleSide / 2;
    return {centre - QPointF(half, half), QSizeF(kHandleSide, kHandleSide)};
}

// The test uses the handle's square frame and not the disc drawn in it, so the square's corners
// count as well. On a small item the frames can overlap, and then the order of the loop decides.
MovableItemView::Handle MovableItemView::handleAt(QPointF position) const
{
    // The topmost first, in the order the handles are laid over each other.
    for (Handle handle : {Handle::remove, Handle::move, Handle::width, Handle::fontSize})
        if (handleRect(handle).contains(position))
            return handle;
    return Handle::none;
}

void MovableItemView::refresh()
{
    const std::optional<AnnotationItem> current = store().item(id_);
    inStore_ = current.has_value();
    if (current)
        item_ = *current;
    if (!inStore_) {
        // An undo may take the item away and a redo bring it back: the view then starts afresh.
        dropEditor();
        dropFormatBar();
        hide();
        return;
    }
    // Must precede contentSize, which reads the height measured here.
    updateEditor();
    const QSizeF size = contentSize() + QSizeF(2 * kMargin, 2 * kMargin);
    const QPointF topLeft = mapping_.toParent(item_.points.value(0)) - QPointF(size.width() / 2, size.height() / 2);
    // The origin is rounded down and the size gets a spare pixel, so a fractional frame still
    // fits. Content of 80 × 30 centred at (200.5, 150) starts at (140.5, 115) with its margins:
    // the widget goes to (140, 115), is 121 × 71, and contentRect is centred at (60.5, 35).
    const QPoint origin(int(std::floor(topLeft.x())), int(std::floor(topLeft.y())));
    setGeometry(QRect(origin, QSize(int(std::ceil(size.width())) + 1, int(std::ceil(size.height())) + 1)));
    // Only after setGeometry, since contentRect reads the widget's position.
    if (editor_)
        editor_->setGeometry(contentRect().toAlignedRect());
    updateFormatBar();
    show();
    update();
}

// Creates the editor once per editing and restyles it on every refresh, so colour, font, alignment
// and text changes made elsewhere reach it while it is open.
void MovableItemView::updateEditor()
{
    const bool editing = isEditing() && item_.kind == AnnotationKind::text;
    if (!editing) {
        dropEditor();
        return;
    }
    // Remembered so that the focus is taken only when the editor is created, not again at each
    // later change of the store.
    const bool opening = !editor_;
    if (opening) {
        editor_ = new InPlaceTextField(this);
        editor_->setReturnBreaksLine(true);
        editor_->setPlaceholderText(QString());
        // The same inset is taken off on both sides in measureEditor; the two must agree or the
        // measured text would wrap differently from the edited one.
        editor_->document()->setDocumentMargin(kEditorInset);
        // A text edit receives its mouse events through its viewport, so the filter has to sit
        // there.
        editor_->viewport()->installEventFilter(this);
        connect(editor_, &QTextEdit::textChanged, this, [this] {
            // Typing writes the text at once and records no undo step.
            const QString text = editor_->toPlainText();
            // Comparing with the store stops the echo: when refresh puts the store's own text into
            // the editor, textChanged fires but nothing is written back.
            const std::optional<AnnotationItem> current = store().item(id_);
            if (current && current->text != text)
                store().setText(text, id_);
        });
        connect(editor_, &InPlaceTextField::escaped, this, [this] {
            finishTextEditing();
            controller_.setSelectedItemID(std::nullopt);
        });
        connect(editor_, &InPlaceTextField::focusLost, this, [this] {
            // The editing id is shared by all views and may already name another text; without
            // this check a late focus loss would end that one's editing.
            if (isEditing())
                finishTextEditing();
        });
    }
    QFont font = AnnotationFont::font(item_.fontFamily, item_.fontWeight, item_.fontSize, *editor_);
    // A shaped window shows no partly covered pixel: the editor is opaque, its text aliased.
    const bool shaped = controller_.isShapedForm();
    if (shaped)
        font.setStyleStrategy(QFont::NoAntialias);
    if (editor_->font() != font)
        editor_->setFont(font);
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Text, item_.color.toQColor());
    palette.setColor(QPalette::Base, shaped ? EditorTheme::background() : QColor(Qt::transparent));
    editor_->setPalette(palette);
    editor_->viewport()->setAutoFillBackground(shaped);
    QTextOption option = editor_->document()->defaultTextOption();
    option.setAlignment(qtAlignment(item_.textAlignment));
    editor_->document()->setDefaultTextOption(option);
    // While typing, the two texts agree and the caret stays where it is. Only a text changed from
    // elsewhere, such as by an undo, is replaced, which would lose the caret, so it is put at the
    // end.
    if (editor_->toPlainText() != item_.text) {
        editor_->setPlainText(item_.text);
        QTextCursor end = editor_->textCursor();
        end.movePosition(QTextCursor::End);
        editor_->setTextCursor(end);
    }
    measureEditor();
    if (opening) {
        editor_->show();
        editor_->setFocus(Qt::OtherFocusReason);
    }
}

void MovableItemView::dropEditor()
{
    // Zeroed even when there is no editor, so that no old height outlives an editing.
    editorHeight_ = 0;
    InPlaceTextField* old = editor_;
    if (!old)
        return;
    // Cleared and disconnected before hiding: hiding takes the focus away, and a focusLost that
    // still arrived would try to finish the editing in the middle of a refresh.
    editor_ = nullptr;
    old->disconnect(this);
    old->viewport()->removeEventFilter(this);
    old->hide();
    old->deleteLater();
}

void MovableItemView::dropFormatBar()
{
    AnnotationItemBar* old = formatBar_;
    if (!old)
        return;
    // Cleared first so that a refresh set off by hiding finds no bar. Unlike the editor's signals,
    // the bar's callbacks stay in place, because the gesture that ends on hiding has to reach
    // stepGesture_.
    formatBar_ = nullptr;
    old->hide(); // ends a held size button's gesture
    old->deleteLater();
}

void MovableItemView::measureEditor()
{
    // The text as stored, one space when empty so that an empty text still measures one line,
    // wrapped where the editor wraps it.
    AnnotationItem measured = item_;
    if (measured.text.isEmpty())
        measured.text = QStringLiteral(" ");
    // A box 200 wide is measured at 190. The lower bound of 1 keeps the width positive for boxes
    // of 10 or less.
    const qreal width = std::max<qreal>(1, item_.width - 2 * kEditorInset);
    editorHeight_ = annotationTextLayout(measured, *this, width, Qt::AlignLeading, antialiased()).size().height();
}

// Needs a parent because the bar is placed in it as a sibling. An existing bar is updated in place
// and not rebuilt, so a button held down on it survives the refreshes its own steps cause.
void MovableItemView::updateFormatBar()
{
    const bool shown = isSelected() && item_.kind == AnnotationKind::text && parentWidget();
    if (!shown) {
        dropFormatBar();
        return;
    }
    const AnnotationItemBar::Values values{item_.fontSize, item_.color,
                                           AnnotationItemBar::Typeface{item_.fontFamily, item_.fontWeight},
                                           item_.textAlignment};
    if (formatBar_) {
        formatBar_->setValues(values);
        formatBar_->setShapedForm(controller_.isShapedForm());
    } else {
        AnnotationItemBar::Actions actions;
        actions.onFontStep = [this](AnnotationFontSize::Direction direction) { return fontStep(direction); };
        // Steps taken while a size button is held share this gesture, kept apart from the one used
        // by handle drags.
        actions.onFontStepBegan = [this] { store().beginGesture(stepGesture_); };
        actions.onFontStepEnded = [this] { stepGesture_.end(); };
        actions.onColor = [this](const AnnotationColor& color) {
            // Each dot is one step: it neither joins nor starts a run of dialog colours.
            store().endColorRun();
            store().setColor(color, id_);
            store().endColorRun();
        };
        actions.onFont = [this](AnnotationFontFamily family, AnnotationFontWeight weight) {
            store().setFont(family, weight, id_);
            emit typefacePicked(family, weight);
            // The store's change or a slot of typefacePicked may have dropped the bar by now.
            if (formatBar_)
                formatBar_->setFontPickerShown(false);
        };
        actions.onDelete = [this] { remove(); };
        actions.onAlignment = [this](TextAlignment alignment) { store().setAlignment(alignment, id_); };
        formatBar_ = new AnnotationItemBar(values, std::move(actions), parentWidget(), clock_);
        formatBar_->setObjectName(QStringLiteral("textFormatBar"));
        formatBar_->setShapedForm(controller_.isShapedForm());
        formatBar_->show();
    }
    placeFormatBar();
}

void MovableItemView::placeFormatBar()
{
    // The size must be settled first, as centring uses the width. With the content centred at x
    // 300 and its top at 200, a bar 240 wide goes to (180, 148).
    formatBar_->adjustSize();
    const QRectF content = contentRect().translated(QPointF(pos()));
    formatBar_->move(int(std::round(content.center().x() - formatBar_->width() / 2.0)),
                     int(std::round(content.top() - kFormatBarLift)));
    // Raised at each placement to stay above sibling item views.
    formatBar_->raise();
}

bool MovableItemView::fontStep(AnnotationFontSize::Direction direction)
{
    const std::optional<AnnotationItem> current = store().item(id_);
    if (!current)
        return false;
    // When the step gives the same size back, the store is not called at all, so nothing is
    // recorded.
    const qreal size = AnnotationFontSize::stepped(current->fontSize, direction);
    if (size == current->fontSize)
        return false;
    store().setFontSize(size, id_);
    return true;
}

void MovableItemView::remove()
{
    // The canvas may delete this view as soon as its item goes: read everything first.
    AnnotationController& controller = controller_;
    AnnotationStore& items = store();
    const QUuid id = id_;
    // The id is cleared directly and not through finishTextEditing, which may itself drop an
    // emptied text; this way the removal below is the only change to the store.
    if (isEditing())
        editingTextID_.set(std::nullopt);
    items.remove(id);
    controller.setSelectedItemID(std::nullopt);
}

// A click on the text being edited leaves its editing running.
void MovableItemView::click()
{
    if (!isEditing())
        finishTextEditing();
    controller_.setSelectedItemID(id_);
}

void MovableItemView::beginEditIfText()
{
    if (item_.kind != AnnotationKind::text || isEditing())
        return;
    // Has to come before the id is set: finishing works on the same shared id and would end the
    // new editing at once.
    finishTextEditing();
    controller_.setSelectedItemID(id_);
    editingTextID_.set(id_);
    // Builds the editor now, so that it exists when the focus is handed to it below.
    editingChanged();
    // The canvas panel takes the keys for the editor.
    controller_.focusCanvas();
    // Asked for again because focusing the canvas may have moved the focus away from the editor.
    if (editor_)
        editor_->setFocus(Qt::OtherFocusReason);
}

bool MovableItemView::antialiased() const
{
    return !controller_.isShapedForm();
}

void MovableItemView::paintEvent(QPaintEvent*)
{
    if (!inStore_)
        return;
    QPainter painter(this);
    if (antialiased()) {
        paintItem(painter);
        return;
    }
    // In a shaped window every pixel is opaque or clear.
    ShapedPainting::paintFlattened(painter, rect(), ShapedPainting::Fill::opaque,
                                   [this](QPainter& layer) { paintItem(layer); });
}

// Paints from back to front: plate, content, border, handles. While the editor exists the text is
// left out here, since the editor is a child widget and draws it itself.
void MovableItemView::paintItem(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing, antialiased());
    const QRectF content = contentRect();
    if (editor_ && !antialiased()) {
        // The opaque plate the edited text sits on.
        const qreal inset = kBorderOutset - 1.5;
        painter.fillRect(content.adjusted(-inset, -inset, inset, inset), EditorTheme::background());
    }
    if (item_.kind == AnnotationKind::sticker) {
        annotationStickerView(item_).paint(painter, content.center());
    } else if (!editor_) {
        AnnotationItem shown = item_;
        qreal opacity = 1;
        if (shown.text.isEmpty()) {
            shown.text = placeholderText();
            opacity = 0.5;
        }
        const AnnotationTextLayout layout = annotationTextLayout(shown, *this, item_.width,
                                                                 qtAlignment(item_.textAlignment), antialiased());
        // The layout is painted around its centre, so the alignment becomes a centre x. For a
        // layout 80 wide in a box from 0 to 200 that is 40 for leading, 100 for centre and 160 for
        // the remaining case.
        const qreal half = layout.size().width() / 2;
        const qreal x = item_.textAlignment == TextAlignment::leading  ? content.left() + half
                        : item_.textAlignment == TextAlignment::center ? content.center().x()
                                                                       : content.right() - half;
        layout.paint(painter, QPointF(x, content.center().y()), withOpacity(item_.color.toQColor(), opacity));
    }

    if (showsSelectionBorder()) {
        QPen dashed(PanelStyle::accent(), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        // Dash lengths count in pen widths, so dividing by 1.5 gives dashes of 5 px and gaps of 3
        // px.
        dashed.setDashPattern({5 / 1.5, 3 / 1.5});
        painter.setPen(dashed);
        painter.setBrush(Qt::NoBrush);
        // The pen straddles its path: at 4.25 its outer edge lies 5 px from the content, which is
        // kBorderOutset, and its inner edge 3.5 px, where the shaped form's plate ends.
        const qreal inset = kBorderOutset - 0.75;
        painter.drawPath(continuousRoundedRect(content.adjusted(-inset, -inset, inset, inset), 6));
    }

    const auto handleFace = [&](Handle handle, const QString& symbol) {
        const QRectF box = handleRect(handle);
        if (box.isEmpty())
            return;
        painter.setPen(Qt::NoPen);
        painter.setBrush(PanelStyle::accent());
        painter.drawEllipse(box);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Half the pen's width inwards, so the white ring stays inside the disc.
        painter.drawEllipse(box.adjusted(0.75, 0.75, -0.75, -0.75));
        paintSymbol(painter, symbol, box.adjusted(4.5, 4.5, -4.5, -4.5), Qt::white);
    };
    handleFace(Handle::move, QStringLiteral("arrow.up.and.down.and.arrow.left.and.right"));
    handleFace(Handle::fontSize, QStringLiteral("arrow.up.left.and.arrow.down.right"));
    handleFace(Handle::width, QStringLiteral("arrow.left.and.right"));
    // Drawn last, hence on top of the others, to match handleAt, which tests it first.
    if (const QRectF box = handleRect(Handle::remove); !box.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 59, 48));
        painter.drawEllipse(box);
        paintSymbol(painter, QStringLiteral("xmark"), box.adjusted(4, 4, -4, -4), Qt::white);
    }
}

void MovableItemView::mousePressEvent(QMouseEvent* event)
{
    const Handle handle = event->button() == Qt::LeftButton ? handleAt(event->position()) : Handle::none;
    if (event->button() != Qt::LeftButton || (handle == Handle::none && !contentRect().contains(event->position()))) {
        event->ignore(); // the margin around the item belongs to the canvas
        return;
    }
    event->accept();
    // A press on the content is kept too, with no handle: its moves are then taken by this view
    // but move nothing, as only the handles drag.
    pressed_ = handle;
    // Kept in global coordinates because the view itself moves during a drag, which would shift
    // positions measured within it.
    pressGlobal_ = event->globalPosition();
    if (handle == Handle::none)
        click();
}

void MovableItemView::mouseMoveEvent(QMouseEvent* event)
{
    // A drag whose press the view left to the canvas goes on there.
    if (!pressGlobal_) {
        event->ignore();
        return;
    }
    dragTo(event->globalPosition());
}

void MovableItemView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressGlobal_) {
        event->ignore();
        return;
    }
    // Applies the final position, which may differ from that of the last move event.
    dragTo(event->globalPosition());
    // Read before endDrag clears pressed_. Letting go outside the handle cancels the deletion.
    const bool removing = pressed_ == Handle::remove && handleRect(Handle::remove).contains(event->position());
    endDrag();
    // Comes last, after the gesture is closed, because the view's item is gone afterwards.
    if (removing)
        remove();
}

void MovableItemView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && handleAt(event->position()) == Handle::none
        && contentRect().contains(event->position())) {
        event->accept();
        beginEditIfText();
        return;
    }
    // Qt sends a double click in place of the second press, so on a handle or the margin it has to
    // act as an ordinary press, or a quick second drag would not start.
    mousePressEvent(event);
}

bool MovableItemView::eventFilter(QObject* watched, QEvent* event)
{
    if (!editor_ || watched != editor_->viewport())
        return QWidget::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove
        && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF position = mapFromGlobal(mouse->globalPosition());
    const bool onHandle = handleAt(position) != Handle::none;
    // Once the view holds a press it takes the moves and the release wherever they fall, so a drag
    // can leave its handle; other events go on to the editor.
    if (!onHandle && !pressGlobal_)
        return false;
    // The view's own handling, at its coordinates.
    QMouseEvent mapped(type, position, mouse->scenePosition(), mouse->globalPosition(), mouse->button(),
                       mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        mousePressEvent(&mapped);
        break;
    case QEvent::MouseMove:
        mouseMoveEvent(&mapped);
        break;
    default:
        mouseReleaseEvent(&mapped);
        break;
    }
    // Keeps the editor from also placing its caret or selecting text with the same event.
    return true;
}

void MovableItemView::dragTo(QPointF global)
{
    // Measured from the press and added to the starting value, not from one event to the next, so
    // rounding cannot build up. Once a drag has begun a zero translation is passed on too, which
    // lets the pointer return the item to its start.
    const QPointF translation = global - *pressGlobal_;
    // A press that does not move calls the store for nothing.
    if (!isDragging() && translation.isNull())
        return;
    switch (pressed_) {
    case Handle::none:
    case Handle::remove:
        return;
    case Handle::move:
        if (!moveBase_) {
            // Done before the item is read and the gesture opened, so that ending the editing
            // stays outside the drag's gesture.
            finishTextEditing();
            const std::optional<AnnotationItem> current = store().item(id_);
            if (!current || current->points.isEmpty()) {
                pressed_ = Handle::none; // the editing just ended dropped the item
                return;
            }
            moveBase_ = current->points.constFirst();
            store().beginGesture(dragGesture_);
        }
        // Ending the editing may have changed the selection, and the handles show only while the
        // item is selected.
        controller_.setSelectedItemID(id_);
        store().move(id_, *moveBase_ + translation);
        return;
    case Handle::fontSize:
        if (!fontBase_) {
            fontBase_ = item_.fontSize;
            store().beginGesture(dragGesture_);
        }
        // The mean of both directions: 10 right and 6 down takes size 40 to 48, while equal moves
        // right and up cancel out.
        store().setFontSize(*fontBase_ + (translation.x() + translation.y()) / 2, id_);
        return;
    case Handle::width:
        if (!widthBase_) {
            widthBase_ = item_.width;
            store().beginGesture(dragGesture_);
        }
        // The box is centred on its point, so growth is split between both sides; doubling keeps
        // the right edge under the pointer. Dragging a 200 wide box by 15 gives 230, and its edge
        // moves from 100 to 115 off the centre.
        store().setWidth(*widthBase_ + 2 * translation.x(), id_);
        return;
    }
}

// Also runs after a press that never moved. Clearing the three bases makes isDragging false, and
// the next drag takes fresh starting values.
void MovableItemView::endDrag()
{
    dragGesture_.end();
    pressed_ = Handle::none;
    pressGlobal_.reset();
    moveBase_.reset();
    fontBase_.reset();
    widthBase_.reset();
}

} // namespace vantrel

#include "moc_MovableItemView.cpp"
