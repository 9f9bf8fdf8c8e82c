/*
 * Builds a panel for choosing an emoji from titled groups or typing any other character. Text in
 * the filter field triggers a rebuild, which lists the groups whose title matches and hands the
 * section list a builder for each grid. A click on a cell and a commit of the custom field both
 * end in the onPick_ handler. The picker doesn't change its own current emoji on a pick;
 * setCurrent does that, and cells_ maps each emoji to its built cells so that the marking can
 * follow.
 */
#include "annotation/markup/AnnotationEmojiPicker.h"

#include "annotation/markup/PickerParts.h"
#include "app/widgets/PanelStyle.h"
#include "app/widgets/PickerCell.h"
#include "app/widgets/Symbols.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace vantrel {
namespace {

constexpr int kFieldSpacing = 6;
constexpr int kFieldHorizontalInset = 8;
constexpr int kFieldVerticalInset = 6;
constexpr qreal kFieldFill = 0.07;
constexpr int kEmptyPadding = 24;
constexpr int kPreviewWidth = 24;

// Spaces and tabs off both ends; line breaks stay.
QString trimmedHorizontally(const QString& text)
{
    // Both loops stop where start meets end, so a text of blanks alone gives an empty string. For
    // two spaces, "a" and a tab, start stops at 2 and end at 3, leaving "a".
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool titleMatches(const AnnotationPalette::EmojiGroup& group, const QString& trimmed)
{
    // Only the title is searched, not the emoji in the group. An empty query matches every title.
    return trimmed.isEmpty() || group.title().contains(trimmed, Qt::CaseInsensitive);
}

// A borderless, backgroundless one-line field in the 12-point system font.
QLineEdit* makeField(const QString& placeholder, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setFrame(false);
    field->setFont(PanelStyle::font(12));
    field->setPlaceholderText(placeholder);
    // The fields sit in a FieldFrame that draws their backing, so the native macOS focus ring is
    // turned off and the base colour below is transparent to let that backing show.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = field->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(pal);
    return field;
}

QLabel* makeSymbol(const QString& name, qreal size, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // The size is rounded up for both the pixmap and the label, so a fractional size isn't cut
    // off.
    label->setPixmap(symbolIcon(name, PanelStyle::withAlpha(Qt::white, opacity), size).pixmap(qCeil(size)));
    label->setFixedSize(qCeil(size), qCeil(size));
    return label;
}

// The filter's clear button: the filled cross alone, nothing behind it.
class ClearButton final : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintSymbol(p, QStringLiteral("xmark.circle.fill"), QRectF(rect()), PanelStyle::withAlpha(Qt::white, 0.4));
    }
};

} // namespace

// The rounded backing of the two field rows, outlined (the filter, brighter while its field
// has focus) or not (the custom field).
class AnnotationEmojiPicker::FieldFrame final : public QWidget {
public:
    FieldFrame(bool outlined, QWidget* parent) : QWidget(parent), outlined_(outlined) {}

    // Written by the picker's eventFilter, since the focus events go to the line edit and not to
    // this frame. Whoever changes it must call update() for the outline to follow.
    bool focused = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), PickerCell::kCornerRadius, PickerCell::kCornerRadius);
        p.fillPath(shape, PanelStyle::withAlpha(Qt::white, kFieldFill));
        if (outlined_) {
            // A pen one unit wide straddles its path, so the path is inset by half a unit to keep
            // the whole line inside the widget. The radius shrinks by the same half to stay
            // concentric with the fill.
            QPainterPath inner;
            inner.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), PickerCell::kCornerRadius - 0.5,
                                 PickerCell::kCornerRadius - 0.5);
            p.setPen(QPen(PanelStyle::withAlpha(Qt::white, focused ? 0.28 : 0.10), 1));
            p.setBrush(Qt::NoBrush);
            p.drawPath(inner);
        }
    }

private:
    bool outlined_;
};

// "Use": semibold, in the accent colour while there is something to use, grey and disabled
// otherwise.
class AnnotationEmojiPicker::UseButton final : public QAbstractButton {
public:
    explicit UseButton(QWidget* parent) : QAbstractButton(parent)
    {
        setText(AnnotationEmojiPicker::tr("Use", "Emoji picker: use the typed character"));
        setFont(PanelStyle::font(11, QFont::DemiBold));
        // A click leaves the keyboard focus in the custom field, so typing can go on after a pick.
        setFocusPolicy(Qt::NoFocus);
    }

    QColor textColor() const { return isEnabled() ? PanelStyle::accent() : PanelStyle::withAlpha(Qt::white, 0.3); }

    // A bare QAbstractButton offers no size of its own, so the row's layout depends on this one.
    // The 4 extra units leave 2 on each side of the centred text.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 4, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(textColor());
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Uses the palette's own groups; the constructor below does the work and accepts any other list.
AnnotationEmojiPicker::AnnotationEmojiPicker(const QString& current, PickHandler onPick, QWidget* parent)
    : AnnotationEmojiPicker(current, std::move(onPick), AnnotationPalette::emojiGroups(), parent)
{
}

AnnotationEmojiPicker::AnnotationEmojiPicker(const QString& current, PickHandler onPick,
                                             QList<AnnotationPalette::EmojiGroup> groups, QWidget* parent)
    : QWidget(parent), current_(current), onPick_(std::move(onPick)), groups_(std::move(groups))
{
    PickerParts::applyDarkScheme(this);
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(PickerParts::kInset, PickerParts::kInset, PickerParts::kInset, PickerParts::kInset);
    column->setSpacing(PickerParts::kSpacing);

    // The filter.
    filterFrame_ = new FieldFrame(true, this);
    auto* filterRow = new QHBoxLayout(filterFrame_);
    filterRow->setContentsMargins(kFieldHorizontalInset, kFieldVerticalInset, kFieldHorizontalInset,
                                  kFieldVerticalInset);
    filterRow->setSpacing(kFieldSpacing);
    filterRow->addWidget(makeSymbol(QStringLiteral("magnifyingglass"), 11, 0.45, filterFrame_));
    filter_ = makeField(tr("Filter by group…", "Emoji picker filter placeholder"), filterFrame_);
    // filterFrame_ and filter_ are both set by now, as eventFilter uses them as soon as it is
    // installed.
    filter_->installEventFilter(this);
    filterRow->addWidget(filter_, 1);
    clear_ = new ClearButton(filterFrame_);
    clear_->setFixedSize(11, 11);
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setToolTip(tr("Clear", "Emoji picker: clear the filter"));
    clear_->hide();
    // Emptying the field fires textChanged, and that handler hides this button and brings back the
    // full list, so nothing more is needed here.
    connect(clear_, &QAbstractButton::clicked, filter_, [this] { filter_->setText(QString()); });
    filterRow->addWidget(clear_);
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The untrimmed text decides: a query of spaces still offers to clear it.
        clear_->setVisible(!text.isEmpty());
        rebuild();
    });
    column->addWidget(filterFrame_);

    // The groups.
    list_ = new PickerSectionList(this);
    empty_ = new QLabel(tr("No emoji match.", "Emoji picker: the filter matches no group"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setFont(PanelStyle::font(11));
    empty_->setContentsMargins(0, kEmptyPadding, 0, kEmptyPadding);
    QPalette emptyPalette = empty_->palette();
    emptyPalette.setColor(QPalette::WindowText, PanelStyle::withAlpha(Qt::white, 0.5));
    empty_->setPalette(emptyPalette);
    list_->setFooter(empty_);
    column->addWidget(list_);

    column->addWidget(PickerParts::makeDivider(this));

    // Any other character.
    auto* customFrame = new FieldFrame(false, this);
    auto* customRow = new QHBoxLayout(customFrame);
    customRow->setContentsMargins(kFieldHorizontalInset, kFieldVerticalInset, kFieldHorizontalInset,
                                  kFieldVerticalInset);
    customRow->setSpacing(kFieldSpacing);
    preview_ = new QLabel(customFrame);
    preview_->setFixedWidth(kPreviewWidth);
    preview_->setFont(PanelStyle::font(15));
    // customChanged and customPreviewOpacity cast the label's effect to this type without a check,
    // so it must stay a QGraphicsOpacityEffect. The label owns it.
    preview_->setGraphicsEffect(new QGraphicsOpacityEffect(preview_));
    customRow->addWidget(preview_);
    custom_ = makeField(tr("Another emoji…", "Emoji picker: field for any other character"), customFrame);
    customRow->addWidget(custom_, 1);
    use_ = new UseButton(customFrame);
    customRow->addWidget(use_);
    connect(custom_, &QLineEdit::textChanged, this, &AnnotationEmojiPicker::customChanged);
    connect(custom_, &QLineEdit::returnPressed, this, &AnnotationEmojiPicker::commitCustom);
    connect(use_, &QAbstractButton::clicked, this, &AnnotationEmojiPicker::commitCustom);
    column->addWidget(customFrame);

    // No textChanged has fired yet, so both handlers are run by hand: the first fills the list,
    // the second sets the faded sample and disables "Use". They need the widgets created above.
    rebuild();
    customChanged();

    // No field takes the keyboard when the popover opens: the picker holds it itself.
    setFocusPolicy(Qt::ClickFocus);
    setFocus(Qt::OtherFocusReason);
}

AnnotationEmojiPicker::~AnnotationEmojiPicker() = default;

void AnnotationEmojiPicker::setCurrent(const QString& current)
{
    current_ = current;
    // Reaches only the cells built so far; a grid built later compares with current_ itself in
    // buildGrid. An empty current emoji leaves every cell unmarked.
    for (auto it = cells_.cbegin(); it != cells_.cend(); ++it)
        it.value()->setSelected(!current_.isEmpty() && it.key() == current_);
}

// Keeps the order of the given groups. Groups without emoji are dropped whatever the query, which
// also guarantees rebuild at least one row per section.
QList<AnnotationPalette::EmojiGroup> AnnotationEmojiPicker::visibleGroups(
    const QString& query, const QList<AnnotationPalette::EmojiGroup>& groups)
{
    const QString trimmed = trimmedHorizontally(query);
    QList<AnnotationPalette::EmojiGroup> shown;
    for (const AnnotationPalette::EmojiGroup& group : groups)
        if (!group.emojis.isEmpty() && titleMatches(group, trimmed))
            shown.append(group);
    return shown;
}

bool AnnotationEmojiPicker::isFilterFocused() const
{
    return filterFrame_->focused;
}

qreal AnnotationEmojiPicker::customPreviewOpacity() const
{
    return static_cast<QGraphicsOpacityEffect*>(preview_->graphicsEffect())->opacity();
}

QList<PickerCell*> AnnotationEmojiPicker::cells(const QString& emoji)
{
    // The grids come from builder callbacks, so each section's body is requested first; otherwise
    // cells_ could lack sections not yet built. The result is a list because one emoji may stand
    // in several groups.
    for (int i = 0; i < list_->sectionCount(); ++i)
        list_->sectionBody(i);
    return cells_.values(emoji);
}

void AnnotationEmojiPicker::rebuild()
{
    // The map holds plain pointers to cells of the old sections, so it is emptied together with
    // the list.
    cells_.clear();
    list_->clear();
    const QList<AnnotationPalette::EmojiGroup> groups = visibleGroups(filter_->text(), groups_);
    for (const AnnotationPalette::EmojiGroup& group : groups) {
        // Division rounded up: kColumns emoji fill one row, and one more emoji makes two. The
        // height passed on is then two cells plus the single gap between them, so a section's
        // height is known before its grid exists.
        const auto rows = static_cast<int>((group.emojis.size() + kColumns - 1) / kColumns);
        list_->addSection(group.title(), rows * kCellSize + (rows - 1) * kGridSpacing,
                          [this, group] { return buildGrid(group); });
    }
    empty_->setVisible(groups.isEmpty());
}

QWidget* AnnotationEmojiPicker::buildGrid(const AnnotationPalette::EmojiGroup& group)
{
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(kGridSpacing);
    layout->setVerticalSpacing(kGridSpacing);
    // Fixes the width of unused columns too, so a group with fewer emoji than columns lines up
    // with the others.
    for (int c = 0; c < kColumns; ++c)
        layout->setColumnMinimumWidth(c, kColumnWidth);
    for (qsizetype i = 0; i < group.emojis.size(); ++i) {
        const QString emoji = group.emojis.at(i);
        auto* text = new QLabel(emoji);
        text->setFont(PanelStyle::font(kCellFontSize));
        text->setAlignment(Qt::AlignCenter);
        // Cell size and grid spacing must stay the ones rebuild uses for the section height, or
        // the announced height and the grid would disagree.
        auto* cell = new PickerCell(
            !current_.isEmpty() && emoji == current_, QSizeF(kCellSize, kCellSize),
            [this, emoji] {
                if (onPick_)
                    onPick_(emoji);
            },
            text);
        cell->setFocusPolicy(Qt::NoFocus);
        cell->setToolTip(emoji);
        cell->setAccessibleName(emoji);
        // Fills row by row: index kColumns lands in row 1, column 0.
        layout->addWidget(cell, static_cast<int>(i / kColumns), static_cast<int>(i % kColumns), Qt::AlignCenter);
        cells_.insert(emoji, cell);
    }
    return grid;
}

void AnnotationEmojiPicker::commitCustom()
{
    const QString text = custom_->text();
    if (text.isEmpty())
        return;
    // Takes the first character as the user sees it, not the first code unit: a thumbs-up with a
    // skin tone followed by "ok" has its first boundary at 4 UTF-16 units, so the emoji keeps its
    // tone and "ok" is dropped. Without a boundary the whole text is used.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = graphemes.toNextBoundary();
    const QString first = text.left(end > 0 ? end : text.size());
    // The field is cleared before the handler runs, which through customChanged also disables
    // "Use". The pick survives because first is a separate string, and no member is touched after
    // the handler returns.
    custom_->setText(QString());
    if (onPick_)
        onPick_(first);
}

void AnnotationEmojiPicker::customChanged()
{
    const QString text = custom_->text();
    // An empty field shows a faded sample instead of a blank gap; typed text appears at full
    // strength.
    preview_->setText(text.isEmpty() ? QStringLiteral("🙂") : text);
    static_cast<QGraphicsOpacityEffect*>(preview_->graphicsEffect())->setOpacity(text.isEmpty() ? 0.35 : 1.0);
    use_->setEnabled(!text.isEmpty());
    use_->update();
}

bool AnnotationEmojiPicker::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == filter_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        filterFrame_->focused = event->type() == QEvent::FocusIn;
        filterFrame_->update();
    }
    // The event is only observed and passed on, so the line edit still handles its own focus
    // change.
    return QWidget::eventFilter(watched, event);
}

} // namespace vantrel

#include "moc_AnnotationEmojiPicker.cpp"
