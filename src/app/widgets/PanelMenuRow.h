#pragma once

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace vantrel {

// A full-width, menu-like row of the control panel's footer ("Settings…", "Check for
// updates", "Quit"): a symbol, a title, an optional grey description that wraps onto as
// many lines as it needs, and a soft highlight while the pointer is over it. A click
// anywhere in the row, also in the empty space after the text, runs the action once.
// Texts are given already translated. The tooltip is the caller's (setToolTip).
class PanelMenuRow final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kSymbolSize = 13;
    static constexpr int kSymbolFrameWidth = 17;
    static constexpr int kSpacing = 8;
    static constexpr int kHorizontalPadding = 8;
    static constexpr int kVerticalPadding = 5;
    static constexpr int kTextSpacing = 1;
    static constexpr qreal kCornerRadius = 6;
    static constexpr qreal kHoverOpacity = 0.09;

    PanelMenuRow(const QString& title, const QString& systemImage, std::optional<QString> subtitle = std::nullopt,
                 std::function<void()> action = {}, QWidget* parent = nullptr);
    ~PanelMenuRow() override;

    QString title() const;
    QString systemImage() const;
    const std::optional<QString>& subtitle() const;

    bool isHovering() const;
    // The highlight as drawn now: transparent, or the primary colour at 9 % under the pointer.
    QColor backgroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int textLeft() const;
    int subtitleHeight(int textWidth) const;

    QString title_;
    QString systemImage_;
    std::optional<QString> subtitle_;
    std::function<void()> action_;
    bool hovering_ = false;
};

} // namespace vantrel
