#pragma once

#include <QUuid>
#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;

namespace vantrel {

class CapturePreviewController;
class DraggableImageView;

// One preview card: the draggable thumbnail on the left, the title (file name, or "Just
// captured") and the action row on the right. Entering and leaving the card pause and
// restart its timer.
class CapturePreviewCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 12;

    CapturePreviewCard(CapturePreviewController& controller, const QUuid& id, QWidget* parent = nullptr);

    QUuid id() const { return id_; }
    QString title() const;
    DraggableImageView* thumbnail() const { return thumbnail_; }
    QToolButton* openButton() const { return openButton_; }
    QToolButton* editButton() const { return editButton_; }
    QToolButton* moreButton() const { return moreButton_; }
    QToolButton* closeButton() const { return closeButton_; }
    QMenu* moreMenu() const { return moreMenu_; }

    // Re-reads the item (its title changes when the image is filed).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CapturePreviewController& controller_;
    QUuid id_;
    DraggableImageView* thumbnail_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* openButton_ = nullptr;
    QToolButton* editButton_ = nullptr;
    QToolButton* moreButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QMenu* moreMenu_ = nullptr;
};

} // namespace vantrel
