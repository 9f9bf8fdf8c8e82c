/*
 * Draws a clickable menu row whose height depends on its width, because the subtitle wraps while
 * the title stays on one line. The texts and the action are set in the constructor; after that the
 * hover flag is the row's own changing state. heightForWidth and paintEvent derive the text width
 * by the same formula and both call subtitleHeight, so a change to the paddings or the spacing
 * must keep them in agreement or the subtitle is cut off.
 */
#include "app/widgets/PanelMenuRow.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vantrel {
namespace {

// The widest a row asks to be for its subtitle before wrapping it.
constexpr int kPreferredSubtitleWidth = 240;
constexpr int kLargeHeight = 100000;

QPainterPath rowShape(const QRectF& rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, PanelMenuRow::kCornerRadius, PanelMenuRow::kCornerRadius);
    return path;
}

} // namespace

PanelMenuRow::PanelMenuRow(const QString& title, const QString& systemImage, std::optional<QString> subtitle,
                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      title_(title),
      systemImage_(systemImage),
      subtitle_(std::move(subtitle)),
      action_(std::move(action))
{
    // Not the button's text: that would read an ampersand in the title as a mnemonic.
    setAccessibleName(title);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag in the policy, layouts would not ask for heightForWidth, and a narrow row
    // would not grow for its wrapped subtitle.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_Hover, true);
    setFocusPolicy(Qt::TabFocus);
    // clicked also comes from the keyboard, so both ways run the action. An empty std::function
    // throws when called, and the action is optional, hence the check.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
}

PanelMenuRow::~PanelMenuRow() = default;

QString PanelMenuRow::title() const
{
    return title_;
}

QString PanelMenuRow::systemImage() const
{
    return systemImage_;
}

const std::optional<QString>& PanelMenuRow::subtitle() const
{
    return subtitle_;
}

bool PanelMenuRow::isHovering() const
{
    return hovering_;
}

QColor PanelMenuRow::backgroundColor() const
{
    return hovering_ ? PanelStyle::withAlpha(PanelStyle::primary(), kHoverOpacity) : QColor(Qt::transparent);
}

int PanelMenuRow::textLeft() const
{
    return kHorizontalPadding + kSymbolFrameWidth + kSpacing;
}

// Measures the wrapped subtitle in a box far taller than any expected text, so that the width
// alone shapes the result. The width is kept at 1 or more, since a very narrow row leaves zero or
// less for the text.
int PanelMenuRow::subtitleHeight(int textWidth) const
{
    if (!subtitle_)
        return 0;
    const QFontMetrics fm(PanelStyle::captionFont());
    return fm
        .boundingRect(QRect(0, 0, std::max(1, textWidth), kLargeHeight), Qt::TextWordWrap | Qt::AlignLeft, *subtitle_)
        .height();
}

bool PanelMenuRow::hasHeightForWidth() const
{
    return true;
}

// The text gets the width less 33 on the left (8 + 17 + 8) and 8 on the right, so a row 200 wide
// wraps its subtitle at 159.
int PanelMenuRow::heightForWidth(int width) const
{
    const int textWidth = width - textLeft() - kHorizontalPadding;
    int h = QFontMetrics(PanelStyle::bodyFont()).height();
    if (subtitle_)
        h += kTextSpacing + subtitleHeight(textWidth);
    return h + 2 * kVerticalPadding;
}

QSize PanelMenuRow::sizeHint() const
{
    int textWidth = QFontMetrics(PanelStyle::bodyFont()).horizontalAdvance(title_);
    if (subtitle_) {
        const int subtitleWidth = QFontMetrics(PanelStyle::captionFont()).horizontalAdvance(*subtitle_);
        // A long subtitle asks for 240 at most and wraps beyond that, while the title counts in
        // full: a short title with a 500 wide subtitle gives a row of 33 + 240 + 8 = 281.
        textWidth = std::max(textWidth, std::min(subtitleWidth, kPreferredSubtitleWidth));
    }
    const int width = textLeft() + textWidth + kHorizontalPadding;
    return QSize(width, heightForWidth(width));
}

QSize PanelMenuRow::minimumSizeHint() const
{
    const int width = textLeft() + kHorizontalPadding;
    // The height is taken at the preferred width. At the minimum width of 41 no room is left for
    // text, and the subtitle would wrap into an absurdly tall column.
    return QSize(width, heightForWidth(sizeHint().width()));
}

void PanelMenuRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (hovering_)
        p.fillPath(rowShape(rect()), backgroundColor());

    const QFont body = PanelStyle::bodyFont();
    const QFontMetrics bodyMetrics(body);
    const int top = kVerticalPadding;
    const int left = textLeft();
    const int textWidth = width() - left - kHorizontalPadding;
    const QColor fg = isEnabled() ? PanelStyle::primary() : PanelStyle::tertiary();

    // The symbol sits on the title's line, centred in its frame so every title starts at
    // the same place.
    const QRectF symbolBox(kHorizontalPadding + (kSymbolFrameWidth - kSymbolSize) / 2,
                           top + (bodyMetrics.height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize);
    paintSymbol(p, systemImage_, symbolBox, fg);

    p.setFont(body);
    p.setPen(fg);
    p.drawText(QRect(left, top, textWidth, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               bodyMetrics.elidedText(title_, Qt::ElideRight, textWidth));

    if (subtitle_) {
        p.setFont(PanelStyle::captionFont());
        p.setPen(PanelStyle::secondary());
        const int subtitleTop = top + bodyMetrics.height() + kTextSpacing;
        p.drawText(QRect(left, subtitleTop, textWidth, subtitleHeight(textWidth)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *subtitle_);
    }
}

bool PanelMenuRow::hitButton(const QPoint& pos) const
{
    // The whole rounded row counts, including the empty space beside the text; half a pixel is
    // added to test the pixel's centre.
    return rowShape(rect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PanelMenuRow::enterEvent(QEnterEvent* event)
{
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PanelMenuRow::leaveEvent(QEvent* event)
{
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace vantrel

#include "moc_PanelMenuRow.cpp"
