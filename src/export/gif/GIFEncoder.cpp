#include "export/gif/GIFEncoder.h"

#include "export/gif/GIFFrameSchedule.h"
#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"
#include "platform/media/FrameRenderer.h"

#include <QLoggingCategory>

#include <gif_lib.h>
#include <libimagequant.h>
#include <libyuv/convert_from_argb.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <new>
#include <optional>
#include <vector>

Q_LOGGING_CATEGORY(lcExportGif, "app.vantrel.export.gif")

namespace vantrel::GIFEncoder {

namespace {

template <typename T, void (*Destroy)(T*)> struct Deleter {
    void operator()(T* object) const
    {
        if (object)
            Destroy(object);
    }
};
using LiqAttr = std::unique_ptr<liq_attr, Deleter<liq_attr, liq_attr_destroy>>;
using LiqHistogram = std::unique_ptr<liq_histogram, Deleter<liq_histogram, liq_histogram_destroy>>;
using LiqImage = std::unique_ptr<liq_image, Deleter<liq_image, liq_image_destroy>>;
using LiqResult = std::unique_ptr<liq_result, Deleter<liq_result, liq_result_destroy>>;

std::unexpected<Failure> conversionFailed(int status)
{
    return std::unexpected(Failure{ExportError::frameConversionFailed(status)});
}

// Reports the fraction done over both passes: at most once per 0.01, never 1 before the end.
class ProgressReport {
public:
    explicit ProgressReport(Progress callback) : callback_(std::move(callback)) {}

    void pass(double start, double share, int filled, int slotTotal)
    {
        const double fraction = start + share * static_cast<double>(filled) / std::max(slotTotal, 1);
        if (fraction - lastReported_ >= 0.01) {
            lastReported_ = fraction;
            if (callback_)
                callback_(std::min(fraction, 0.99));
        }
    }
    void done() const
    {
        if (callback_)
            callback_(1.0);
    }

private:
    Progress callback_;
    double lastReported_ = -1.0;
};

constexpr double firstPassShare = 0.2;

// The quantizer's speed (1 to 10): on screen recordings the slower settings (more refining of
// the palette, contrast maps) took up to twice the time for files within 1 % of the size and
// the same SSIM; from 8 on the time no longer falls, and 10 loses a little of the SSIM.
constexpr int quantizerSpeed = 8;

// A picture as tightly packed RGBA, the byte order libimagequant reads.
void toRgba(const PixelBuffer& picture, std::vector<uint8_t>& rgba)
{
    rgba.resize(static_cast<size_t>(picture.width()) * picture.height() * 4);
    // libyuv's "ARGB" is B, G, R, A in memory and its "ABGR" is R, G, B, A.
    libyuv::ARGBToABGR(picture.data(), picture.stride(), rgba.data(), picture.width() * 4, picture.width(),
                       picture.height());
}

// Reads the composition's frames in turn and hands on those the schedule picks, with the
// slotTotal each one fills. The cancel token is read before every frame.
class ScheduledFrames {
public:
    ScheduledFrames(media::FrameRenderer& renderer, GIFFrameSchedule& schedule, const CancelToken& token)
        : renderer_(renderer), schedule_(schedule), token_(token)
    {
    }

    // Calls `onFrame(picture, firstSlot, endSlot)` for each picked frame; returns how many
    // frames were picked, or the first failure (onFrame's own included).
    template <typename OnFrame> std::expected<int, Failure> run(OnFrame&& onFrame)
    {
        schedule_.nextIndex = 0;
        media::MediaTime next = media::MediaTime::zero();
        int picked = 0;
        while (!schedule_.isFilled()) {
            if (token_.isCancelled())
                return std::unexpected(Failure{Cancelled{}});
            // Frames that fill no slot are not composed: the renderer moves on to the first
            // frame at or after the next slot (decoding its way there).
            next = std::max(next, firstFrameFor(schedule_.frameTimes[static_cast<size_t>(schedule_.nextIndex)]));
            renderer_.seek(next);
            auto frame = renderer_.nextFrame();
            if (!frame) {
                if (token_.isCancelled())
                    return std::unexpected(Failure{Cancelled{}});
                return std::unexpected(Failure{frame.error()});
            }
            if (!*frame)
                break; // the composition ended before its last slot
            next = (*frame)->time + renderer_.frameDuration();
            const int due = schedule_.dueSlots((*frame)->time.seconds());
            if (due == 0)
                continue;
            const int first = schedule_.nextIndex;
            const int end = first + due;
            if ((*frame)->picture) {
                if (auto done = onFrame(*(*frame)->picture, first, end); !done)
                    return std::unexpected(done.error());
                ++picked;
            }
            schedule_.nextIndex = end;
        }
        return picked;
    }

private:
    // The time of the renderer's first frame (a whole number of frame durations) that the
    // slot at `slotTime` is due at.
    media::MediaTime firstFrameFor(double slotTime) const
    {
        const media::MediaTime step = renderer_.frameDuration();
        if (!step.isValid() || step.value <= 0)
            return media::MediaTime::zero();
        const double frames = std::ceil((slotTime - schedule_.tolerance) / step.seconds());
        if (!(frames > 0 && frames < 1e15))
            return media::MediaTime::zero();
        return media::MediaTime(static_cast<int64_t>(frames) * step.value, step.timescale);
    }

    media::FrameRenderer& renderer_;
    GIFFrameSchedule& schedule_;
    const CancelToken& token_;
};

// The GIF file being written through giflib, through the caller's descriptor.
class GifFile {
public:
    GifFile(QUrl url, int givenFd) : url_(std::move(url)), givenFd_(givenFd) {}
    ~GifFile()
    {
        if (gif_) {
            int error = 0;
            EGifCloseFile(gif_, &error);
        } else if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    std::expected<void, Failure> open()
    {
        // giflib closes the descriptor it writes through: it gets a duplicate.
        fd_ = ::fcntl(givenFd_, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0)
            return writeFailed();
        int error = 0;
        gif_ = EGifOpenFileHandle(fd_, &error);
        if (!gif_)
            return writeFailed();
        EGifSetGifVersion(gif_, true);
        return {};
    }

    std::expected<void, Failure> begin(QSize size, const liq_palette& palette, bool loopForever)
    {
        int tableSize = 2;
        while (tableSize < static_cast<int>(palette.count))
            tableSize *= 2;
        std::vector<GifColorType> colours(static_cast<size_t>(tableSize), GifColorType{0, 0, 0});
        for (unsigned i = 0; i < palette.count; ++i)
            colours[i] = GifColorType{palette.entries[i].r, palette.entries[i].g, palette.entries[i].b};
        ColorMapObject* table = GifMakeMapObject(tableSize, colours.data());
        if (!table)
            return conversionFailed(LIQ_OUT_OF_MEMORY);
        const int put = EGifPutScreenDesc(gif_, size.width(), size.height(), 8, 0, table);
        GifFreeMapObject(table);
        if (put != GIF_OK)
            return writeFailed();
        if (loopForever) {
            // The application extension that makes players repeat: loop count 0, no end.
            static const char application[] = "NETSCAPE2.0";
            static const unsigned char loop[] = {1, 0, 0};
            if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) != GIF_OK
                || EGifPutExtensionBlock(gif_, 11, application) != GIF_OK
                || EGifPutExtensionBlock(gif_, sizeof loop, loop) != GIF_OK || EGifPutExtensionTrailer(gif_) != GIF_OK)
                return writeFailed();
        }
        return {};
    }

    std::expected<void, Failure> putFrame(QRect rect, const uint8_t* indices, int delayCentiseconds,
                                          int transparentIndex)
    {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = std::clamp(delayCentiseconds, 0, 65535);
        control.TransparentColor = transparentIndex;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_OK
            || EGifPutImageDesc(gif_, rect.x(), rect.y(), rect.width(), rect.height(), false, nullptr) != GIF_OK)
            return writeFailed();
        for (int y = 0; y < rect.height(); ++y) {
            auto* row = const_cast<GifPixelType*>(indices + static_cast<ptrdiff_t>(y) * rect.width());
            if (EGifPutLine(gif_, row, rect.width()) != GIF_OK)
                return writeFailed();
        }
        return {};
    }

    std::expected<void, Failure> finish()
    {
        int error = 0;
        const int closed = EGifCloseFile(gif_, &error);
        gif_ = nullptr;
        fd_ = -1;
        if (closed != GIF_OK)
            return writeFailed();
        return {};
    }

private:
    std::unexpected<Failure> writeFailed() const
    {
        return std::unexpected(Failure{ExportError::cannotWriteFile(url_)});
    }

    QUrl url_;
    int givenFd_ = -1;
    int fd_ = -1;
    GifFileType* gif_ = nullptr;
};

// The smallest rectangle holding every pixel in which two same-sized RGBA pictures differ;
// empty when they are equal.
QRect changedRect(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, QSize size)
{
    int left = size.width(), right = -1, top = size.height(), bottom = -1;
    const size_t rowBytes = static_cast<size_t>(size.width()) * 4;
    for (int y = 0; y < size.height(); ++y) {
        const uint8_t* rowA = a.data() + y * rowBytes;
        const uint8_t* rowB = b.data() + y * rowBytes;
        if (std::memcmp(rowA, rowB, rowBytes) == 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        int x = 0;
        while (std::memcmp(rowA + x * 4, rowB + x * 4, 4) == 0)
            ++x;
        left = std::min(left, x);
        int last = size.width() - 1;
        while (std::memcmp(rowA + last * 4, rowB + last * 4, 4) == 0)
            --last;
        right = std::max(right, last);
    }
    if (bottom < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void copyRect(const std::vector<uint8_t>& from, QSize size, QRect rect, std::vector<uint8_t>& to)
{
    const size_t rowBytes = static_cast<size_t>(rect.width()) * 4;
    to.resize(rowBytes * rect.height());
    for (int y = 0; y < rect.height(); ++y)
        std::memcpy(to.data() + y * rowBytes,
                    from.data() + (static_cast<size_t>(rect.y() + y) * size.width() + rect.x()) * 4, rowBytes);
}

// What a picked frame changes against the frame before: the rectangle holding every changed
// pixel (the whole picture for the first frame, empty when nothing changed) and, row by row,
// the runs of changed pixels in it with their colours. Pixels of the rectangle outside the
// runs are as they were.
//
// `runs` holds, for each row of the rectangle, the row's count of runs, then for each run its
// first column (from the rectangle's left) and its length, each 16 bits, and its colours as
// R, G, B.
struct FrameChange {
    QRect rect;
    std::vector<uint8_t> runs;
    int firstSlot = 0;
    int endSlot = 0;

    // Calls `visit(row, column, length, rgb)` for each run, rows and columns from the
    // rectangle's top left.
    template <typename Visit> void forEachRun(Visit&& visit) const
    {
        const uint8_t* at = runs.data();
        for (int y = 0; y < rect.height(); ++y) {
            const int count = read16(at);
            for (int i = 0; i < count; ++i) {
                const int x = read16(at);
                const int length = read16(at);
                visit(y, x, length, at);
                at += static_cast<ptrdiff_t>(length) * 3;
            }
        }
    }

    static void write16(std::vector<uint8_t>& to, int value)
    {
        to.push_back(static_cast<uint8_t>(value));
        to.push_back(static_cast<uint8_t>(value >> 8));
    }
    static int read16(const uint8_t*& at)
    {
        const int value = at[0] | at[1] << 8;
        at += 2;
        return value;
    }
};

// Finds each frame's change against the frame before it.
class ChangeFinder {
public:
    explicit ChangeFinder(QSize size) : size_(size) {}

    // The change `picture` makes; the changed rectangle's pixels as tightly packed RGBA into
    // `crop` when it is given.
    void next(const PixelBuffer& picture, FrameChange& change, std::vector<uint8_t>* crop)
    {
        toRgba(picture, current_);
        const bool first = previous_.empty();
        change.rect = first ? QRect(QPoint(0, 0), size_) : changedRect(current_, previous_, size_);
        change.runs.clear();
        if (crop)
            copyRect(current_, size_, change.rect, *crop);
        const QRect rect = change.rect;
        for (int y = 0; y < rect.height(); ++y) {
            const size_t rowStart = (static_cast<size_t>(rect.y() + y) * size_.width() + rect.x()) * 4;
            const uint8_t* now = current_.data() + rowStart;
            const uint8_t* before = first ? nullptr : previous_.data() + rowStart;
            const size_t countAt = change.runs.size();
            FrameChange::write16(change.runs, 0);
            int count = 0;
            for (int x = 0; x < rect.width();) {
                const auto same = [&](int column) {
                    return before && std::memcmp(now + column * 4, before + column * 4, 4) == 0;
                };
                if (same(x)) {
                    ++x;
                    continue;
                }
                int end = x + 1;
                while (end < rect.width() && !same(end))
                    ++end;
                FrameChange::write16(change.runs, x);
                FrameChange::write16(change.runs, end - x);
                for (int column = x; column < end; ++column)
                    change.runs.insert(change.runs.end(), now + column * 4, now + column * 4 + 3);
                ++count;
                x = end;
            }
            change.runs[countAt] = static_cast<uint8_t>(count);
            change.runs[countAt + 1] = static_cast<uint8_t>(count >> 8);
        }
        std::swap(current_, previous_);
    }

private:
    QSize size_;
    std::vector<uint8_t> current_;
    std::vector<uint8_t> previous_;
};

// The first pass's changes, kept for the second pass while together they fit in the budget;
// past it they are all let go, and the second pass renders the frames again.
class ChangeStore {
public:
    explicit ChangeStore(size_t budgetBytes) : budget_(budgetBytes) {}

    void keep(FrameChange change)
    {
        if (overflowed_)
            return;
        change.runs.shrink_to_fit();
        bytes_ += change.runs.size() + sizeof(FrameChange);
        if (bytes_ > budget_) {
            overflowed_ = true;
            changes_ = {};
            return;
        }
        changes_.push_back(std::move(change));
    }
    bool isComplete() const { return !overflowed_; }
    std::vector<FrameChange>& changes() { return changes_; }

private:
    size_t budget_;
    size_t bytes_ = 0;
    bool overflowed_ = false;
    std::vector<FrameChange> changes_;
};

// Only still pixels are patterned: a pixel that changes in more than one frame in stillShare
// (moving pictures, scrolling) would take a new pattern each time it changes, noise that LZW
// cannot shorten and that lowers the likeness to the frames more than the bands it removes.
constexpr int stillShare = 8;

// Each colour's weight in the palette: how long it is shown, in slots, summed over the
// picture's pixels. A pixel counts from the slot its colour appears at to the slot it changes
// at (or the end), so that what stays on screen (a backdrop, a window) weighs as much as the
// time it is seen, rather than once, and what flickers by no more than it is seen.
class ShownColours {
public:
    explicit ShownColours(QSize size) : size_(size) {}

    // False when the table of weights could not be had.
    bool isAllocated() const { return counts_ != nullptr; }

    void add(const FrameChange& change)
    {
        const bool first = since_.empty();
        if (first) {
            since_.assign(static_cast<size_t>(size_.width()) * size_.height(), 0);
            picture_.assign(since_.size() * 3, 0);
            changes_.assign(since_.size(), 0);
        }
        ++frames_;
        change.forEachRun([&](int y, int x, int length, const uint8_t* rgb) {
            const size_t at = static_cast<size_t>(change.rect.y() + y) * size_.width() + change.rect.x() + x;
            for (size_t i = at; i < at + static_cast<size_t>(length); ++i, rgb += 3) {
                if (!first) {
                    count(picture_.data() + i * 3, change.firstSlot - since_[i]);
                    changes_[i] = static_cast<uint16_t>(std::min(changes_[i] + 1, 65535));
                }
                std::copy_n(rgb, 3, picture_.data() + i * 3);
                since_[i] = change.firstSlot;
            }
        });
    }

    // Whether each pixel is still: it changes in at most one frame in stillShare after the first.
    std::vector<uint8_t> stillPixels() const
    {
        std::vector<uint8_t> still(changes_.size());
        const int most = std::max(1, frames_ / stillShare);
        for (size_t i = 0; i < changes_.size(); ++i)
            still[i] = changes_[i] <= most;
        return still;
    }

    // Adds every colour with its weight, the picture's last colours shown up to `endSlot`.
    std::expected<void, Failure> addTo(liq_histogram* histogram, const liq_attr* attr, int endSlot)
    {
        for (size_t i = 0; i < since_.size(); ++i)
            count(picture_.data() + i * 3, endSlot - since_[i]);
        std::vector<liq_histogram_entry> entries;
        entries.reserve(touched_.size());
        for (const uint32_t key : touched_)
            entries.push_back({liq_color{static_cast<unsigned char>(key >> 16), static_cast<unsigned char>(key >> 8),
                                         static_cast<unsigned char>(key), 255},
                               counts_[key]});
        if (entries.empty())
            return {};
        if (const liq_error error = liq_histogram_add_colors(histogram, attr, entries.data(),
                                                             static_cast<int>(entries.size()), 0);
            error != LIQ_OK)
            return conversionFailed(error);
        return {};
    }

private:
    void count(const uint8_t* rgb, int slotCount)
    {
        if (slotCount <= 0)
            return;
        const uint32_t key = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
        uint32_t& weight = counts_[key];
        if (weight == 0)
            touched_.push_back(key);
        weight = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{weight} + static_cast<uint64_t>(slotCount),
                                                          std::numeric_limits<uint32_t>::max()));
    }

    QSize size_;
    std::vector<int> since_;        // the slot each pixel's colour appeared at
    std::vector<uint8_t> picture_;  // the frame as it is after the changes so far, RGB
    std::vector<uint16_t> changes_; // how many frames after the first changed each pixel
    int frames_ = 0;
    // Each colour's weight so far, over all 2^24 colours: its pages are zero until touched.
    std::unique_ptr<uint32_t[], decltype(&std::free)> counts_{
        static_cast<uint32_t*>(std::calloc(size_t{1} << 24, sizeof(uint32_t))), &std::free};
    std::vector<uint32_t> touched_;
};

// The palette entry of each opaque colour met so far. The quantizer maps every colour once,
// the first time it is met; later frames look it up. The table spans all 2^24 colours and
// only its pages that colours fall in are ever touched.
class ColourEntries {
public:
    ColourEntries() : entries_(std::make_unique_for_overwrite<uint8_t[]>(size_t{1} << 24)), known_(size_t{1} << 18, 0)
    {
    }

    static uint32_t keyOf(const uint8_t* rgb) { return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]; }

    // Finds the entries of the colours of the change's runs not met before.
    std::expected<void, Failure> learn(liq_attr* attr, liq_result* result, const FrameChange& change)
    {
        fresh_.clear();
        change.forEachRun([&](int, int, int length, const uint8_t* rgb) {
            for (int i = 0; i < length; ++i, rgb += 3) {
                const uint32_t key = keyOf(rgb);
                uint64_t& word = known_[key >> 6];
                const uint64_t bit = uint64_t{1} << (key & 63);
                if (!(word & bit)) {
                    word |= bit;
                    fresh_.push_back(key);
                }
            }
        });
        if (fresh_.empty())
            return {};
        // The new colours as one picture, rows of up to 1024 (the last row padded with its
        // last colour), mapped without error diffusion: each pixel on its own.
        const auto count = static_cast<int>(fresh_.size());
        const int width = std::min(count, 1024);
        const int height = (count + width - 1) / width;
        picture_.resize(static_cast<size_t>(width) * height * 4);
        for (int i = 0; i < width * height; ++i) {
            const uint32_t key = fresh_[static_cast<size_t>(std::min(i, count - 1))];
            picture_[4 * static_cast<size_t>(i)] = static_cast<uint8_t>(key >> 16);
            picture_[4 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(key >> 8);
            picture_[4 * static_cast<size_t>(i) + 2] = static_cast<uint8_t>(key);
            picture_[4 * static_cast<size_t>(i) + 3] = 255;
        }
        LiqImage image(liq_image_create_rgba(attr, picture_.data(), width, height, 0));
        if (!image)
            return conversionFailed(LIQ_OK);
        found_.resize(picture_.size() / 4);
        if (const liq_error error = liq_write_remapped_image(result, image.get(), found_.data(), found_.size());
            error != LIQ_OK)
            return conversionFailed(error);
        for (int i = 0; i < count; ++i)
            entries_[fresh_[static_cast<size_t>(i)]] = found_[static_cast<size_t>(i)];
        return {};
    }

    uint8_t entryOf(const uint8_t* rgb) const { return entries_[keyOf(rgb)]; }

private:
    std::unique_ptr<uint8_t[]> entries_;
    std::vector<uint64_t> known_;
    std::vector<uint32_t> fresh_;
    std::vector<uint8_t> picture_;
    std::vector<uint8_t> found_;
};

int distance(const uint8_t* a, const uint8_t* b)
{
    const int r = a[0] - b[0], g = a[1] - b[1], bl = a[2] - b[2];
    return r * r + g * g + bl * bl;
}

// Gradients, dithered where the palette is too coarse for them. A still pixel (see
// stillShare) whose four neighbours are each within `smoothStep` levels of it on every
// channel lies in a smooth area (a backdrop's gradient, a shadow's falloff): text, edges and
// lines never pass. There, a colour that lies at least `ditherFrom` (squared distance) from
// its nearest entry is drawn as a fixed 8 × 8 ordered pattern of nearby entries whose mean is
// the colour; the pattern is tied to the picture's coordinates, so a pixel that does not
// change keeps its entry. Every other pixel takes its nearest entry, as each colour always
// does outside smooth areas. A pattern costs bytes and some likeness (SSIM counts its
// contrast against the smooth source) where a band costs little of either: the palette
// weighted by screen time keeps the steps between entries in a still gradient small, and the
// pattern only smooths what is left.
constexpr int smoothStep = 2;
constexpr int ditherFrom = 4;
// The farthest entry a colour is mixed from (squared distance): beyond it the pattern would
// show as noise rather than as the colour between.
constexpr int farthestMix = 48 * 48;
// The entries in a colour's pattern; the thresholds are shared out among them evenly.
constexpr int planSize = 64;

// The ordered-dither thresholds, 0…63, each met once in every 8 × 8 block.
constexpr std::array<std::array<uint8_t, 8>, 8> bayer = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// Maps each frame's change onto the clip's palette, as drawn over what the viewer already sees.
// Every colour takes its own nearest entry, but in smooth areas (see above); a pixel that the
// viewer already sees as well (the same entry, or one at least as near, outside smooth areas)
// is left transparent, so that unchanged stretches run on in one index.
class FrameMapper {
public:
    FrameMapper(liq_attr* attr, liq_result* result, QSize size)
        : attr_(attr),
          result_(result),
          size_(size),
          palette_(*liq_get_palette(result)),
          planAt_(std::make_unique_for_overwrite<uint32_t[]>(size_t{1} << 24)),
          planKnown_(size_t{1} << 18, 0)
    {
        for (unsigned i = 0; i < palette_.count; ++i) {
            const liq_color colour = palette_.entries[i];
            colours_[i] = {colour.r, colour.g, colour.b};
            if (colour.a == 0 && transparentIndex_ == NO_TRANSPARENT_COLOR)
                transparentIndex_ = static_cast<int>(i);
        }
    }

    const liq_palette& palette() const { return palette_; }

    // Which pixels may be patterned (ShownColours::stillPixels); none until set.
    void setStill(std::vector<uint8_t> still) { still_ = std::move(still); }

    std::expected<void, Failure> put(const FrameChange& change, int delay, GifFile& file)
    {
        const QRect rect = change.rect;
        const bool first = shown_.empty();
        if (rect.isEmpty()) {
            // Nothing changed: one transparent pixel holds the frame's delay.
            const auto index = static_cast<uint8_t>(std::max(transparentIndex_, 0));
            return file.putFrame(QRect(0, 0, 1, 1), &index, delay, transparentIndex_);
        }
        if (auto learnt = entries_.learn(attr_, result_, change); !learnt)
            return learnt;

        if (first) {
            shown_.assign(static_cast<size_t>(size_.width()) * size_.height(), 0);
            picture_.assign(shown_.size() * 3, 0);
        }
        // The picture as it now is, for the neighbours of each changed pixel.
        change.forEachRun([&](int y, int x, int length, const uint8_t* rgb) {
            std::copy_n(rgb, static_cast<size_t>(length) * 3, pixelAt(rect.x() + x, rect.y() + y));
        });
        // Pixels outside the runs look as they did. Without a clear entry (a full palette of
        // opaque colours) they are written again as the viewer sees them.
        const bool clearable = !first && transparentIndex_ != NO_TRANSPARENT_COLOR;
        indices_.resize(static_cast<size_t>(rect.width()) * rect.height());
        for (int y = 0; y < rect.height(); ++y) {
            uint8_t* row = indices_.data() + static_cast<size_t>(y) * rect.width();
            if (clearable)
                std::fill_n(row, rect.width(), static_cast<uint8_t>(transparentIndex_));
            else
                std::copy_n(shown_.data() + static_cast<size_t>(rect.y() + y) * size_.width() + rect.x(), rect.width(),
                            row);
        }
        change.forEachRun([&](int y, int x, int length, const uint8_t* rgb) {
            uint8_t* index = indices_.data() + static_cast<size_t>(y) * rect.width() + x;
            uint8_t* shown = shown_.data() + static_cast<size_t>(rect.y() + y) * size_.width() + rect.x() + x;
            const int py = rect.y() + y;
            for (int i = 0; i < length; ++i, rgb += 3, ++index, ++shown) {
                const int px = rect.x() + x + i;
                uint8_t entry = entries_.entryOf(rgb);
                bool dithered = false;
                if (!still_.empty() && still_[static_cast<size_t>(py) * size_.width() + px] && isSmooth(px, py)) {
                    if (const uint8_t* plan = planOf(rgb, entry)) {
                        dithered = true;
                        entry = plan[bayer[static_cast<size_t>(py & 7)][static_cast<size_t>(px & 7)] * planSize / 64];
                    }
                }
                if (clearable
                    && (entry == *shown
                        || (!dithered
                            && distance(colours_[*shown].data(), rgb) <= distance(colours_[entry].data(), rgb))))
                    continue; // the viewer sees it as well already
                *index = entry;
                *shown = entry;
            }
        });
        // The first frame covers the whole picture and is opaque: it has no transparent colour.
        return file.putFrame(rect, indices_.data(), delay, first ? NO_TRANSPARENT_COLOR : transparentIndex_);
    }

private:
    uint8_t* pixelAt(int x, int y) { return picture_.data() + (static_cast<size_t>(y) * size_.width() + x) * 3; }

    // Whether each of the pixel's four neighbours (those inside the picture) is within
    // smoothStep levels of it on every channel.
    bool isSmooth(int x, int y)
    {
        const uint8_t* at = pixelAt(x, y);
        const auto near = [at](const uint8_t* other) {
            return std::abs(at[0] - other[0]) <= smoothStep && std::abs(at[1] - other[1]) <= smoothStep
                   && std::abs(at[2] - other[2]) <= smoothStep;
        };
        const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(size_.width()) * 3;
        return (x == 0 || near(at - 3)) && (x + 1 == size_.width() || near(at + 3)) && (y == 0 || near(at - rowBytes))
               && (y + 1 == size_.height() || near(at + rowBytes));
    }

    // The colour's pattern in a smooth area: planSize entries, darkest first, whose mean is
    // nearest the colour, each drawn at the pixels of its share of the thresholds; null where
    // the nearest entry alone stands for the colour. Found once per colour.
    const uint8_t* planOf(const uint8_t* rgb, uint8_t nearest)
    {
        const uint32_t key = ColourEntries::keyOf(rgb);
        uint64_t& word = planKnown_[key >> 6];
        const uint64_t bit = uint64_t{1} << (key & 63);
        if (word & bit) {
            const uint32_t at = planAt_[key];
            return at == 0 ? nullptr : plans_.data() + static_cast<size_t>(at - 1) * planSize;
        }
        word |= bit;
        planAt_[key] = 0;
        if (distance(colours_[nearest].data(), rgb) < ditherFrom)
            return nullptr;
        // The entries near enough to be mixed in.
        candidates_.clear();
        for (unsigned i = 0; i < palette_.count; ++i)
            if (static_cast<int>(i) != transparentIndex_ && distance(colours_[i].data(), rgb) <= farthestMix)
                candidates_.push_back(static_cast<uint8_t>(i));
        // Each step adds the entry that brings the mean of those so far nearest the colour.
        std::array<uint8_t, planSize> plan{};
        int sum[3] = {0, 0, 0};
        for (int n = 1; n <= planSize; ++n) {
            int best = std::numeric_limits<int>::max();
            uint8_t chosen = nearest;
            for (const uint8_t candidate : candidates_) {
                const uint8_t* colour = colours_[candidate].data();
                int error = 0;
                for (int c = 0; c < 3; ++c) {
                    const int off = sum[c] + colour[c] - n * rgb[c];
                    error += off * off;
                }
                if (error < best) {
                    best = error;
                    chosen = candidate;
                }
            }
            plan[static_cast<size_t>(n - 1)] = chosen;
            for (int c = 0; c < 3; ++c)
                sum[c] += colours_[chosen][static_cast<size_t>(c)];
        }
        if (std::ranges::all_of(plan, [&](uint8_t entry) { return entry == plan[0]; }))
            return nullptr;
        const auto luma = [&](uint8_t entry) {
            const auto& colour = colours_[entry];
            return 299 * colour[0] + 587 * colour[1] + 114 * colour[2];
        };
        std::ranges::stable_sort(plan, {}, luma);
        plans_.insert(plans_.end(), plan.begin(), plan.end());
        planAt_[key] = static_cast<uint32_t>(plans_.size() / planSize);
        return plans_.data() + plans_.size() - planSize;
    }

    liq_attr* attr_;
    liq_result* result_;
    QSize size_;
    liq_palette palette_;
    std::array<std::array<uint8_t, 3>, 256> colours_{}; // the palette's colours, RGB
    int transparentIndex_ = NO_TRANSPARENT_COLOR;
    ColourEntries entries_;
    std::vector<uint8_t> shown_;   // the entry the viewer sees at each pixel after the frames so far
    std::vector<uint8_t> picture_; // the frame as it is after the changes so far, RGB
    std::vector<uint8_t> still_;   // per pixel: whether it may be patterned
    std::vector<uint8_t> indices_;
    // Each colour's pattern (see planOf), found when first met in a smooth area: one more than
    // its place in plans_, 0 for none, over all 2^24 colours.
    std::unique_ptr<uint32_t[]> planAt_;
    std::vector<uint64_t> planKnown_;
    std::vector<uint8_t> plans_;
    std::vector<uint8_t> candidates_;
};

std::expected<void, Failure> encodeSync(const Request& request, const CancelToken& token, std::stop_token stop,
                                        const Progress& progress)
{
    if (!request.asset || request.asset->tracks(media::TrackKind::video).empty())
        return std::unexpected(Failure{ExportError::noVideoTrack()});
    if (!request.videoComposition)
        return std::unexpected(Failure{ExportError::cannotReadSource()});
    GIFFrameSchedule schedule(request.duration, request.fps);
    if (schedule.isEmpty())
        return std::unexpected(Failure{ExportError::emptyTimeline()});
    if (request.outputFd < 0)
        return std::unexpected(Failure{ExportError::cannotWriteFile(request.outputURL)});

    auto renderer = media::FrameRenderer::create(request.asset, request.videoComposition, stop);
    if (!renderer) {
        if (token.isCancelled())
            return std::unexpected(Failure{Cancelled{}});
        return std::unexpected(Failure{renderer.error()});
    }
    const QSize size = (*renderer)->renderSize();
    if (size.isEmpty() || size.width() > 65535 || size.height() > 65535)
        return std::unexpected(Failure{ExportError::cannotReadSource()});

    GifFile file(request.outputURL, request.outputFd);
    if (auto opened = file.open(); !opened)
        return opened;

    ProgressReport report(progress);
    ScheduledFrames frames(**renderer, schedule, token);
    const int slotTotal = schedule.slotCount();

    // First pass: the colours shown, each weighted by its screen time, into one histogram;
    // which pixels stay still; and the changes kept for the second pass.
    LiqAttr attr(liq_attr_create());
    LiqHistogram histogram(attr ? liq_histogram_create(attr.get()) : nullptr);
    if (!histogram)
        return conversionFailed(LIQ_OUT_OF_MEMORY);
    if (const liq_error error = liq_set_speed(attr.get(), quantizerSpeed); error != LIQ_OK)
        return conversionFailed(error);
    if (const liq_error error = liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 0}, 0);
        error != LIQ_OK)
        return conversionFailed(error);
    ChangeStore store(request.keptChangesBudget);
    std::vector<uint8_t> still;
    {
        ChangeFinder finder(size);
        ShownColours shown(size);
        if (!shown.isAllocated())
            return conversionFailed(LIQ_OUT_OF_MEMORY);
        auto gathered = frames.run([&](const PixelBuffer& picture, int first, int end) -> std::expected<void, Failure> {
            FrameChange change;
            change.firstSlot = first;
            change.endSlot = end;
            finder.next(picture, change, nullptr);
            shown.add(change);
            store.keep(std::move(change));
            report.pass(0, firstPassShare, end, slotTotal);
            return {};
        });
        if (!gathered)
            return std::unexpected(gathered.error());
        if (*gathered == 0)
            return std::unexpected(Failure{ExportError::gifNoFrames()});
        if (auto added = shown.addTo(histogram.get(), attr.get(), slotTotal); !added)
            return added;
        still = shown.stillPixels();
    }

    liq_result* quantized = nullptr;
    if (const liq_error error = liq_histogram_quantize(histogram.get(), attr.get(), &quantized); error != LIQ_OK)
        return conversionFailed(error);
    LiqResult result(quantized);
    histogram.reset();
    // No error diffusion: the quantizer maps each colour to its nearest entry (the mapper
    // patterns smooth areas itself). On screen recordings diffusion's noise in flat areas and
    // gradients doubled the file (LZW finds no runs in it) and lowered the SSIM against the
    // frames; on camera-like motion it cost half again the bytes, also at a lower SSIM.
    if (const liq_error error = liq_set_dithering_level(result.get(), 0.0f); error != LIQ_OK)
        return conversionFailed(error);

    // Second pass: the same changes mapped onto the palette and written, from the store or
    // rendered again.
    FrameMapper mapper(attr.get(), result.get(), size);
    mapper.setStill(std::move(still));
    if (auto begun = file.begin(size, mapper.palette(), request.loopForever); !begun)
        return begun;
    const int fps = schedule.fps();
    const auto put = [&](const FrameChange& change) -> std::expected<void, Failure> {
        const auto delay = static_cast<int>(GIFFrameSchedule::centiseconds(change.firstSlot, change.endSlot, fps));
        if (auto put = mapper.put(change, delay, file); !put)
            return put;
        report.pass(firstPassShare, 1.0 - firstPassShare, change.endSlot, slotTotal);
        return {};
    };
    int written = 0;
    if (store.isComplete()) {
        for (FrameChange& change : store.changes()) {
            if (token.isCancelled())
                return std::unexpected(Failure{Cancelled{}});
            if (auto done = put(change); !done)
                return done;
            change.runs = {};
            ++written;
        }
    } else {
        qCDebug(lcExportGif, "GIF: the kept changes passed %zu bytes; rendering the frames again",
                request.keptChangesBudget);
        ChangeFinder finder(size);
        FrameChange change;
        auto rendered = frames.run([&](const PixelBuffer& picture, int first, int end) -> std::expected<void, Failure> {
            change.firstSlot = first;
            change.endSlot = end;
            finder.next(picture, change, nullptr);
            return put(change);
        });
        if (!rendered)
            return std::unexpected(rendered.error());
        written = *rendered;
    }
    if (written == 0)
        return std::unexpected(Failure{ExportError::gifNoFrames()});
    if (auto finished = file.finish(); !finished)
        return finished;

    qCInfo(lcExportGif, "GIF xong: %ld khung, %ld fps → %s", static_cast<long>(written), static_cast<long>(request.fps),
           qUtf8Printable(request.outputURL.fileName()));
    report.done();
    return {};
}

} // namespace

std::expected<void, Failure> encode(const Request& request, Progress progress, std::stop_token stop)
{
    auto token = std::make_shared<CancelToken>();
    std::stop_source readerStop;
    const std::stop_callback onCancel(stop, [token, readerStop]() mutable {
        token->cancel();
        readerStop.request_stop();
    });
    // The encoder's one thread, which the application owns: encodes run one at a time, in the
    // order they were asked for, while the caller (the export's thread) waits.
    auto outcome = std::make_shared<std::promise<std::expected<void, Failure>>>();
    auto result = outcome->get_future();
    BackgroundPool::application(ThreadNames::gif, 1)
        .run([outcome, token, readerStop, &request, &progress](std::stop_token quit) mutable {
            // The application quitting stops the encode like a cancel.
            const std::stop_callback onQuit(quit, [&] {
                token->cancel();
                readerStop.request_stop();
            });
            try {
                outcome->set_value(encodeSync(request, *token, readerStop.get_token(), progress));
            } catch (const std::bad_alloc&) {
                // The colour tables and kept changes are large: without the memory the export
                // fails as the quantizer's own allocations do, with a message, not an exception.
                outcome->set_value(conversionFailed(LIQ_OUT_OF_MEMORY));
            } catch (...) {
                outcome->set_exception(std::current_exception());
            }
        });
    try {
        return result.get();
    } catch (const std::future_error&) {
        // The application quit before the encode began: the pool dropped it unstarted.
        return std::unexpected(Failure{Cancelled{}});
    }
}

} // namespace vantrel::GIFEncoder
