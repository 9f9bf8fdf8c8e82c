/*
 * Shows the screenshots folder as cells that toggle their file on the tray. The panel gives the
 * base class its texts, a row height and a factory, and the grid calls the factory for the cells
 * it needs. A cell takes its thumbnail from the shared cache or has it decoded on the panel's
 * pool. Clicks change the tray; its shotsChanged signal runs the base redraw, which makes the
 * cells read their counts again.
 */
#include "library/panels/ScreenshotLibraryPanel.h"

#include "ui/theme/EditorTheme.h"
#include "library/LibraryHosts.h"
#include "library/ScreenshotLibraryModel.h"
#include "library/panels/ElidedLabel.h"
#include "library/panels/LibraryBadge.h"
#include "library/panels/LibraryCell.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <memory>
#include <optional>

namespace vantrel {
namespace {

constexpr int kBadgeInset = 4;

// Read from the application palette at each call, so a changed highlight colour is picked up at
// the next use.
QColor accent()
{
    return QApplication::palette().color(QPalette::Highlight);
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// One file of the screenshots folder: its thumbnail, and how many tray shots come from it.
class ScreenshotLibraryCell final : public LibraryCell {
public:
    ScreenshotLibraryCell(ScreenshotLibraryModel& library, ShotTrayHost& tray, BackgroundPool& decoders,
                          const MediaLibraryEntry& entry, QWidget* parent)
        : LibraryCell(library, entry, parent),
          library_(library),
          tray_(tray),
          decoders_(decoders),
          badge_(new LibraryBadge(this))
    {
        badge_->setObjectName(QStringLiteral("badge"));
        // Comes last, when badge_ exists, since refreshOwn() and placeOverlays() use it. The base
        // constructor could not do this, as virtual calls made there do not reach this class.
        start();
    }

    // Cancelling has to happen here, because the base destructor can no longer reach this
    // override.
    ~ScreenshotLibraryCell() override { cancelLoading(); }

protected:
    // Drops any earlier load, then tries the cache, which gives the image at once. On a miss the
    // decoding lambda works on copies of the entry and the cache pointer and never touches the
    // cell; only the second lambda does, with the cell as its context.
    void startLoading() override
    {
        cancelLoading();
        if (const auto hit = library_.thumbnails().image(entry())) {
            setLoadedImage(hit);
            return;
        }
        const MediaLibraryEntry entry = this->entry();
        std::shared_ptr<MediaThumbnailCache> cache = library_.sharedThumbnails();
        loading_ = decoders_.runThenCallback(
            [entry, cache](std::stop_token cancelled) -> std::optional<QImage> {
                // A cell that left the grid before its turn came costs nothing.
                if (cancelled.stop_requested())
                    return std::nullopt;
                // Without a decoder the result is empty, as after a failed decode. Empty results
                // are not stored, so the next load tries the file again.
                std::optional<QImage> image = cache->decode() ? cache->decode()(entry.path) : std::nullopt;
                if (image)
                    cache->store(*image, entry);
                return image;
            },
            this, [this](std::optional<QImage> image) { setLoadedImage(image); });
    }

    void cancelLoading() override
    {
        loading_.cancel();
        loading_ = {};
    }

    // Asks the tray itself rather than addedCount_, so a click follows the tray's present state.
    // If three shots come from this file, one click removes them all.
    void activate() override
    {
        if (tray_.sourceCounts().contains(entry().path))
            tray_.removeAll(entry().path);
        else
            library_.add(entry(), tray_);
    }

    void fillMenu(QMenu& menu) override
    {
        // The label follows the count of the last refresh, while the action runs the same
        // activate() as a click. The strings use the panel's tr() to stay in its translation
        // context.
        QAction* toggle = menu.addAction(addedCount() < 1 ? ScreenshotLibraryPanel::tr("Add to canvas")
                                                          : ScreenshotLibraryPanel::tr("Remove from canvas"));
        toggle->setObjectName(QStringLiteral("toggleAction"));
        QObject::connect(toggle, &QAction::triggered, this, [this] { activate(); });
        QAction* reveal = menu.addAction(ScreenshotLibraryPanel::tr("Show in File Manager"));
        reveal->setObjectName(QStringLiteral("revealAction"));
        QObject::connect(reveal, &QAction::triggered, this, [this] { library_.revealInFinder(entry()); });
        menu.addSeparator();
        QAction* trash = menu.addAction(ScreenshotLibraryPanel::tr("Move to Trash"));
        trash->setObjectName(QStringLiteral("trashAction"));
        trash->setProperty("destructive", true);
        QObject::connect(trash, &QAction::triggered, this, [this] { library_.trash(entry()); });
    }

    QString toolTipText() const override
    {
        return addedCount() > 0 ? ScreenshotLibraryPanel::tr("Already on the canvas — click to take it off")
                                : ScreenshotLibraryPanel::tr("Click to add to the canvas · dragging works too");
    }

    // Hovering an added cell takes the badge's "remove" colour, so border and badge announce the
    // same thing.
    QColor borderColor(bool hovering) const override
    {
        if (addedCount() > 0)
            return hovering ? EditorTheme::playhead() : accent();
        return hovering ? withAlpha(accent(), 0.55) : EditorTheme::border();
    }

    qreal borderWidth() const override { return addedCount() > 0 ? 2.0 : 1.0; }

    void refreshOwn(bool animate) override
    {
        // Stored first, because the border, tooltip and menu label read addedCount_. With 3 shots
        // the badge says "×3", with 1 "added", and under the pointer "remove" in both cases. At 0
        // it is not presented, whatever its text.
        addedCount_ = tray_.sourceCounts().value(entry().path, 0);
        const int count = addedCount_;
        const bool hovering = isHovering();
        QString text;
        if (count >= 1 && hovering)
            //: Library thumbnail badge
            text = ScreenshotLibraryPanel::tr("remove");
        else if (count >= 2)
            text = QStringLiteral("×") + QString::number(count);
        else
            //: Library thumbnail badge
            text = ScreenshotLibraryPanel::tr("added");
        badge_->setContent(hovering ? QStringLiteral("minus.circle.fill") : QStringLiteral("checkmark.circle.fill"),
                           text, hovering ? EditorTheme::playhead() : accent());
        badge_->present(count >= 1, animate);
        // The new text can change the badge's width, so it is placed again from the right edge.
        placeOverlays(boxRect());
    }

    void placeOverlays(const QRect& box) override
    {
        badge_->resize(badge_->sizeHint());
        // QRect::right() is one less than left plus width, hence the + 1. For a box from 0 with
        // width 100 and a badge 40 wide, x is 99 + 1 - 4 - 40 = 56, and the badge ends at 96, 4
        // short of the edge.
        badge_->move(box.right() + 1 - kBadgeInset - badge_->width(), box.top() + kBadgeInset);
        badge_->raise();
    }

private:
    // The tray's count as the last redraw read it.
    int addedCount() const { return addedCount_; }

    ScreenshotLibraryModel& library_;
    ShotTrayHost& tray_;
    BackgroundPool& decoders_;
    LibraryBadge* badge_;
    BackgroundTask loading_;
    int addedCount_ = 0;
};

} // namespace

ScreenshotLibraryPanel::ScreenshotLibraryPanel(ScreenshotLibraryModel& library, ShotTrayHost& model, QWidget* parent)
    : LibraryPanel(
        library,
        Texts{
            tr("Rescan the images folder"),
            tr("Open the images folder in the File Manager"),
            QStringLiteral("photo.on.rectangle.angled"),
            [](const QString& folder) { return QStringLiteral("No images in ") + folder + QStringLiteral(" yet"); },
            [](int count) { return tr("%n images", nullptr, count); },
        },
        parent),
      library_(library),
      model_(model)
{
    setObjectName(QStringLiteral("screenshotLibraryPanel"));
    connect(&model_, &ShotTrayHost::shotsChanged, this, &LibraryPanel::redraw);
    QFont nameFont = font();
    nameFont.setPointSizeF(9);
    // The grid uses this one height for all rows: lift margin, box, gap and one line of 9-point
    // text. A change to the lines of a cell has to be made here too.
    const int rowHeight = LibraryCell::liftMargin + LibraryCell::boxHeight + LibraryCell::spacing
                          + QFontMetrics(nameFont).height();
    // The factory keeps this and runs whenever the grid needs a cell, so it relies on members that
    // are all initialised before the body.
    setUpGrid(rowHeight, [this](const MediaLibraryEntry& entry, QWidget* parent) -> LibraryCell* {
        return new ScreenshotLibraryCell(library_, model_, decoders_, entry, parent);
    });
}

// Members are destroyed before child widgets, so decoders_ is gone while cells may still exist. A
// cell's destructor must therefore not use the pool.
ScreenshotLibraryPanel::~ScreenshotLibraryPanel() = default;

} // namespace vantrel

#include "moc_ScreenshotLibraryPanel.cpp"
