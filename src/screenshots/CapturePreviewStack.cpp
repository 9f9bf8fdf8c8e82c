/*
 * Keeps a column of card widgets in step with the controller's item list. Each itemsChanged runs
 * rebuild(), which reuses, creates or drops cards and settles the layout before it returns, so the
 * controller can ask for the size and cardsRegion() right after emitting. The layout is the only
 * record of which cards are current; cards() reads it back, and the lookups and the region build
 * on that.
 */
#include "screenshots/CapturePreviewStack.h"

#include "screenshots/CapturePreviewCard.h"
#include "screenshots/CapturePreviewController.h"

#include <QBitmap>
#include <QPainter>
#include <QVBoxLayout>

namespace vantrel {

CapturePreviewStack::CapturePreviewStack(CapturePreviewController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller)
{
    setObjectName(QStringLiteral("capturePreviewStack"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(6, 6, 6, 6);
    column_->setSpacing(8);
    // The stack always takes the size its cards ask for; nobody sets it from outside.
    column_->setSizeConstraint(QLayout::SetFixedSize);
    connect(&controller_, &CapturePreviewController::itemsChanged, this, &CapturePreviewStack::rebuild);
    // The controller creates the stack after listing its first item, so that item's signal has
    // already passed.
    rebuild();
}

QList<CapturePreviewCard*> CapturePreviewStack::cards() const
{
    // Goes by the layout, not by child widgets: a dropped card remains a child until its deletion
    // runs.
    QList<CapturePreviewCard*> list;
    for (int i = 0; i < column_->count(); ++i) {
        if (auto* card = qobject_cast<CapturePreviewCard*>(column_->itemAt(i)->widget()))
            list.append(card);
    }
    return list;
}

CapturePreviewCard* CapturePreviewStack::card(const QUuid& id) const
{
    for (CapturePreviewCard* c : cards()) {
        if (c->id() == id)
            return c;
    }
    return nullptr;
}

QRegion CapturePreviewStack::cardsRegion() const
{
    QRegion region;
    for (CapturePreviewCard* c : cards()) {
        // Takes the larger value in each direction, so a card not yet laid out is not cut: a hint
        // of 348 by 78 and a size of 348 by 30 give 348 by 78.
        const QSize size = c->sizeHint().expandedTo(c->size());
        QBitmap bitmap(size);
        bitmap.fill(Qt::color0);
        QPainter painter(&bitmap);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::color1);
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), CapturePreviewCard::cornerRadius,
                                CapturePreviewCard::cornerRadius);
        painter.end();
        // The region consists of the bits painted with color1, moved from the card's own origin to
        // its place in the column.
        region += QRegion(bitmap).translated(c->pos());
    }
    return region;
}

void CapturePreviewStack::rebuild()
{
    // Cards that are still listed keep their widget (the pointer may rest on one).
    const auto& items = controller_.items();
    QList<CapturePreviewCard*> existing = cards();
    for (CapturePreviewCard* c : existing) {
        column_->removeWidget(c);
        const bool listed = std::any_of(items.begin(), items.end(), [&](const auto& e) { return e.id == c->id(); });
        // The rebuild may have been caused by a click on this very card, so it cannot be deleted
        // on the spot.
        if (!listed)
            c->deleteLater();
    }
    // All cards have left the layout and go back in list order. With cards A and B and a new item
    // C, the list C, A, B creates C and reuses the other two.
    for (const auto& entry : items) {
        CapturePreviewCard* c = nullptr;
        for (CapturePreviewCard* old : existing) {
            if (old->id() == entry.id)
                c = old;
        }
        if (!c)
            c = new CapturePreviewCard(controller_, entry.id, this);
        c->refresh();
        column_->addWidget(c, 0, Qt::AlignRight);
    }
    column_->activate();
    adjustSize();
}

} // namespace vantrel

#include "moc_CapturePreviewStack.cpp"
