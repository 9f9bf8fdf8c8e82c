/*
 * Shows the recordings folder as cells that append their file to the timeline. The panel supplies
 * texts, a row height and a cell factory to the base class, and timelineChanged runs the base
 * redraw so the cells count their clips again. Each cell asks the library for a poster; the answer
 * brings both the image and the length. Until then the length comes from the library's known
 * durations, or a dash stands in for it.
 */
#include "library/panels/VideoLibraryPanel.h"

#include "ui/theme/EditorTheme.h"
#include "ui/theme/Timecode.h"
#include "library/LibraryHosts.h"
#include "library/VideoLibraryModel.h"
#include "library/panels/ElidedLabel.h"
#include "library/panels/LibraryBadge.h"
#include "library/panels/LibraryCell.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>

namespace vantrel {
namespace {

constexpr int kOverlayInset = 4;

QFont sizedFont(QFont font, qreal points, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QColor translucent(QColor color, qreal alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// One recording of the videos folder: its poster, length and size, and how many timeline
// clips are cut from it.
class VideoLibraryCell final : public LibraryCell {
public:
    VideoLibraryCell(VideoLibraryModel& library, TimelineHost& timeline, const MediaLibraryEntry& entry,
                     QWidget* parent)
        : LibraryCell(library, entry, parent),
          library_(library),
          timeline_(timeline),
          duration_(new QLabel(this)),
          badge_(new LibraryBadge(this)),
          size_(new ElidedLabel(Qt::ElideRight))
    {
        duration_->setObjectName(QStringLiteral("duration"));
        // The system's fixed-width font gives the digits equal widths, so lengths line up from
        // cell to cell.
        QFont mono = sizedFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 10, QFont::Medium);
        duration_->setFont(mono);
        duration_->setContentsMargins(4, 1, 4, 1);
        // Lets clicks and drags that begin on the label reach the cell beneath it.
        duration_->setAttribute(Qt::WA_TransparentForMouseEvents);
        duration_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 128);"
                                                " border-radius: 4px; }"));
        badge_->setObjectName(QStringLiteral("badge"));
        size_->setObjectName(QStringLiteral("size"));
        size_->setFont(sizedFont(font(), 8));
        size_->setColor(translucent(EditorTheme::textSecondary(), 0.8));
        // size_ was made without a parent and is handed to the base class here as a further line
        // under the box.
        addLine(size_);
        // Last, because the overrides it may lead to need the labels and the badge.
        start();
    }

    // Done here because the base destructor no longer reaches this override.
    ~VideoLibraryCell() override { cancelLoading(); }

protected:
    // Also serves a cell whose entry was replaced: the old request is cancelled and the old length
    // dropped before the labels are filled for the new entry. showDuration() may find a known
    // length right away, before the poster arrives.
    void startLoading() override
    {
        cancelLoading();
        seconds_.reset();
        size_->setText(VideoLibraryPanel::sizeText(entry().byteSize));
        showDuration();
        QPointer<VideoLibraryCell> self(this);
        const MediaLibraryEntry asked = entry();
        request_ = library_.poster(asked, [self, asked](std::optional<QImage> image, std::optional<double> seconds) {
            // The answer can come after the cell is gone or has been given another entry. The
            // QPointer covers the first case and the comparison the second; without it, a late
            // poster of the old file would land on the new one.
            if (!self || self->entry() != asked)
                return;
            self->seconds_ = seconds;
            self->showDuration();
            self->setLoadedImage(std::move(image));
        });
    }

    // The request is dropped after cancelling, so a second call finds null and does nothing.
    void cancelLoading() override
    {
        if (request_)
            request_->cancel();
        request_.reset();
    }

    // Not a toggle: each click asks for another append, so one file can have several clips.
    void activate() override { library_.append(entry(), timeline_, std::nullopt); }

    void fillMenu(QMenu& menu) override
    {
        QAction* add = menu.addAction(VideoLibraryPanel::tr("Add to timeline"));
        add->setObjectName(QStringLiteral("addAction"));
        QObject::connect(add, &QAction::triggered, this, [this] { activate(); });
        QAction* reveal = menu.addAction(VideoLibraryPanel::tr("Show in File Manager"));
        reveal->setObjectName(QStringLiteral("revealAction"));
        QObject::connect(reveal, &QAction::triggered, this, [this] { library_.revealInFinder(entry()); });
        menu.addSeparator();
        // With no clips the menu offers the trash. From one clip on, a disabled entry naming the
        // count takes its place, so a file the timeline uses cannot be trashed from this menu.
        const int used = usedByClips();
        if (used < 1) {
            QAction* trash = menu.addAction(VideoLibraryPanel::tr("Move to Trash"));
            trash->setObjectName(QStringLiteral("trashAction"));
            trash->setProperty("destructive", true);
            QObject::connect(trash, &QAction::triggered, this, [this] { library_.trash(entry()); });
        } else {
            QAction* inUse = menu.addAction(VideoLibraryPanel::tr("Used by %1 clips — cannot delete").arg(used));
            inUse->setObjectName(QStringLiteral("usedAction"));
            inUse->setEnabled(false);
        }
    }

    QString toolTipText() const override
    {
        return VideoLibraryPanel::tr("Click to append to the timeline · drag onto the timeline to insert in place");
    }

    QColor borderColor(bool hovering) const override
    {
        return hovering ? translucent(QApplication::palette().color(QPalette::Highlight), 0.55) : EditorTheme::border();
    }

    qreal borderWidth() const override { return 1.0; }

    // The animate flag is ignored and the badge changes at once. It shows from one clip on, as
    // "×1". The length is read again because the library may have learned it since the last
    // refresh.
    void refreshOwn(bool) override
    {
        const int used = usedByClips();
        badge_->setContent(QString(), VideoLibraryPanel::tr("×%1").arg(used),
                           QApplication::palette().color(QPalette::Highlight));
        badge_->present(used >= 1, false);
        showDuration();
    }

    void placeOverlays(const QRect& box) override
    {
        badge_->resize(badge_->sizeHint());
        badge_->move(box.right() + 1 - kOverlayInset - badge_->width(), box.top() + kOverlayInset);
        badge_->raise();
        // Sized to its text first, since the position below is counted back from its width and
        // height.
        duration_->adjustSize();
        // Sits in the bottom right corner. For a 100 by 60 box at 0, 0 and a label of 30 by 16, x
        // is 99 + 1 - 4 - 30 = 66 and y is 59 + 1 - 4 - 16 = 40.
        duration_->move(box.right() + 1 - kOverlayInset - duration_->width(),
                        box.bottom() + 1 - kOverlayInset - duration_->height());
        duration_->raise();
    }

private:
    // Asks the timeline at each call; no count is stored in the cell.
    int usedByClips() const { return timeline_.clipCount(entry().path); }

    // The length from this cell's own request comes first, then the one the library knows under
    // the entry's cache key, then a dash.
    void showDuration()
    {
        std::optional<double> seconds = seconds_;
        if (!seconds) {
            const auto known = library_.durations().constFind(MediaThumbnailCache::key(entry()));
            if (known != library_.durations().constEnd())
                seconds = *known;
        }
        const QString text = seconds ? Timecode::shortString(*seconds) : QStringLiteral("—");
        // Overlays are moved only when the text changes, as a new width shifts the label's left
        // edge.
        if (duration_->text() != text) {
            duration_->setText(text);
            placeOverlays(boxRect());
        }
    }

    VideoLibraryModel& library_;
    TimelineHost& timeline_;
    QLabel* duration_;
    LibraryBadge* badge_;
    ElidedLabel* size_;
    // Empty until the poster request answers, and also when the answer carries no length.
    std::optional<double> seconds_;
    std::shared_ptr<VideoPosterDecoder::Request> request_;
};

} // namespace

VideoLibraryPanel::VideoLibraryPanel(VideoLibraryModel& library, TimelineHost& model, QWidget* parent)
    : LibraryPanel(
        library,
        Texts{
            tr("Rescan the videos folder"),
            tr("Open the videos folder in the File Manager"),
            QStringLiteral("film.stack"),
            [](const QString& folder) { return QStringLiteral("No recordings in ") + folder + QStringLiteral(" yet"); },
            [](int count) { return tr("%n videos", nullptr, count); },
        },
        parent),
      library_(library),
      model_(model)
{
    setObjectName(QStringLiteral("videoLibraryPanel"));
    connect(&model_, &TimelineHost::timelineChanged, this, &LibraryPanel::redraw);
    // Two text lines under the box, 9 and 8 points, each with a gap above it. The 8 has to match
    // the font given to size_ in the cell.
    const int rowHeight = LibraryCell::liftMargin + LibraryCell::boxHeight + LibraryCell::spacing
                          + QFontMetrics(sizedFont(font(), 9)).height() + LibraryCell::spacing
                          + QFontMetrics(sizedFont(font(), 8)).height();
    setUpGrid(rowHeight, [this](const MediaLibraryEntry& entry, QWidget* parent) -> LibraryCell* {
        return new VideoLibraryCell(library_, model_, entry, parent);
    });
}

VideoLibraryPanel::~VideoLibraryPanel() = default;

// Zero is spelled out; other sizes are counted in steps of 1000 with one decimal, so 1500000 bytes
// read "1.5 MB" in an English locale.
QString VideoLibraryPanel::sizeText(qint64 bytes)
{
    if (bytes == 0)
        //: File size of an empty recording in the library, spelled out.
        return tr("Zero bytes");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace vantrel

#include "moc_VideoLibraryPanel.cpp"
