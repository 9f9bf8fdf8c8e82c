#pragma once

#include <QAbstractButton>

namespace vantrel {

// A plain (borderless) button of the transport bar: a symbol drawn at `pointSize` centred in a
// fixed frame, in the theme's primary text colour, or its secondary colour at 40 % while
// disabled. It never takes the keyboard focus, so keys always reach the window's shortcuts.
// The tooltip is the help text.
class TransportButton final : public QAbstractButton {
    Q_OBJECT
public:
    TransportButton(const QString& symbol, qreal pointSize, QSize frame, const QString& help,
                    QWidget* parent = nullptr);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    // The colour the symbol is drawn in now.
    QColor foreground() const;

    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    qreal pointSize_;
    QSize frame_;
};

} // namespace vantrel
