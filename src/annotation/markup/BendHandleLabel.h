#pragma once

#include <QFont>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace vantrel {

// The "Drag to bend" label of the markup canvas: a child sized in screen pixels (its scale is
// 1 / z by construction), fading in and out (at once with reduced motion), transparent to the
// pointer. The canvas places it.
class BendHandleLabel final : public QWidget {
public:
    explicit BendHandleLabel(QWidget* parent);

    const QString& text() const { return text_; }
    bool isShown() const { return shown_; }
    void setShown(bool shown);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QFont font_;
    bool shown_ = false;
    qreal opacity_ = 0;
    QVariantAnimation fade_;
};

} // namespace vantrel
