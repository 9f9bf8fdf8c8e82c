/*
 * Lays out three painted buttons, a percentage label and a divider in one row over a translucent
 * capsule. Clicks go straight to the callbacks given to the constructor; the bar keeps no zoom of
 * its own, so its readout changes only when setPercentText() is called. Qt's parent link owns the
 * child widgets, and their sizes make up the size hint by which the bar can be placed.
 */
#include "ui/canvas/ZoomBar.h"

#include "app/widgets/Symbols.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace vantrel {
namespace {

constexpr qreal kSymbolSize = 11;

// A borderless button whose whole square is clickable and whose label is one symbol.
class ZoomBarButton final : public QAbstractButton {
public:
    ZoomBarButton(const QString& symbol, const QString& help, QWidget* parent)
        : QAbstractButton(parent), symbol_(symbol)
    {
        // The layout takes the button's size from here, as the class defines no size hint.
        setFixedSize(ZoomBar::kButtonSide, ZoomBar::kButtonSide);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        setToolTip(help);
        // The button has no text, so assistive tools need the help string as its name.
        setAccessibleName(help);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor color(Qt::white);
        // Dimmer while held down; QAbstractButton repaints itself when the pressed state changes.
        color.setAlphaF(isDown() ? 0.55f : 0.85f);
        QRectF box(0, 0, kSymbolSize, kSymbolSize);
        // Centring the 11-unit box in the 22-unit square leaves 5.5 on each side.
        box.moveCenter(QRectF(rect()).center());
        paintSymbol(painter, symbol_, box, color);
    }

private:
    QString symbol_;
};

// The 1 × 18 bar between the zoom-in and the fit button.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedSize(1, 18); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor color(Qt::white);
        color.setAlphaF(0.16f);
        painter.fillRect(rect(), color);
    }
};

QString chord(QKeyCombination keys)
{
    // Native text follows the platform's own way of writing shortcuts, so the tooltips match its
    // menus.
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

} // namespace

ZoomBar::ZoomBar(std::function<void()> zoomOut, std::function<void()> zoomIn, std::function<void()> fit,
                 QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("zoomBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(kSpacing);

    //: Zoomable canvas: tooltip of the zoom bar's zoom-out button
    auto* out = new ZoomBarButton(QStringLiteral("minus.magnifyingglass"),
                                  tr("Zoom out (%1 or Ctrl+scroll)").arg(chord(Qt::CTRL | Qt::Key_Minus)), this);
    out->setObjectName(QStringLiteral("zoomOutButton"));
    // The lambda keeps its own copy, because the constructor's parameter is gone by the time of a
    // click. The callback must not be empty: calling an empty std::function throws.
    connect(out, &QAbstractButton::clicked, this, [zoomOut] { zoomOut(); });
    row->addWidget(out, 0, Qt::AlignVCenter);

    percent_ = new QLabel(this);
    percent_->setObjectName(QStringLiteral("zoomPercent"));
    // Digits of one width, so the readout does not jitter while zooming.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setWeight(QFont::DemiBold);
    percent_->setFont(font);
    percent_->setTextFormat(Qt::PlainText);
    percent_->setAlignment(Qt::AlignCenter);
    // Short texts share this width, so the buttons beside the label stay put as the number of
    // digits changes.
    percent_->setMinimumWidth(kMinLabelWidth);
    QPalette palette = percent_->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    percent_->setPalette(palette);
    row->addWidget(percent_, 0, Qt::AlignVCenter);

    //: Zoomable canvas: tooltip of the zoom bar's zoom-in button
    auto* in = new ZoomBarButton(QStringLiteral("plus.magnifyingglass"),
                                 tr("Zoom in (%1 or Ctrl+scroll)").arg(chord(Qt::CTRL | Qt::Key_Plus)), this);
    in->setObjectName(QStringLiteral("zoomInButton"));
    connect(in, &QAbstractButton::clicked, this, [zoomIn] { zoomIn(); });
    row->addWidget(in, 0, Qt::AlignVCenter);

    row->addWidget(new Divider(this), 0, Qt::AlignVCenter);

    //: Zoomable canvas: tooltip of the zoom bar's fit button
    auto* fitButton = new ZoomBarButton(QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                        tr("Fit to window (%1)").arg(chord(Qt::CTRL | Qt::Key_0)), this);
    fitButton->setObjectName(QStringLiteral("fitButton"));
    connect(fitButton, &QAbstractButton::clicked, this, [fit] { fit(); });
    row->addWidget(fitButton, 0, Qt::AlignVCenter);
}

void ZoomBar::setPercentText(const QString& text)
{
    // A longer text can raise the bar's size hint, but nothing here resizes the bar; its owner has
    // to do that after the change.
    percent_->setText(text);
}

QString ZoomBar::percentText() const
{
    return percent_->text();
}

void ZoomBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the capsule's edge.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes both ends semicircles: a bar 32 high has a capsule of 31 and a radius
    // of 15.5.
    const qreal radius = capsule.height() / 2;
    QColor fill(Qt::black);
    fill.setAlphaF(0.82f);
    QColor edge(Qt::white);
    edge.setAlphaF(0.16f);
    painter.setPen(QPen(edge, 1.0));
    painter.setBrush(fill);
    painter.drawRoundedRect(capsule, radius, radius);
}

} // namespace vantrel

#include "moc_ZoomBar.cpp"
