#pragma once

#include <QUuid>
#include <QWidget>

class QVBoxLayout;

namespace vantrel {

class CapturePreviewCard;
class CapturePreviewController;

// The column of preview cards: one card per listed item, newest at the top, 8 points
// apart, 6 points of padding, 360 points wide. Follows the controller's list.
class CapturePreviewStack final : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 360;

    explicit CapturePreviewStack(CapturePreviewController& controller, QWidget* parent = nullptr);

    QList<CapturePreviewCard*> cards() const;
    CapturePreviewCard* card(const QUuid& id) const;
    // The outline of the cards in this widget's coordinates (the window's shape).
    QRegion cardsRegion() const;

private:
    void rebuild();

    CapturePreviewController& controller_;
    QVBoxLayout* column_ = nullptr;
};

} // namespace vantrel
