#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

namespace vantrel {

class ToolbarPillButton;

// Shared pieces of the on-screen annotation toolbar's strip.
namespace ToolbarParts {

// The side of a button, of the faint plate behind a popover button's face, the plates' corner
// radius and the size of a button's symbol.
inline constexpr int kControlSide = 34;
inline constexpr int kPlateSide = 30;
inline constexpr qreal kCornerRadius = 9;
inline constexpr int kSymbolSize = 18;

// The square of `side` centred in `box`.
QRectF centred(const QRectF& box, qreal side);

// A button face of one symbol in white: a tool's at 100 % while active and 72 % otherwise, an
// action's at 72 % while enabled and 28 % otherwise.
std::function<void(QPainter&, const QRectF&, const ToolbarPillButton&)> symbolLabel(const QString& symbol, bool isTool);

} // namespace ToolbarParts

// Every button of the strip: a plate behind a face drawn by the owner, shrunk to 90 % while
// pressed. It never takes the focus.
class ToolbarPillButton final : public QAbstractButton {
public:
    enum class Plate {
        tool,   // accent when active, faint white when hovered
        popup,  // always a faint plate, brighter when hovered
        action, // faint white when hovered and enabled
    };
    using Label = std::function<void(QPainter&, const QRectF&, const ToolbarPillButton&)>;

    ToolbarPillButton(Plate plate, Label label, std::function<bool()> active, std::function<bool()> hovered,
                      QWidget* parent);

    bool isActive() const { return active_ && active_(); }
    bool isHovered() const { return hovered_(); }
    // A tool's button is checked exactly while its tool is active, so that assistive
    // technology hears which tool is on; the owner calls this whenever the tool changes.
    void syncActive();

protected:
    void paintEvent(QPaintEvent* event) override;
    // A click never flips the checked state itself: the active tool decides it.
    void nextCheckState() override {}

private:
    Plate plate_;
    Label label_;
    std::function<bool()> active_;
    std::function<bool()> hovered_;
};

// The thin upright line between the strip's groups.
class ToolbarDivider final : public QWidget {
public:
    explicit ToolbarDivider(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The capsule behind the stroke dot and the width slider.
class StrokeWidthCapsule final : public QWidget {
public:
    explicit StrokeWidthCapsule(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dot previewing the stroke width, `diameter` across.
class StrokeWidthDot final : public QWidget {
public:
    StrokeWidthDot(std::function<double()> diameter, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<double()> diameter_;
};

// The colour well: the current colour as a ringed swatch; the owner opens the colour dialog on a
// click.
class ToolbarColorWell final : public QAbstractButton {
public:
    ToolbarColorWell(std::function<QColor()> color, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QColor()> color_;
};

} // namespace vantrel
