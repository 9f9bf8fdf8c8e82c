/*
 * Draws one cell of the grid and turns pointer input into a click, a drag or a menu, while the
 * subclass supplies what differs between kinds of cell. The subclass calls start() once it is
 * built; after that refresh() pulls the adding state from the library, and a finished load comes
 * back through setLoadedImage(). The animations do not paint: the lift and the picture fade store
 * a number that paintEvent() reads, and the dimming drives the widget's opacity effect. When
 * mayAnimate() is false, lift and dimming jump straight to their end value.
 */
#include "library/panels/LibraryCell.h"

#include "app/widgets/ReducedMotion.h"
#include "ui/theme/EditorTheme.h"
#include "library/MediaLibraryModel.h"
#include "library/panels/BusySpinner.h"
#include "library/panels/ElidedLabel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QUrl>
#include <QVariantAnimation>

#include <algorithm>

namespace vantrel {
namespace {

constexpr qreal kRadius = 7.0;
constexpr qreal kImageInset = 3.0;
constexpr qreal kLiftScale = 1.04;
constexpr qreal kAddingOpacity = 0.45;

QColor mixed(const QColor& from, const QColor& to, qreal t)
{
    // The lift's spring overshoots its ends; a colour has none beyond them.
    t = std::clamp(t, 0.0, 1.0);
    // Each channel, alpha included, moves linearly: from 0.2 to 0.6 at t = 0.25 gives 0.3.
    const auto lerp = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
                            lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

// The menu of a cell in the dark rail: dark too, its highlight the accent.
QPalette menuPalette()
{
    QPalette p = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, EditorTheme::surfaceHi());
        p.setColor(group, QPalette::Base, EditorTheme::surfaceHi());
        p.setColor(group, QPalette::Button, EditorTheme::surfaceHi());
        p.setColor(group, QPalette::WindowText, EditorTheme::textPrimary());
        p.setColor(group, QPalette::Text, EditorTheme::textPrimary());
        p.setColor(group, QPalette::ButtonText, EditorTheme::textPrimary());
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, EditorTheme::surfaceHi());
    p.setColor(QPalette::Disabled, QPalette::Base, EditorTheme::surfaceHi());
    p.setColor(QPalette::Disabled, QPalette::Button, EditorTheme::surfaceHi());
    p.setColor(QPalette::Disabled, QPalette::WindowText, EditorTheme::textSecondary());
    p.setColor(QPalette::Disabled, QPalette::Text, EditorTheme::textSecondary());
    p.setColor(QPalette::Disabled, QPalette::ButtonText, EditorTheme::textSecondary());
    p.setColor(QPalette::Dark, EditorTheme::border());
    p.setColor(QPalette::Mid, EditorTheme::border());
    return p;
}

// Draws the menu items whose action is marked "destructive" in red, and red under the
// pointer, like the desktop's own warnings.
class DestructiveItemStyle final : public QProxyStyle {
public:
    // QProxyStyle takes ownership of its base style, so it gets a new instance made from the
    // application style's name; handing over the application's own style would tie that one to
    // this menu's life.
    explicit DestructiveItemStyle(QStringList texts)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), texts_(std::move(texts))
    {
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // The style option carries no QAction, only the item's text, so the text is the key. Items
        // that share a text with a destructive action are therefore coloured alike.
        if (element != CE_MenuItem || !item || !texts_.contains(item->text)) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        QStyleOptionMenuItem red(*item);
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            red.palette.setColor(role, EditorTheme::playhead());
        red.palette.setColor(QPalette::Highlight, EditorTheme::playhead());
        red.palette.setColor(QPalette::HighlightedText, Qt::white);
        QProxyStyle::drawControl(element, &red, painter, widget);
    }

private:
    QStringList texts_;
};

} // namespace

// Builds the children and animations but loads nothing: startLoading() and refreshOwn() are pure
// virtual here and cannot be called until the subclass exists, which is why start() is a separate
// step.
LibraryCell::LibraryCell(MediaLibraryModel& library, const MediaLibraryEntry& entry, QWidget* parent)
    : QWidget(parent),
      library_(library),
      entry_(entry),
      name_(new ElidedLabel(Qt::ElideMiddle, this)),
      spinner_(new BusySpinner(14, this)),
      opacity_(new QGraphicsOpacityEffect(this)),
      liftAnimation_(new QVariantAnimation(this)),
      dimAnimation_(new QVariantAnimation(this)),
      imageFade_(new QVariantAnimation(this))
{
    setObjectName(QFileInfo(entry.path).fileName());
    // A screen reader names the cell by its file.
    setAccessibleName(QFileInfo(entry.path).fileName());
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);

    QFont nameFont = font();
    nameFont.setPointSizeF(9);
    name_->setFont(nameFont);
    name_->setObjectName(QStringLiteral("name"));
    name_->setColor(EditorTheme::textSecondary());
    name_->setText(QFileInfo(entry.path).fileName());
    name_->setAttribute(Qt::WA_TransparentForMouseEvents);

    spinner_->setObjectName(QStringLiteral("addingSpinner"));
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette spinnerPalette = spinner_->palette();
    spinnerPalette.setColor(QPalette::WindowText, EditorTheme::textSecondary());
    spinner_->setPalette(spinnerPalette);
    spinner_->hide();

    opacity_->setOpacity(1.0);
    // The effect is switched on only while the cell is dimmed, because an enabled effect makes Qt
    // render the whole widget, children included, through an offscreen picture. dim() reads a
    // disabled effect as 1.
    opacity_->setEnabled(false);
    setGraphicsEffect(opacity_);

    const Motion& liftMotion = EditorTheme::liftMotion();
    liftAnimation_->setDuration(liftMotion.durationMs());
    liftAnimation_->setEasingCurve(liftMotion.easingCurve());
    connect(liftAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hover_ = value.toReal();
        QWidget::update();
    });
    const Motion& fadeMotion = EditorTheme::fadeMotion();
    dimAnimation_->setDuration(fadeMotion.durationMs());
    dimAnimation_->setEasingCurve(fadeMotion.easingCurve());
    connect(dimAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_->setOpacity(value.toReal());
        opacity_->setEnabled(value.toReal() < 1.0);
    });
    imageFade_->setDuration(fadeMotion.durationMs());
    imageFade_->setEasingCurve(fadeMotion.easingCurve());
    connect(imageFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        imageOpacity_ = value.toReal();
        QWidget::update();
    });
}

LibraryCell::~LibraryCell() = default;

void LibraryCell::start()
{
    // The state is read first, so a picture that arrives as soon as loading starts finds the
    // adding flag and the spinner already settled.
    refresh();
    startLoading();
}

void LibraryCell::setEntry(const MediaLibraryEntry& entry)
{
    // The grid passes the entry again on each layout pass, thus on each scroll step; without this
    // check a scroll would drop and restart the loading each time.
    if (entry == entry_)
        return;
    cancelLoading();
    entry_ = entry;
    // With the old picture dropped, shownImage() falls back to what the library has cached for the
    // new entry. The name line is not touched, as the path is expected to stay the same.
    loaded_.reset();
    QWidget::update();
    startLoading();
}

void LibraryCell::refresh()
{
    // This must come before showSpinner(), which reads the flag set here.
    setAdding(library_.addingURLs().contains(entry_.path));
    showSpinner();
    refreshOwn(mayAnimate());
    setToolTip(toolTipText());
    QWidget::update();
}

void LibraryCell::retire()
{
    cancelLoading();
    // Deletion is deferred, so the widget is still a child of the grid for a while; without its
    // name, a lookup by file name cannot find it in place of a newer cell.
    setObjectName(QString());
    hide();
    deleteLater();
}

qreal LibraryCell::dim() const
{
    return opacity_->isEnabled() ? opacity_->opacity() : 1.0;
}

QColor LibraryCell::frameColor() const
{
    // This reads hover_ and not lift(), so while the file is being added the frame still answers
    // the pointer although the box stays down.
    return mixed(borderColor(false), borderColor(true), hover_);
}

std::optional<QImage> LibraryCell::shownImage() const
{
    if (loaded_)
        return loaded_;
    return library_.cached(entry_);
}

QMimeData* LibraryCell::dragData() const
{
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(entry_.path)});
    return data;
}

QMenu* LibraryCell::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("cellMenu"));
    //: Accessible name of a library item's context menu; %1 is the file's name
    menu->setAccessibleName(tr("Actions for %1").arg(QFileInfo(entry_.path).fileName()));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The subclass has to fill the menu before the loop below can collect the texts of the actions
    // it marked.
    fillMenu(*menu);
    QStringList destructive;
    for (QAction* action : menu->actions())
        if (action->property("destructive").toBool())
            destructive.append(action->text());
    if (!destructive.isEmpty()) {
        // The menu does not own its style; it goes once the menu is wholly gone.
        auto* style = new DestructiveItemStyle(destructive);
        menu->setStyle(style);
        QObject::connect(menu, &QObject::destroyed, [style] { delete style; });
    }
    menu->setPalette(menuPalette());
    return menu;
}

QSize LibraryCell::sizeHint() const
{
    int height = liftMargin + boxHeight + spacing + name_->sizeHint().height();
    for (QWidget* line : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (line->property("libraryCellLine").toBool())
            height += spacing + line->sizeHint().height();
    return {120, height};
}

void LibraryCell::setLoadedImage(std::optional<QImage> image)
{
    // This has to be read before loaded_ changes. A cached picture counts as well, so replacing it
    // with the loaded one does not fade the box from empty again.
    const bool hadImage = shownImage().has_value();
    loaded_ = std::move(image);
    // A picture that arrives fades in.
    if (!hadImage && shownImage() && mayAnimate()) {
        imageFade_->stop();
        imageFade_->setStartValue(0.0);
        imageFade_->setEndValue(1.0);
        // Set by hand so that no repaint shows the new picture at full strength before the fade
        // has begun.
        imageOpacity_ = 0.0;
        imageFade_->start();
    }
    showSpinner();
    QWidget::update();
}

QRect LibraryCell::boxRect() const
{
    return {liftMargin, liftMargin, width() - 2 * liftMargin, boxHeight};
}

void LibraryCell::addLine(QWidget* line)
{
    line->setParent(this);
    // The property is how sizeHint() and resizeEvent() tell added lines from the cell's other
    // children; they stack in child order. Since the lines let the mouse through, a press on one
    // still reaches the cell as a click or a drag.
    line->setProperty("libraryCellLine", true);
    line->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateGeometry();
}

void LibraryCell::showSpinner()
{
    spinner_->setVisible(adding_ && !shownImage());
}

bool LibraryCell::mayAnimate() const
{
    return !ReducedMotion::isOn() && isVisible();
}

void LibraryCell::setHovering(bool hovering)
{
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    animateLift(hovering_ ? 1.0 : 0.0);
    // hovering_ already has its new value here, so the subclass and the tooltip see the state the
    // pointer has just brought about.
    refreshOwn(mayAnimate());
    setToolTip(toolTipText());
}

void LibraryCell::animateLift(qreal target)
{
    liftAnimation_->stop();
    // The stop above comes first, or a running animation would overwrite the value set here.
    // Otherwise the lift continues from where it is: a pointer that leaves at 0.6 lowers the cell
    // from 0.6.
    if (!mayAnimate() || qFuzzyCompare(hover_, target)) {
        hover_ = target;
        QWidget::update();
        return;
    }
    liftAnimation_->setStartValue(hover_);
    liftAnimation_->setEndValue(target);
    liftAnimation_->start();
}

void LibraryCell::setAdding(bool adding)
{
    if (adding_ == adding)
        return;
    adding_ = adding;
    const qreal target = adding_ ? kAddingOpacity : 1.0;
    dimAnimation_->stop();
    if (!mayAnimate()) {
        opacity_->setOpacity(target);
        opacity_->setEnabled(target < 1.0);
    } else {
        dimAnimation_->setStartValue(dim());
        // Starting from the opacity on screen avoids a jump: a file that is done while the cell is
        // at 0.7 brightens from 0.7 to 1, where the value handler switches the effect off.
        dimAnimation_->setEndValue(target);
        opacity_->setEnabled(true);
        dimAnimation_->start();
    }
}

void LibraryCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = boxRect();
    // At full lift the box grows by 4 percent about its centre. A cell 120 wide has a box 114
    // wide, which gains about 2.3 on each side and so stays within the margin of 3.
    const qreal scale = 1.0 + (kLiftScale - 1.0) * lift();
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());

    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, EditorTheme::surfaceHi());

    const std::optional<QImage> image = shownImage();
    if (image && !image->isNull()) {
        painter.save();
        painter.setClipPath(shape);
        painter.setOpacity(imageOpacity_);
        const QRectF area = box.adjusted(kImageInset, kImageInset, -kImageInset, -kImageInset);
        // The whole picture is fitted, not cropped. A box of 114 by 78 leaves an area of 108 by
        // 72, so a 1920 by 1080 image becomes 108 by 60.75 with equal bands above and below.
        QSizeF fitted = QSizeF(image->size()).scaled(area.size(), Qt::KeepAspectRatio);
        const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, *image);
        painter.restore();
    }

    const qreal width = borderWidth();
    const QColor color = frameColor();
    // A pen is centred on its path, so the path moves in by half the width to keep the outer edge
    // on the box. A width of 2 gives an inset of 1 and a radius of 6, which keeps the outer corner
    // at 7.
    const qreal half = width / 2;
    painter.setPen(QPen(color, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(half, half, -half, -half), kRadius - half, kRadius - half);
}

void LibraryCell::resizeEvent(QResizeEvent*)
{
    const QRect box = boxRect();
    // QRect::bottom() is the last row inside the box, hence the + 1: the box spans rows 3 to 80
    // and the name starts at 85.
    int y = box.bottom() + 1 + spacing;
    const int nameHeight = name_->sizeHint().height();
    name_->setGeometry(liftMargin, y, width() - 2 * liftMargin, nameHeight);
    y += nameHeight;
    for (QWidget* line : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!line->property("libraryCellLine").toBool())
            continue;
        const int height = line->sizeHint().height();
        line->setGeometry(liftMargin, y + spacing, width() - 2 * liftMargin, height);
        y += spacing + height;
    }
    spinner_->move(box.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
    placeOverlays(box);
}

void LibraryCell::enterEvent(QEnterEvent*)
{
    setHovering(true);
}

void LibraryCell::leaveEvent(QEvent*)
{
    setHovering(false);
}

void LibraryCell::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressAt_ = event->position().toPoint();
    // Accepting keeps the press from passing on to the parent widgets. Only a left press sets
    // pressAt_, so other buttons can start neither a click nor a drag.
    event->accept();
}

void LibraryCell::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton))
        return;
    if ((event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag runs, so a release that follows cannot count as a click and further
    // moves cannot start a second drag.
    pressAt_.reset();
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData());
    if (const auto image = shownImage())
        drag->setPixmap(QPixmap::fromImage(image->scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // The call returns only when the drag is over, and the cell may have left the grid by then, so
    // no member is used after it.
    drag->exec(Qt::CopyAction);
}

void LibraryCell::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressAt_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // The press is forgotten before activate(), which stays the last step because the action may
    // lead to this cell being retired.
    pressAt_.reset();
    if (click)
        activate();
}

void LibraryCell::contextMenuEvent(QContextMenuEvent* event)
{
    // popup() returns at once, and the menu deletes itself when it closes.
    buildMenu()->popup(event->globalPos());
}

} // namespace vantrel

#include "moc_LibraryCell.cpp"
