/*
 * Builds the welcome window's content once, in the constructor, and afterwards only refreshes the
 * parts that depend on the model. makeRow creates a permission's widgets and stores the changing
 * ones in rows_, where updateRow finds them again, so the rows must exist before the first status
 * update. Model signals lead to the update methods, which read current values back from the model.
 * Clicks go the other way: a row's button asks the model for its permission, while "Get started"
 * only emits a signal and leaves hiding the window to its owner.
 */
#include "services/OnboardingView.h"

#include "app/widgets/ApplicationIcon.h"
#include "app/widgets/PanelStyle.h"
#include "platform/PermissionChecks.h"
#include "services/onboarding/OnboardingModel.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {
namespace {

// In logical pixels. The coordinates in both drawing functions below are written for an 18 by 18
// square, so changing this size means redrawing the marks too.
constexpr int statusIconSize = 18;

QColor grantedGreen()
{
    return QColor(52, 199, 89);
}

// A filled circle with a tick (granted) or an exclamation mark (anything else).
QPixmap statusPixmap(bool granted, qreal devicePixelRatio)
{
    // The buffer is sized in device pixels while painting stays in logical ones: at ratio 2 it is
    // 36 by 36, and coordinates from 0 to 18 still cover it.
    QPixmap pixmap(QSize(statusIconSize, statusIconSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap starts with undefined content, so without this the corners outside the circle
    // could show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(granted ? grantedGreen() : PanelStyle::orange());
    // Inset by 1 on each side, the circle spans 1 to 17, which leaves room for its smoothed edge.
    painter.drawEllipse(QRectF(1, 1, statusIconSize - 2, statusIconSize - 2));
    QPen mark(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(mark);
    // drawPath also fills an open path as if it were closed, so with the circle's brush still set
    // the tick would gain a filled wedge.
    painter.setBrush(Qt::NoBrush);
    if (granted) {
        QPainterPath tick;
        tick.moveTo(5.5, 9.5);
        tick.lineTo(8.0, 12.0);
        tick.lineTo(12.5, 6.5);
        painter.drawPath(tick);
    } else {
        painter.drawLine(QPointF(9, 5), QPointF(9, 10));
        // With a round-capped pen 2 wide, a single point comes out as a round dot, the foot of the
        // exclamation mark.
        painter.drawPoint(QPointF(9, 13));
    }
    return pixmap;
}

// An orange warning triangle with an exclamation mark.
QPixmap warningPixmap(qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(statusIconSize, statusIconSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath triangle;
    triangle.moveTo(9, 1.5);
    triangle.lineTo(17, 16);
    triangle.lineTo(1, 16);
    triangle.closeSubpath();
    // An outline in the fill's own colour with round joins softens the corners. It adds 0.75
    // outside the path, so the base at 16 reaches 16.75 and still fits in 18.
    painter.setPen(QPen(PanelStyle::orange(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(PanelStyle::orange());
    painter.drawPath(triangle);
    painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(9, 6.5), QPointF(9, 10.5));
    painter.drawPoint(QPointF(9, 13.5));
    return pixmap;
}

// A font's size is held either in points or in pixels, and the getter for the other unit returns
// -1, so whichever is in use gets scaled. At a factor of 0.9, 10 points become 9, and 13 pixels
// become 11.7, rounded to 12. The floor of 1 keeps the pixel size valid. The weight is set even
// when the caller names none, so a bold font passed without a weight comes back normal.
QFont scaled(QFont font, qreal factor, QFont::Weight weight = QFont::Normal)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    font.setWeight(weight);
    return font;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent, qreal fontFactor)
{
    auto* label = new QLabel(text, parent);
    label->setFont(scaled(label->font(), fontFactor));
    // A palette role instead of a fixed colour lets the muted text follow the desktop's light or
    // dark palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// The order matters towards the end: updateStatuses uses rows_ and missingRequired_, and
// updateHotkeys uses hotkeyGrid_, so all three must be set up before those calls. The widgets have
// this view or one of its children as parent and are deleted with it.
OnboardingView::OnboardingView(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);

    // Header.
    auto* header = new QVBoxLayout;
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(applicationIcon(72, devicePixelRatioF()));
    header->addWidget(icon);
    //: Onboarding window headline
    auto* headline = new QLabel(tr("Welcome to Vantrel"), this);
    headline->setObjectName(QStringLiteral("headline"));
    headline->setFont(scaled(headline->font(), 1.4, QFont::Bold));
    headline->setAlignment(Qt::AlignCenter);
    header->addWidget(headline);
    auto* intro = secondaryLabel(
        //: Onboarding window, the product's introduction under the headline
        tr("Auto-zooming screen recording, screenshots and annotation, straight from the tray. "
           "Check below what this desktop lets Vantrel do, so everything works."),
        this, 1.0);
    intro->setObjectName(QStringLiteral("onboardingIntro"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    header->addWidget(intro);
    layout->addLayout(header);

    // Permissions, on a rounded card.
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("permissionList"));
    // The name selector confines the background and border to the card. Without a selector, the
    // style would be inherited by the labels and dividers inside it.
    card->setStyleSheet(QStringLiteral("#permissionList { background: palette(base); border-radius: 10px; "
                                       "border: 1px solid rgba(127, 127, 127, 40); }"));
    auto* list = new QVBoxLayout(card);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    bool first = true;
    for (OnboardingPermission permission : kAllOnboardingPermissions) {
        // A divider goes in front of each row but the first, so n rows get n - 1 lines and none
        // lies against the card's edge.
        if (!first) {
            auto* divider = new QFrame(card);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setStyleSheet(QStringLiteral("color: rgba(127, 127, 127, 50);"));
            auto* inset = new QHBoxLayout;
            // A row's text starts at 12 (margin) + 22 (icon) + 12 (spacing) = 46, so an inset of
            // 44 starts the line just before the text and leaves the icon column clear.
            inset->setContentsMargins(44, 0, 0, 0);
            inset->addWidget(divider);
            list->addLayout(inset);
        }
        first = false;
        list->addWidget(makeRow(permission));
    }
    layout->addWidget(card);

    // Hot keys.
    auto* keys = new QVBoxLayout;
    keys->setSpacing(8);
    //: Onboarding window, heading of the hot-key list
    auto* keysHeading = secondaryLabel(tr("Handy shortcuts"), this, 0.9);
    // The label is already at 0.9 of the normal size; the factor 1.0 keeps that and changes only
    // the weight.
    keysHeading->setFont(scaled(keysHeading->font(), 1.0, QFont::DemiBold));
    keys->addWidget(keysHeading);
    hotkeyGrid_ = new QGridLayout;
    hotkeyGrid_->setHorizontalSpacing(12);
    hotkeyGrid_->setVerticalSpacing(6);
    // The action column takes the spare width, so the chord column stays as narrow as its widest
    // chord.
    hotkeyGrid_->setColumnStretch(1, 1);
    keys->addLayout(hotkeyGrid_);
    //: Onboarding window, under the hot-key list
    keys->addWidget(secondaryLabel(tr("You can change these in Settings."), this, 0.8));
    layout->addLayout(keys);

    // Footer.
    auto* footer = new QHBoxLayout;
    // The icon and text share one container so that updateStatuses can show or hide them with a
    // single call.
    missingRequired_ = new QWidget(this);
    missingRequired_->setObjectName(QStringLiteral("missingRequired"));
    auto* missingLayout = new QHBoxLayout(missingRequired_);
    missingLayout->setContentsMargins(0, 0, 0, 0);
    missingLayout->setSpacing(6);
    auto* warningIcon = new QLabel(missingRequired_);
    warningIcon->setObjectName(QStringLiteral("missingRequiredIcon"));
    warningIcon->setPixmap(warningPixmap(devicePixelRatioF()));
    warningIcon->setAlignment(Qt::AlignTop);
    auto* warning = new QLabel(
        //: Onboarding window footer while screen recording or input monitoring is not granted
        tr("A required permission is still missing — you can start anyway and come back to this window "
           "later from Settings."),
        missingRequired_);
    warning->setObjectName(QStringLiteral("missingRequiredText"));
    warning->setWordWrap(true);
    warning->setFont(scaled(warning->font(), 0.9));
    QPalette orange = warning->palette();
    // QLabel draws its text with the WindowText role, so changing that one colour in a copy of the
    // palette is enough.
    orange.setColor(QPalette::WindowText, PanelStyle::orange());
    warning->setPalette(orange);
    missingLayout->addWidget(warningIcon);
    missingLayout->addWidget(warning, 1);
    footer->addWidget(missingRequired_, 1);
    // While the warning is visible, its stretch of 1 takes the spare width. Once it is hidden,
    // this expanding spacer takes over and keeps the button at the right edge.
    footer->addStretch(0);
    //: Onboarding window button that closes the welcome for good
    getStarted_ = new QPushButton(tr("Get started"), this);
    getStarted_->setObjectName(QStringLiteral("getStarted"));
    // Qt acts on the default button only inside a dialog. This view sits in a plain window, where
    // OnboardingWindowController's event filter turns Return into a click on this button.
    getStarted_->setDefault(true);
    getStarted_->setAutoDefault(true);
    getStarted_->setMinimumHeight(30);
    getStarted_->setStyleSheet(
        QStringLiteral("QPushButton { background: rgb(255,159,10); color: white; border: 1px solid rgb(230,140,0);"
                       " border-radius: 6px; padding: 5px 16px; font-weight: 600; }"
                       "QPushButton:pressed { background: rgb(220,130,0); }"
                       "QPushButton:focus { border: 2px solid rgb(10,132,255); }"));
    connect(getStarted_, &QPushButton::clicked, this, &OnboardingView::finishRequested);
    footer->addWidget(getStarted_, 0, Qt::AlignVCenter);
    layout->addLayout(footer);

    // The height of a word-wrapped label depends on its width. Fixing the width lets the heights
    // follow from the texts, and the window's fixed-size layout then adopts the result.
    setFixedWidth(480);

    // A status change refreshes all rows and the footer warning; a guidance change refreshes just
    // the row it names, since guidance has no bearing on the footer.
    connect(&model_, &OnboardingModel::statusesChanged, this, &OnboardingView::updateStatuses);
    connect(&model_, &OnboardingModel::hotkeysChanged, this, &OnboardingView::updateHotkeys);
    connect(&model_, &OnboardingModel::guidanceChanged, this, &OnboardingView::updateRow);
    // Connecting delivers nothing by itself, so the first state is fetched here. Until then the
    // icons have no pixmap and the buttons no text.
    updateStatuses();
    updateHotkeys();
}

// Creates the fixed parts of one row, registers the changing parts in rows_ and returns the row
// for the caller to place. Icon, button text and guidance stay empty until updateRow fills them.
QWidget* OnboardingView::makeRow(OnboardingPermission permission)
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("permissionRow.") + rawValue(permission));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(12);

    // Holds plain pointers that own nothing: the widgets belong to the row through their parent,
    // so copying this struct into the map is harmless.
    Row parts;
    parts.icon = new QLabel(row);
    parts.icon->setObjectName(QStringLiteral("statusIcon"));
    // Wider than the 18-pixel icon and the same in each row, so the texts line up down the list.
    parts.icon->setFixedWidth(22);
    parts.icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    parts.icon->setContentsMargins(0, 1, 0, 0);
    layout->addWidget(parts.icon, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* title = new QLabel(OnboardingPermissions::title(permission), row);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(scaled(title->font(), 1.0, QFont::Medium));
    titleLine->addWidget(title);
    if (!OnboardingPermissions::isRequired(permission)) {
        //: Badge beside an optional permission's name
        auto* badge = secondaryLabel(tr("optional"), row, 0.8);
        badge->setObjectName(QStringLiteral("optionalBadge"));
        badge->setContentsMargins(5, 1, 5, 1);
        badge->setStyleSheet(QStringLiteral("#optionalBadge { background: rgba(127, 127, 127, 40); "
                                            "border-radius: 7px; }"));
        titleLine->addWidget(badge);
    }
    titleLine->addStretch(1);
    text->addLayout(titleLine);
    auto* explanation = secondaryLabel(OnboardingPermissions::explanation(permission), row, 0.9);
    explanation->setObjectName(QStringLiteral("explanation"));
    explanation->setWordWrap(true);
    text->addWidget(explanation);
    parts.guidance = new QLabel(row);
    parts.guidance->setObjectName(QStringLiteral("guidance"));
    parts.guidance->setWordWrap(true);
    parts.guidance->setFont(scaled(parts.guidance->font(), 0.9));
    parts.guidance->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An empty label would still cost a line of spacing, so it stays hidden until updateRow has
    // guidance to show.
    parts.guidance->hide();
    text->addWidget(parts.guidance);
    layout->addLayout(text, 1);
    layout->addSpacing(8);

    parts.button = new QPushButton(row);
    parts.button->setObjectName(QStringLiteral("actionButton"));
    // The text changes with the status; a fixed width keeps that from rewrapping the explanation
    // beside it.
    parts.button->setFixedWidth(92);
    // Keeps a focused row button from claiming Return as an auto-default button would. A Return it
    // leaves unhandled travels up to the window, whose filter presses "Get started".
    parts.button->setAutoDefault(false);
    // The permission is captured by value, because the parameter is gone by the time of a click.
    connect(parts.button, &QPushButton::clicked, this, [this, permission] { model_.request(permission); });
    layout->addWidget(parts.button, 0, Qt::AlignTop);

    rows_[permission] = parts;
    return row;
}

// Reads the status, reason and guidance of one permission afresh and rewrites the row from them,
// so repeated calls do no harm. A permission that has no row makes at() throw std::out_of_range.
void OnboardingView::updateRow(OnboardingPermission permission)
{
    const Row& row = rows_.at(permission);
    const PermissionAnswer answer = model_.answer(permission);
    // Any status but granted gets the same orange mark; the tooltip and the button's text tell the
    // cases apart.
    const bool granted = answer.status == PermissionStatus::granted;
    row.icon->setPixmap(statusPixmap(granted, devicePixelRatioF()));
    QString tooltip;
    if (granted) {
        //: Tooltip of a granted permission's status icon
        tooltip = tr("Granted");
    } else if (answer.reason.isEmpty()) {
        //: Tooltip of a permission's status icon when it is not granted
        tooltip = tr("Not granted");
    } else {
        //: Tooltip of a permission's status icon when it is not granted; %1 says why
        tooltip = tr("Not granted: %1").arg(answer.reason);
    }
    row.icon->setToolTip(tooltip);
    // The icon is a bare picture, so a screen reader needs the same words as the tooltip.
    row.icon->setAccessibleName(tooltip);
    // "Open Settings" only where a click opens one: one of the candidate panels is installed here.
    const bool hasPanel = PermissionChecks::hasSettingsPanel(OnboardingPermissions::settingsPanels(permission));
    row.button->setText(PermissionStatuses::actionTitle(answer.status, hasPanel));
    row.button->setEnabled(!granted);
    const QString guidance = model_.guidance(permission);
    row.guidance->setText(guidance);
    row.guidance->setVisible(!guidance.isEmpty());
}

void OnboardingView::updateStatuses()
{
    for (OnboardingPermission permission : kAllOnboardingPermissions)
        updateRow(permission);
    // This depends on the permissions taken together, so it is set here and not in updateRow.
    missingRequired_->setVisible(!model_.allRequiredGranted());
}

// Rebuilds the whole list instead of matching old entries to new ones, so added, removed and
// reordered hot keys need no special handling.
void OnboardingView::updateHotkeys()
{
    // takeAt hands over the layout item but not the widget it points to, so both are deleted, the
    // widget first because it is reached through the item. An empty grid returns null, which ends
    // the loop.
    while (QLayoutItem* item = hotkeyGrid_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int line = 0;
    for (const OnboardingHotkey& hotkey : model_.hotkeys()) {
        auto* chord = new QLabel(hotkey.display, this);
        chord->setObjectName(QStringLiteral("hotkeyChord.") + hotkey.id);
        chord->setFont(scaled(chord->font(), 1.0, QFont::DemiBold));
        chord->setContentsMargins(8, 3, 8, 3);
        chord->setStyleSheet(QStringLiteral("background: rgba(127, 127, 127, 40); border-radius: 6px;"));
        auto* action = secondaryLabel(hotkey.action, this, 1.0);
        action->setObjectName(QStringLiteral("hotkeyAction.") + hotkey.id);
        hotkeyGrid_->addWidget(chord, line, 0, Qt::AlignLeft);
        hotkeyGrid_->addWidget(action, line, 1, Qt::AlignLeft);
        ++line;
    }
}

} // namespace vantrel

#include "moc_OnboardingView.cpp"
