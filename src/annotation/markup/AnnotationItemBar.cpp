/*
 * Shows a capsule-shaped strip of controls for an item's alignment, font size, typeface, colour
 * and deletion. Which optional controls exist is settled in the constructor from the values and
 * handlers given there. A click calls a handler in actions_ and leaves the marks alone; the owner
 * answers through setValues(), and refresh() then brings the controls and an open font picker in
 * line with values_. The typeface button opens that picker in a popover, which the bar tracks in
 * popover_ and deletes with itself. Painting has two forms, chosen by setShapedForm(), that share
 * paintCapsule().
 */
#include "annotation/markup/AnnotationItemBar.h"

#include "annotation/markup/AnnotationFontPicker.h"
#include "annotation/markup/AnnotationPopover.h"
#include "annotation/model/AnnotationRendering.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/RepeatingIconButton.h"
#include "app/widgets/ShapedPainting.h"
#include "app/widgets/Symbols.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace vantrel {

namespace {

QColor whiteAt(qreal opacity)
{
    QColor c(Qt::white);
    c.setAlphaF(float(opacity));
    return c;
}

// The thin separator between groups of controls.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 18); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), whiteAt(0.16)); }
};

// A small button showing a symbol: the delete cross.
class IconButton final : public QAbstractButton {
public:
    IconButton(const QString& symbol, const QString& help, QWidget* parent) : QAbstractButton(parent), symbol_(symbol)
    {
        setFixedSize(22, 22);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(help);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QIcon icon = symbolIcon(symbol_, whiteAt(0.85), 11);
        const QSize side(12, 12);
        // QRect::center() rounds down, to (10, 10) for a side of 22. Taking off 12 / 2 - 1 = 5
        // puts the icon's corner at (5, 5), which leaves 5 pixels free on each of the four sides.
        icon.paint(&painter, QRect(rect().center() - QPoint(side.width() / 2 - 1, side.height() / 2 - 1), side));
    }

private:
    QString symbol_;
};

// "Aa" in the item's typeface.
class TypefaceButton final : public QAbstractButton {
public:
    explicit TypefaceButton(QWidget* parent) : QAbstractButton(parent)
    {
        setFixedSize(22, 20);
        setFocusPolicy(Qt::NoFocus);
        setText(QStringLiteral("Aa"));
    }

    void setTypeface(AnnotationItemBar::Typeface typeface)
    {
        typeface_ = typeface;
        setToolTip(AnnotationItemBar::tr("Typeface: %1 · %2").arg(label(typeface.first), label(typeface.second)));
        // The button's own text stays "Aa", so a new typeface would not show without asking for a
        // repaint.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont font = AnnotationFont::font(typeface_.first, typeface_.second, 12, *this);
        // Fixes the glyph height in pixels, replacing whatever size the font came with, so that
        // "Aa" keeps fitting the 22 by 20 button.
        font.setPixelSize(12);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    AnnotationItemBar::Typeface typeface_{AnnotationFontFamily::system, AnnotationFontWeight::regular};
};

// One line alignment: its symbol in the accent colour on a faint white square when it is the
// item's alignment, else plain.
class AlignButton final : public QAbstractButton {
public:
    AlignButton(const QString& symbol, QWidget* parent) : QAbstractButton(parent), symbol_(symbol)
    {
        setFixedSize(24, 24);
        setFocusPolicy(Qt::NoFocus);
        setCheckable(true);
    }

protected:
    // A click on a checkable button would normally toggle it. With this empty, the click still
    // emits clicked() but the mark waits for refresh(), so it cannot differ from values_.
    void nextCheckState() override {} // marked by the bar from the item's alignment

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(whiteAt(0.18));
            painter.drawPath(continuousRoundedRect(QRectF(rect()), 6));
        }
        const QColor ink = isChecked() ? PanelStyle::accent() : whiteAt(0.82);
        // An inset of 6 on each side of 24 leaves the symbol a square of 12.
        paintSymbol(painter, symbol_, QRectF(rect()).adjusted(6, 6, -6, -6), ink);
    }

private:
    QString symbol_;
};

// One quick colour: a filled circle, ringed more strongly when it is the item's colour.
class ColorDot final : public QAbstractButton {
public:
    ColorDot(AnnotationColor color, QWidget* parent) : QAbstractButton(parent), color_(color)
    {
        setFixedSize(AnnotationItemBar::kDotSide, AnnotationItemBar::kDotSide);
        setFocusPolicy(Qt::NoFocus);
        setCheckable(true);
    }

protected:
    bool hitButton(const QPoint& pos) const override
    {
        // Measures from the middle of the pixel to the exact centre, so that only the disc takes
        // clicks, not the corners of the square. With a side of 16, pixel (0, 0) is 7.5 off on
        // both axes, about 10.6 away, which is beyond the radius of 8.
        const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
        return std::hypot(d.x(), d.y()) <= width() / 2.0;
    }

    void nextCheckState() override {} // marked by the bar from the item's colour, never by a click

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_.toQColor());
        painter.drawEllipse(circle);
        const qreal line = isChecked() ? 2 : 1;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(whiteAt(isChecked() ? 0.95 : 0.5), line));
        // A pen is centred on its path, so moving the path in by half the line width keeps the
        // whole ring inside the widget. The 2 wide ring moves in by 1, the 1 wide ring by 0.5.
        painter.drawEllipse(circle.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    }

private:
    AnnotationColor color_;
};

} // namespace

AnnotationItemBar::AnnotationItemBar(Values values, Actions actions, QWidget* parent, Clock& clock)
    : QWidget(parent), values_(std::move(values)), actions_(std::move(actions))
{
    // The corners outside the capsule are never painted, so they must stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(kSpacing);
    // Ties the bar's size to its layout's size hint: it follows its contents, and a resize() from
    // outside does not last.
    row->setSizeConstraint(QLayout::SetFixedSize);

    // Decided once. A later setValues() that brings an alignment for the first time adds no
    // buttons, since refresh() only marks existing ones. The click handlers below call onAlignment
    // unchecked because the buttons exist only when it was set.
    if (values_.alignment && actions_.onAlignment) {
        // The order must match allTextAlignments, because refresh() pairs buttons and alignments
        // by index.
        const std::pair<TextAlignment, QString> faces[] = {
            {TextAlignment::leading, QStringLiteral("text.alignleft")},
            {TextAlignment::center, QStringLiteral("text.aligncenter")},
            {TextAlignment::trailing, QStringLiteral("text.alignright")},
        };
        for (const auto& [alignment, symbol] : faces) {
            auto* button = new AlignButton(symbol, this);
            connect(button, &QAbstractButton::clicked, this, [this, alignment] { actions_.onAlignment(alignment); });
            alignments_.append(button);
            row->addWidget(button);
        }
        row->addWidget(new Divider(this));
    }

    // Captures by reference, which is fine only because it runs within this constructor. The
    // handlers it creates outlive the constructor and so capture this and the direction by value.
    const auto sizeButton = [&](AnnotationFontSize::Direction direction, const QString& symbol, const QString& help) {
        // Without a step handler the button is still shown, and each step reports false.
        auto* button = new RepeatingIconButton(
            symbol, help, [this, direction] { return actions_.onFontStep ? actions_.onFontStep(direction) : false; },
            [this] {
                if (actions_.onFontStepBegan)
                    actions_.onFontStepBegan();
            },
            [this] {
                if (actions_.onFontStepEnded)
                    actions_.onFontStepEnded();
            },
            this, clock);
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        return button;
    };
    smaller_ = sizeButton(AnnotationFontSize::Direction::down, QStringLiteral("minus"), tr("Smaller"));
    sizeLabel_ = new QLabel(this);
    QFont labelFont = font();
    labelFont.setPixelSize(11);
    labelFont.setWeight(QFont::DemiBold);
    sizeLabel_->setFont(labelFont);
    // Numbers narrower than this leave the bar's width unchanged while the size is being stepped.
    sizeLabel_->setMinimumWidth(26);
    sizeLabel_->setAlignment(Qt::AlignCenter);
    QPalette labelPalette = sizeLabel_->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    sizeLabel_->setPalette(labelPalette);
    row->addWidget(sizeLabel_);
    larger_ = sizeButton(AnnotationFontSize::Direction::up, QStringLiteral("plus"), tr("Larger"));

    if (values_.font && actions_.onFont) {
        row->addWidget(new Divider(this));
        auto* typeface = new TypefaceButton(this);
        connect(typeface, &QAbstractButton::clicked, this, [this] { setFontPickerShown(!isFontPickerShown()); });
        typeface_ = typeface;
        row->addWidget(typeface);
    }
    if (actions_.onColor) {
        row->addWidget(new Divider(this));
        // One dot for each quick colour, in palette order; refresh() relies on the same index in
        // both lists.
        for (const AnnotationColor& color : AnnotationPalette::quick()) {
            auto* dot = new ColorDot(color, this);
            connect(dot, &QAbstractButton::clicked, this, [this, color] { actions_.onColor(color); });
            dots_.append(dot);
            row->addWidget(dot);
        }
    }
    row->addWidget(new Divider(this));
    delete_ = new IconButton(QStringLiteral("xmark"), QStringLiteral("Delete"), this);
    connect(delete_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onDelete)
            actions_.onDelete();
    });
    row->addWidget(delete_);
    refresh();
}

AnnotationItemBar::~AnnotationItemBar()
{
    // The popover's callbacks point back to this bar. Deleting it here, in the destructor's body,
    // happens while actions_ and popover_ are still alive, as members are destroyed afterwards. A
    // null pointer is harmless to delete.
    delete popover_.data();
}

QString AnnotationItemBar::sizeText(qreal fontSize)
{
    // Rounds to the nearest whole number with halves away from zero: 12.4 gives "12" and 12.5
    // gives "13". NaN and infinity are turned into "0" first, since converting them to an integer
    // is undefined.
    return QString::number(std::isfinite(fontSize) ? qint64(std::round(fontSize)) : 0);
}

void AnnotationItemBar::setValues(Values values)
{
    values_ = std::move(values);
    refresh();
}

// Safe to repeat, as it derives everything from values_. An unset alignment or colour unmarks all
// its buttons, and so does a colour that is not among the quick ones.
void AnnotationItemBar::refresh()
{
    sizeLabel_->setText(sizeText(values_.fontSize));
    smaller_->setEnabled(AnnotationFontSize::canStep(values_.fontSize, AnnotationFontSize::Direction::down));
    larger_->setEnabled(AnnotationFontSize::canStep(values_.fontSize, AnnotationFontSize::Direction::up));
    if (typeface_ && values_.font) {
        static_cast<TypefaceButton*>(typeface_)->setTypeface(*values_.font);
        // An open picker holds its own copy of the choice, so it has to be told as well; this is
        // how a pick made in it comes back as a mark.
        if (AnnotationFontPicker* picker = fontPicker())
            picker->setSelection(values_.font->first, values_.font->second);
    }
    for (qsizetype i = 0; i < alignments_.size(); ++i)
        alignments_[i]->setChecked(values_.alignment && *values_.alignment == allTextAlignments[size_t(i)]);
    const QList<AnnotationColor>& quick = AnnotationPalette::quick();
    for (qsizetype i = 0; i < dots_.size(); ++i)
        dots_[i]->setChecked(values_.color && *values_.color == quick[i]);
}

// Goes left to right through the layout, so dividers and the size label are included. Layout items
// without a widget are skipped.
QList<QWidget*> AnnotationItemBar::controls() const
{
    QList<QWidget*> result;
    for (int i = 0; i < layout()->count(); ++i)
        if (QWidget* w = layout()->itemAt(i)->widget())
            result.append(w);
    return result;
}

bool AnnotationItemBar::isFontPickerShown() const
{
    return popover_ && popover_->isVisible();
}

AnnotationFontPicker* AnnotationItemBar::fontPicker() const
{
    return popover_ ? qobject_cast<AnnotationFontPicker*>(popover_->content()) : nullptr;
}

void AnnotationItemBar::setFontPickerShown(bool shown)
{
    if (shown == isFontPickerShown())
        return;
    if (!shown) {
        // popover_ cannot be null here: the check above lets a request to hide through only when
        // isFontPickerShown() is true.
        popover_->close();
        return;
    }
    if (!typeface_ || !values_.font)
        return;
    auto* popover = new AnnotationPopover(typeface_, AnnotationPopover::Edge::above);
    popover->setContent(new AnnotationFontPicker(values_.font->first, values_.font->second,
                                                 [this](AnnotationFontFamily family, AnnotationFontWeight weight) {
                                                     // The bar keeps no copy of the pick. Unless the
                                                     // owner answers with setValues(), the typeface
                                                     // button and the picker's marks stay as they were.
                                                     if (actions_.onFont)
                                                         actions_.onFont(family, weight);
                                                 }));
    popover->setOnClosed([this, popover] {
        // Clears the pointer only if it still refers to this popover, so a late close cannot drop
        // a newer one.
        if (popover_ == popover)
            popover_ = nullptr;
        popover->setOnClosed({});
        popover->deleteLater();
    });
    // Set before open(), so code that runs during opening already finds the picker through
    // fontPicker().
    popover_ = popover;
    popover->open();
}

void AnnotationItemBar::setShapedForm(bool shaped)
{
    if (shapedForm_ == shaped)
        return;
    shapedForm_ = shaped;
    update();
}

void AnnotationItemBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!shapedForm_) {
        paintCapsule(painter);
        return;
    }
    // Its controls draw over the opaque capsule, so they are opaque too.
    ShapedPainting::paintFlattened(painter, rect(), ShapedPainting::Fill::opaque,
                                   [this](QPainter& layer) { paintCapsule(layer); });
}

void AnnotationItemBar::paintCapsule(QPainter& painter) const
{
    // Smoothing is off in the shaped form, so the capsule's edge has no partly covered pixels
    // there.
    painter.setRenderHint(QPainter::Antialiasing, !shapedForm_);
    // Moving in by half the pen's width keeps the outline inside the widget. At a height of 34 the
    // fill has radius 17, while the outline is 33 high with radius 16.5, so both ends stay full
    // half circles.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    QColor fill(Qt::black);
    fill.setAlphaF(0.82f);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), rect().height() / 2.0, rect().height() / 2.0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(whiteAt(0.16), 1));
    painter.drawRoundedRect(capsule, radius, radius);
}

} // namespace vantrel

#include "moc_AnnotationItemBar.cpp"
