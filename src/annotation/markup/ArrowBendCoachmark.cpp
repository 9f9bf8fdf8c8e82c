/*
 * Paints a caption capsule with a bend glyph and decides by itself when it is on screen. Changes
 * of tool, selection, bend count or document items all lead to follow(), which asks applies()
 * afresh and acts only when the answer differs from showing_. The base class sizes the widget from
 * its text and paints capsule, glyph and caption; the derived class hands it the glyph painter and
 * an opacity effect, and a fade works on that effect rather than on the painting.
 */
#include "annotation/markup/ArrowBendCoachmark.h"

#include "annotation/markup/AnnotationEditingState.h"
#include "annotation/model/AnnotationDocument.h"
#include "annotation/model/AnnotationRendering.h"
#include "app/widgets/ReducedMotion.h"
#include "ui/theme/EditorTheme.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>

namespace vantrel {
namespace {

constexpr int kPadX = 10;
constexpr int kPadY = 6;
constexpr int kGlyph = 15;
constexpr int kGap = 7;

QFont coachmarkFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}

} // namespace

void paintArrowBendBadge(QPainter& painter, QPointF origin, QSizeF size)
{
    // The 0.75 leaves room for the outline, half of which falls outside the diamond's edge. A 15 ×
    // 15 box gives 7.5 − 0.75 = 6.75.
    const qreal r = std::min(size.width(), size.height()) * 0.5 - 0.75;
    // The negated test also catches a radius that is not a number, besides a box whose shorter
    // side is 1.5 or less.
    if (!(r > 0))
        return;
    const qreal cx = origin.x() + size.width() / 2;
    const qreal cy = origin.y() + size.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath diamond = arrowBendDiamond({cx, cy}, r);
    painter.fillPath(diamond, EditorTheme::playhead());
    QPen outline(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.strokePath(diamond, outline);
    QPen stroke(Qt::white, std::min(0.16 * r, 1.2), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    stroke.setMiterLimit(10);
    painter.strokePath(arrowBendGlyph({cx, cy}, r), stroke);
    painter.restore();
}

CapsuleHint::CapsuleHint(QString text, QColor textColor, Glyph glyph, QWidget* parent)
    : QWidget(parent), textColor_(std::move(textColor)), glyph_(std::move(glyph))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setText(text);
}

void CapsuleHint::setText(const QString& text)
{
    text_ = text;
    setAccessibleName(text_);
    const QFontMetrics metrics(coachmarkFont());
    setFixedSize(kPadX + kGlyph + kGap + metrics.horizontalAdvance(text_) + kPadX,
                 std::max(kGlyph, metrics.height()) + 2 * kPadY);
    // A new text of the same width leaves the size as it was, and then no resize would bring a
    // repaint.
    QWidget::update();
}

void CapsuleHint::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset puts the middle of the 1-wide border inside the widget, whose edge would
    // otherwise cut off its outer half.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(EditorTheme::border(), 1));
    painter.setBrush(EditorTheme::surface());
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    // Calling an empty std::function throws, so a hint without a glyph skips it and keeps the
    // space.
    if (glyph_)
        glyph_(painter, QRectF(kPadX, (height() - kGlyph) / 2.0, kGlyph, kGlyph));
    painter.setPen(textColor_);
    painter.setFont(coachmarkFont());
    painter.drawText(QRectF(kPadX + kGlyph + kGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

ArrowBendCoachmark::ArrowBendCoachmark(const AnnotationDocument& document, const AnnotationEditingState& state,
                                       QWidget* parent)
    : CapsuleHint(
        //: Arrow bend handle label
        tr("Drag to bend"), EditorTheme::textPrimary(),
        [](QPainter& painter, const QRectF& box) { paintArrowBendBadge(painter, box.topLeft(), box.size()); }, parent),
      document_(document),
      state_(state)
{
    setObjectName(QStringLiteral("arrowBendCoachmark"));
    // The widget owns the effect. follow() casts graphicsEffect() back to this type unchecked, so
    // another kind of effect must not replace it.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    const auto changed = [this] { follow(true); };
    connect(&state_, &AnnotationEditingState::toolChanged, this, changed);
    connect(&state_, &AnnotationEditingState::selectedIDChanged, this, changed);
    connect(&state_, &AnnotationEditingState::arrowBendCountChanged, this, changed);
    connect(&document_, &AnnotationDocument::itemsChanged, this, changed);
    // Starting from the opposite of the answer keeps follow() from returning early, so opacity and
    // visibility are set once even when the hint starts hidden.
    showing_ = !applies(document_, state_);
    follow(false);
}

bool ArrowBendCoachmark::applies(const AnnotationDocument& document, const AnnotationEditingState& state)
{
    const std::optional<QUuid> selected = state.selectedID();
    if (!selected)
        return false;
    // A selected id without an item in the document, such as a redaction's, gives no item and so
    // no hint.
    const std::optional<AnnotationItem> item = document.item(*selected);
    const AnnotationEditTool tool = state.tool();
    return item && item->kind == AnnotationKind::arrow
           && (tool == AnnotationEditTool::select || tool == AnnotationEditTool::arrow)
           && state.arrowBendCount() < AnnotationEditingState::maxArrowBendCount;
}

void ArrowBendCoachmark::follow(bool animated)
{
    const bool show = applies(document_, state_);
    if (show == showing_)
        return;
    showing_ = show;
    auto* effect = static_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!animated || ReducedMotion::isOn()) {
        effect->setOpacity(show ? 1 : 0);
        setVisible(show);
        return;
    }
    if (show)
        QWidget::show();
    // Without a start value the fade begins at the effect's present opacity, so one turned round
    // at 0.4 goes on from 0.4.
    auto* fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(EditorTheme::fadeMotion().durationMs());
    fade->setEasingCurve(EditorTheme::fadeMotion().easingCurve());
    fade->setEndValue(show ? 1.0 : 0.0);
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        // Reads the direction at the end of the fade, not the one it began with, so a hint that is
        // wanted again stays.
        if (!showing_)
            hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace vantrel
