/*
 * Builds the widget for one listed screenshot and turns its clicks and hovering into calls on the
 * controller. The card stores the item's id, not the item: refresh() looks the item up and copies
 * its image and name into the thumbnail and the title label, and the buttons and menu entries hand
 * the id back. The controller does the work; when its list changes, the stack refreshes the card
 * or drops it. The card holds the controller by reference, so the controller must outlive it.
 */
#include "screenshots/CapturePreviewCard.h"

#include "app/widgets/PanelStyle.h"
#include "app/widgets/Symbols.h"
#include "ui/theme/EditorTheme.h"
#include "screenshots/CapturePreviewController.h"
#include "screenshots/DraggableImageView.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// The stack's 360 points less its 6 points of padding on the left and right, so 348. It has to
// change together with the margins set in CapturePreviewStack.
constexpr int cardWidth = 360 - 2 * 6;

// An empty or unknown symbol leaves a button with text alone, so the text also serves as the
// fallback for a missing icon. An empty text makes the button auto-raised, which the card's style
// sheet uses to drop fill and border.
QToolButton* makeCardButton(const QString& text, const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    if (!symbol.isEmpty() && isKnownSymbol(symbol)) {
        button->setIcon(symbolIcon(symbol, EditorTheme::textPrimary(), 12));
        button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    }
    button->setToolTip(tip);
    button->setFont(PanelStyle::font(PanelStyle::kCaption2Size));
    button->setAutoRaise(text.isEmpty());
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// onEdit and onMarkup are looked at once, here, to enable Edit and Annotate: a handler set later
// reaches new cards but not those already built.
CapturePreviewCard::CapturePreviewCard(CapturePreviewController& controller, const QUuid& id, QWidget* parent)
    : QWidget(parent), controller_(controller), id_(id)
{
    setObjectName(QStringLiteral("capturePreviewCard"));
    setFixedWidth(cardWidth);
    setAttribute(Qt::WA_Hover);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, EditorTheme::textPrimary());
    p.setColor(QPalette::ButtonText, EditorTheme::textPrimary());
    p.setColor(QPalette::Button, EditorTheme::surfaceHi());
    p.setColor(QPalette::Window, EditorTheme::surface());
    setPalette(p);
    // %1 to %4 are the text, fill, border and disabled text colours. The autoRaise rule is more
    // specific than the plain QToolButton rule and so wins for the close button.
    setStyleSheet(
        QStringLiteral(
            "QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 4px; padding: 1px 5px; }"
            "QToolButton:disabled { color: %4; }"
            "QToolButton[autoRaise=\"true\"] { background: transparent; border: none; }"
            "QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(EditorTheme::textPrimary().name(), EditorTheme::surfaceHi().name(), EditorTheme::border().name(),
                 EditorTheme::textSecondary().name()));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    thumbnail_ = new DraggableImageView(this);
    // refresh() counts this width of 92 when it works out the room for the title; change both
    // together.
    thumbnail_->setFixedSize(92, 58);
    //: Preview card: tooltip of the draggable thumbnail
    thumbnail_->setToolTip(tr("Drag to a file manager or chat to save"));
    row->addWidget(thumbnail_, 0, Qt::AlignVCenter);

    auto* right = new QVBoxLayout;
    right->setSpacing(6);
    row->addLayout(right, 1);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("previewTitle"));
    title_->setFont(PanelStyle::font(PanelStyle::kCaption2Size));
    // A file name may contain characters that look like markup; plain text shows them as they are.
    title_->setTextFormat(Qt::PlainText);
    QPalette tp = title_->palette();
    tp.setColor(QPalette::WindowText, EditorTheme::textSecondary());
    title_->setPalette(tp);
    // With the Ignored policy and this minimum the label's text has no say in the layout, so a
    // long name cannot squeeze the rest of the row.
    title_->setMinimumWidth(1);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    right->addWidget(title_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(6);
    right->addLayout(actions);

    //: Preview card: Open button
    openButton_ = makeCardButton(tr("Open"), QStringLiteral("arrow.up.forward.app"),
                                 //: Preview card: Open button tooltip
                                 tr("Open in the default app (image viewer…)"), this);
    connect(openButton_, &QToolButton::clicked, this, [this] { controller_.open(id_); });
    actions->addWidget(openButton_);

    //: Preview card: Edit button
    editButton_ = makeCardButton(tr("Edit"), QStringLiteral("pencil.and.outline"),
                                 //: Preview card: Edit button tooltip
                                 tr("Open the stitch window with this image"), this);
    connect(editButton_, &QToolButton::clicked, this, [this] { controller_.edit(id_); });
    actions->addWidget(editButton_);

    moreButton_ = makeCardButton(QStringLiteral("⋯"), QStringLiteral("ellipsis"),
                                 //: Preview card: tooltip of the menu with more actions
                                 tr("More actions"), this);
    moreButton_->setObjectName(QStringLiteral("previewMore"));
    moreButton_->setPopupMode(QToolButton::InstantPopup);
    // setMenu() does not take ownership, so the button is made the menu's parent and deletes it.
    moreMenu_ = new QMenu(moreButton_);
    moreMenu_->setToolTipsVisible(true);
    //: Preview card menu: copy the image
    moreMenu_->addAction(tr("Copy"), this, [this] { controller_.copy(id_); });
    //: Preview card menu: show the file in the file manager
    moreMenu_->addAction(tr("Show in File Manager"), this, [this] { controller_.revealInFileManager(id_); });
    //: Preview card menu: open the image in the markup window
    QAction* annotate = moreMenu_->addAction(tr("Annotate"), this, [this] { controller_.annotate(id_); });
    annotate->setObjectName(QStringLiteral("previewAnnotate"));
    // Without a markup window to open, the entry has nothing to do.
    annotate->setEnabled(static_cast<bool>(controller_.onMarkup));
    moreButton_->setMenu(moreMenu_);
    actions->addWidget(moreButton_);

    // Without a stitch tray (a controller nobody gave one) there is nothing to edit in.
    editButton_->setEnabled(static_cast<bool>(controller_.onEdit));

    actions->addStretch(1);

    closeButton_ = makeCardButton(QString(), QStringLiteral("xmark"),
                                  //: Preview card: close button tooltip
                                  tr("Close"), this);
    // This ends up in the stack's rebuild() while the card's own click is still being handled,
    // which works because the stack deletes the card later, from the event loop.
    connect(closeButton_, &QToolButton::clicked, this, [this] { controller_.dismiss(id_); });
    actions->addWidget(closeButton_);

    // Comes last because it fills the thumbnail and the title label created above.
    refresh();
}

// Gives the text as shown, possibly shortened with an ellipsis; the full name is in the label's
// tooltip.
QString CapturePreviewCard::title() const
{
    return title_->text();
}

// A card whose item has left the list keeps what it last showed until it is deleted.
void CapturePreviewCard::refresh()
{
    const auto entry = controller_.item(id_);
    if (!entry)
        return;
    // Copies of a QImage share their cache key, so a refresh that only brings a new title does not
    // repaint the thumbnail.
    if (thumbnail_->image().cacheKey() != entry->image.cacheKey())
        thumbnail_->configure(entry->image);
    const QString full = entry->savedURL ? QFileInfo(*entry->savedURL).fileName()
                                         //: Preview card title for an unsaved shot
                                         : tr("Just captured");
    title_->setToolTip(full);
    // The card's width less both outer margins, the thumbnail and the gap beside it: 348 - 10 - 10
    // - 92 - 10 = 226 points. Cutting in the middle keeps the start of the name and its extension
    // readable.
    const int available = cardWidth - 10 - 10 - 92 - 10;
    title_->setText(title_->fontMetrics().elidedText(full, Qt::ElideMiddle, available));
}

void CapturePreviewCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = EditorTheme::surface();
    fill.setAlphaF(0.98f);
    painter.setPen(QPen(EditorTheme::border(), 1));
    painter.setBrush(fill);
    // Half a point inwards on each side puts the 1-point outline on whole pixels and keeps all of
    // it inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

void CapturePreviewCard::enterEvent(QEnterEvent* event)
{
    controller_.setHovering(true, id_);
    QWidget::enterEvent(event);
}

// May also come for a card already dismissed but not yet deleted; the controller starts no timer
// for an id it no longer lists.
void CapturePreviewCard::leaveEvent(QEvent* event)
{
    controller_.setHovering(false, id_);
    QWidget::leaveEvent(event);
}

} // namespace vantrel

#include "moc_CapturePreviewCard.cpp"
