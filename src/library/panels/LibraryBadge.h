#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace vantrel {

// The capsule at a library cell's top-right corner: an optional symbol and a short text in
// white on a filled capsule. It scales and fades in and out unless reduced motion is asked
// for.
class LibraryBadge : public QWidget {
    Q_OBJECT
public:
    explicit LibraryBadge(QWidget* parent = nullptr);

    void setContent(const QString& symbol, const QString& text, const QColor& fill);
    QString symbol() const { return symbol_; }
    QString text() const { return text_; }
    QColor fill() const { return fill_; }

    // Shows or hides the badge, with a fade when `animate` is true.
    void present(bool shown, bool animate);
    // Whether the badge is (or is becoming) shown.
    bool isPresented() const { return presented_; }
    // How far it has faded in: 0 to 1.
    qreal fadeOpacity() const { return opacity_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QString text_;
    QColor fill_;
    bool presented_ = false;
    qreal opacity_ = 1.0; // of the fade in or out
    QVariantAnimation* fade_;
};

} // namespace vantrel
