#include "screenshots/PngEncoder.h"

#include "core/BackgroundWork.h"
#include "core/ThreadNames.h"
#include "platform/CpuFeatures.h"

#include <QColorSpace>
#include <QSysInfo>
#include <QSize>
#include <QThread>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <latch>
#include <mutex>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#define VANTREL_PNG_SSE2 1
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace vantrel::PngEncoder {
namespace {

// zlib level 2: close to the default level's size on screen content, several times faster.
constexpr int deflateLevel = 2;
// Below this many rows a strip is not worth a thread of its own.
constexpr int minRowsPerStrip = 64;
constexpr int maxStrips = 16;
constexpr int stripsPerThread = 4;
// Rows are filtered and deflated in groups of this many; the choice between deflating and
// storing is made per group.
constexpr int rowsPerGroup = 16;
// A group whose deflated size is at least this share of its filtered bytes (in per mille)
// is as good as incompressible (noise, a photo's grain): the groups after it are stored as
// they are, which costs a copy instead of a search for matches that are not there.
constexpr int incompressiblePerMille = 970;
// While storing, every this many groups one is deflated again, so that compressible rows
// further down (a window below a photo) are deflated once more; and so is every group whose
// filtered bytes are on average smaller than this (noise averages 64), the sign of rows with
// structure.
constexpr int storedGroupsBetweenTries = 8;
// A group to be deflated is tried on its first row (at least this many bytes) first.
constexpr qsizetype minProbeBytes = 8192;
constexpr quint64 structuredMeanResidual = 24;
// Room around a packed row: the filters read up to one pixel before the row (zeros) and the
// vector loops never read past the padding.
constexpr int rowPadding = 16;

void putU32(unsigned char* out, quint32 value)
{
    qToBigEndian(value, out);
}

void putU32(QByteArray& out, quint32 value)
{
    unsigned char bytes[4];
    putU32(bytes, value);
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

void appendChunk(QByteArray& out, const char type[4], const QByteArray& data)
{
    putU32(out, static_cast<quint32>(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data);
    const auto* begin = reinterpret_cast<const Bytef*>(out.constData() + start);
    putU32(out, static_cast<quint32>(::crc32(0, begin, static_cast<uInt>(out.size() - start))));
}

struct DeflateEnd {
    void operator()(z_stream* stream) const
    {
        ::deflateEnd(stream);
        delete stream;
    }
};
using Deflater = std::unique_ptr<z_stream, DeflateEnd>;

Deflater makeDeflater()
{
    auto* stream = new z_stream{};
    // Raw deflate: the strips share one zlib header and trailer, written around them.
    if (::deflateInit2(stream, deflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete stream;
        return nullptr;
    }
    return Deflater(stream);
}

// How the rows of the image are turned into PNG's byte order.
enum class Packing {
    bgrxToRgb,  // RGB32 in memory on a little-endian machine: B, G, R, unused
    bgraToRgba, // ARGB32 in memory on a little-endian machine: B, G, R, A
    copy,       // already RGB888 or RGBA8888
};

#if defined(VANTREL_PNG_SSE2)
// Four pixels at a time with a byte shuffle: 16 bytes stored for every 12 (RGB) or 16 (RGBA)
// made, so up to 4 bytes past the row are written; the rows' padding takes them. Returns
// the pixels done.
__attribute__((target("ssse3"))) int packRowSsse3(const uchar* source, uchar* out, int width, Packing packing)
{
    const bool rgb = packing == Packing::bgrxToRgb;
    const __m128i order = rgb ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                              : _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const int step = rgb ? 12 : 16;
    int x = 0;
    for (; x + 4 <= width; x += 4, source += 16, out += step) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(pixels, order));
    }
    return x;
}

#endif

#if defined(VANTREL_PNG_SSE2)
// zlib's Adler-32, 32 bytes at a time: s1 sums the bytes, s2 the running s1 after each byte,
// so a block adds 32 × the s1 before it plus its bytes weighted 32 down to 1. Reduced modulo
// 65521 at least every 5536 bytes, as zlib does, before the sums could overflow.
__attribute__((target("ssse3"))) uLong adler32Ssse3(uLong adler, const uchar* data, size_t length)
{
    constexpr uint32_t base = 65521;
    constexpr size_t block = 32;
    constexpr size_t blocksPerReduction = 5552 / block;
    uint32_t s1 = adler & 0xffff;
    uint32_t s2 = (adler >> 16) & 0xffff;
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i weightsHigh = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i weightsLow = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    size_t blocks = length / block;
    length -= blocks * block;
    while (blocks > 0) {
        const size_t n = std::min(blocks, blocksPerReduction);
        blocks -= n;
        __m128i earlier = _mm_set_epi32(0, 0, 0, static_cast<int>(s1 * n)); // s1 before each block
        __m128i sum1 = zero;
        __m128i sum2 = _mm_set_epi32(0, 0, 0, static_cast<int>(s2));
        for (size_t i = 0; i < n; ++i, data += block) {
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
            const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16));
            earlier = _mm_add_epi32(earlier, sum1);
            sum1 = _mm_add_epi32(sum1, _mm_sad_epu8(first, zero));
            sum1 = _mm_add_epi32(sum1, _mm_sad_epu8(second, zero));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(first, weightsHigh), ones));
            sum2 = _mm_add_epi32(sum2, _mm_madd_epi16(_mm_maddubs_epi16(second, weightsLow), ones));
        }
        sum2 = _mm_add_epi32(sum2, _mm_slli_epi32(earlier, 5));
        sum1 = _mm_add_epi32(sum1, _mm_shuffle_epi32(sum1, _MM_SHUFFLE(2, 3, 0, 1)));
        sum1 = _mm_add_epi32(sum1, _mm_shuffle_epi32(sum1, _MM_SHUFFLE(1, 0, 3, 2)));
        sum2 = _mm_add_epi32(sum2, _mm_shuffle_epi32(sum2, _MM_SHUFFLE(2, 3, 0, 1)));
        sum2 = _mm_add_epi32(sum2, _mm_shuffle_epi32(sum2, _MM_SHUFFLE(1, 0, 3, 2)));
        s1 = (s1 + static_cast<uint32_t>(_mm_cvtsi128_si32(sum1))) % base;
        s2 = static_cast<uint32_t>(_mm_cvtsi128_si32(sum2)) % base;
    }
    for (; length > 0; --length) {
        s1 += *data++;
        s2 += s1;
    }
    return uLong((s2 % base) << 16 | (s1 % base));
}
#endif

// zlib's Adler-32 of `length` bytes, continued from `adler`.
uLong adler32Of(uLong adler, const uchar* data, size_t length)
{
#if defined(VANTREL_PNG_SSE2)
    if (cpuFeatures().ssse3)
        return adler32Ssse3(adler, data, length);
#endif
    return ::adler32_z(adler, data, length);
}

// Puts a row in PNG's byte order. Writes up to 4 bytes past the row (see packRowSsse3).
void packRow(const uchar* source, uchar* out, int width, Packing packing)
{
    int done = 0;
#if defined(VANTREL_PNG_SSE2)
    if (packing != Packing::copy && cpuFeatures().ssse3)
        done = packRowSsse3(source, out, width, packing);
#endif
    source += 4 * done;
    switch (packing) {
    case Packing::bgrxToRgb:
        out += 3 * done;
        for (int x = done; x < width; ++x, source += 4, out += 3) {
            out[0] = source[2];
            out[1] = source[1];
            out[2] = source[0];
        }
        break;
    case Packing::bgraToRgba:
        out += 4 * done;
        for (int x = done; x < width; ++x, source += 4, out += 4) {
            out[0] = source[2];
            out[1] = source[1];
            out[2] = source[0];
            out[3] = source[3];
        }
        break;
    case Packing::copy:
        break; // the caller reads the image's own rows
    }
}

// Filters `row` into `out` (filter byte, then the row): Sub or Up, whichever gives the
// smaller sum of absolute values, the usual PNG heuristic. `row[-bpp .. -1]` reads as zeros;
// `above` is none for the image's first row. `spare` holds as many bytes as `out`. Returns
// the chosen filter's sum.
quint64 filterRow(const uchar* row, const uchar* above, qsizetype length, int bpp, uchar* out, uchar* spare)
{
    uchar* sub = out + 1;
    uchar* up = spare + 1;
    quint64 subSum = 0;
    quint64 upSum = 0;
    qsizetype i = 0;
#if defined(VANTREL_PNG_SSE2)
    const __m128i zero = _mm_setzero_si128();
    __m128i subAcc = zero;
    __m128i upAcc = zero;
    const uchar* aboveOrZero = above ? above : row; // without a row above, Up is not chosen
    for (; i + 16 <= length; i += 16) {
        const __m128i current = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
        const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aboveOrZero + i));
        const __m128i s = _mm_sub_epi8(current, left);
        const __m128i u = _mm_sub_epi8(current, upper);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sub + i), s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(up + i), u);
        // |x| of a byte read as signed is min(x, -x) read as unsigned; the sums add them up.
        subAcc = _mm_add_epi64(subAcc, _mm_sad_epu8(_mm_min_epu8(s, _mm_sub_epi8(zero, s)), zero));
        upAcc = _mm_add_epi64(upAcc, _mm_sad_epu8(_mm_min_epu8(u, _mm_sub_epi8(zero, u)), zero));
    }
    subSum = static_cast<quint64>(_mm_cvtsi128_si64(subAcc))
             + static_cast<quint64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(subAcc, subAcc)));
    upSum = static_cast<quint64>(_mm_cvtsi128_si64(upAcc))
            + static_cast<quint64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(upAcc, upAcc)));
#endif
    for (; i < length; ++i) {
        const uchar s = static_cast<uchar>(row[i] - row[i - bpp]);
        const uchar u = static_cast<uchar>(row[i] - (above ? above[i] : 0));
        sub[i] = s;
        up[i] = u;
        subSum += s < 128 ? s : 256 - s;
        upSum += u < 128 ? u : 256 - u;
    }
    if (above && upSum < subSum) {
        spare[0] = 2; // Up
        std::memcpy(out, spare, static_cast<size_t>(length) + 1);
        return upSum;
    }
    out[0] = 1; // Sub
    return subSum;
}

// One strip of rows, deflated into its own part of the output: the bytes written there (ending
// on a byte boundary, the last strip with the final block), their CRC-32 and the Adler-32 of
// the strip's filtered rows.
struct Strip {
    int firstRow = 0;
    int rowCount = 0;
    uchar* out = nullptr;
    qsizetype capacity = 0;
    qsizetype size = 0;
    uLong crc = 0;
    uLong adler = 1;
    bool ok = false;
};

// Room for one strip's deflated rows, whatever is stored or deflated: the rows, five bytes
// per stored block of up to 64 KiB, and a few bytes per group for its flush.
qsizetype stripCapacity(qsizetype filteredBytes, int groups)
{
    return filteredBytes + filteredBytes / 8192 + qsizetype(groups) * 64 + 1024;
}

// What a strip's thread keeps between pictures: its deflater and its row buffers, so that a
// picture finds them made and their memory mapped.
struct StripState {
    Deflater stream;
    std::array<std::vector<uchar>, 2> rows;
    std::vector<uchar> spare;
    std::vector<uchar> group;

    // Ready for rows of `rowBytes`: the deflater fresh at the encoder's level and the buffers
    // large enough. The bytes before a packed row are never written, so they stay zero.
    bool ready(qsizetype rowBytes)
    {
        if (!stream) {
            stream = makeDeflater();
            if (!stream)
                return false;
        } else if (::deflateReset(stream.get()) != Z_OK
                   || ::deflateParams(stream.get(), deflateLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
            stream.reset();
            return false;
        }
        const size_t padded = size_t(rowBytes) + 2 * rowPadding;
        for (std::vector<uchar>& row : rows) {
            if (row.size() < padded)
                row.resize(padded, 0);
        }
        if (spare.size() < size_t(rowBytes) + 1)
            spare.resize(size_t(rowBytes) + 1);
        if (group.size() < size_t(rowBytes + 1) * rowsPerGroup)
            group.resize(size_t(rowBytes + 1) * rowsPerGroup);
        return true;
    }
};

class StripWriter {
public:
    StripWriter(const QImage& image, Packing packing, int bpp, StripState& state)
        : image_(image), packing_(packing), bpp_(bpp), rowBytes_(qsizetype(image.width()) * bpp), state_(state)
    {
    }

    void write(bool last, Strip& strip)
    {
        if (!state_.ready(rowBytes_))
            return;
        z_stream* stream = state_.stream.get();
        stream->next_out = strip.out;
        stream->avail_out = static_cast<uInt>(strip.capacity);
        const qsizetype filteredRow = rowBytes_ + 1;
        uchar* group = state_.group.data();
        const auto probeBytes = static_cast<uInt>(std::max<qsizetype>(filteredRow, minProbeBytes));
        strip.adler = ::adler32(0, nullptr, 0);

        const uchar* above = strip.firstRow > 0 ? row(strip.firstRow - 1, 1) : nullptr;
        bool storing = false;
        int storedGroups = 0;
        for (int start = 0; start < strip.rowCount; start += rowsPerGroup) {
            const int count = std::min(rowsPerGroup, strip.rowCount - start);
            quint64 residual = 0;
            for (int r = 0; r < count; ++r) {
                const int y = strip.firstRow + start + r;
                const uchar* current = row(y, (start + r) % 2);
                residual += filterRow(current, above, rowBytes_, bpp_, group + filteredRow * r, state_.spare.data());
                above = current;
            }
            const auto size = static_cast<uInt>(filteredRow * count);
            strip.adler = adler32Of(strip.adler, group, size);

            const bool end = start + count >= strip.rowCount;
            const bool tryDeflating = storing
                                      && (++storedGroups % storedGroupsBetweenTries == 0
                                          || residual < structuredMeanResidual * static_cast<quint64>(size));
            if (tryDeflating && ::deflateParams(stream, deflateLevel, Z_DEFAULT_STRATEGY) != Z_OK)
                return;
            bool deflating = !storing || tryDeflating;
            stream->next_in = group;
            uInt rest = size;
            if (deflating && size > probeBytes && residual >= structuredMeanResidual * static_cast<quint64>(size)) {
                // The first bytes of a group that looks like noise say whether the rest is
                // worth deflating: noise is found out for the price of deflating a row, not
                // the whole group. A group with structure is deflated whole.
                const uLong before = stream->total_out;
                stream->avail_in = probeBytes;
                if (::deflate(stream, Z_BLOCK) == Z_STREAM_ERROR || stream->avail_in != 0)
                    return;
                if ((stream->total_out - before) * 1000 >= uLong(probeBytes) * incompressiblePerMille) {
                    if (::deflateParams(stream, 0, Z_DEFAULT_STRATEGY) != Z_OK)
                        return;
                    storing = true;
                    deflating = false;
                }
                rest = size - probeBytes;
            }
            const uLong before = stream->total_out;
            stream->avail_in = rest;
            // Each group ends its block, so that what it took is known. A strip that is not
            // the last ends on a byte boundary without a final block, so the next strip's
            // blocks follow it in the same stream.
            const int flush = end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_BLOCK;
            const int status = ::deflate(stream, flush);
            if (status == Z_STREAM_ERROR || stream->avail_in != 0 || (flush == Z_FINISH && status != Z_STREAM_END))
                return;
            if (end)
                break;
            if (!deflating)
                continue;
            // A deflated group: the groups after it are stored when deflating did not pay.
            storing = (stream->total_out - before) * 1000 >= static_cast<uLong>(rest) * incompressiblePerMille;
            if (storing && ::deflateParams(stream, 0, Z_DEFAULT_STRATEGY) != Z_OK)
                return;
        }
        strip.size = strip.capacity - static_cast<qsizetype>(stream->avail_out);
        strip.crc = ::crc32(0, strip.out, static_cast<uInt>(strip.size));
        strip.ok = true;
    }

private:
    // Row `y` in PNG's byte order in buffer `slot`, with zeros before it.
    const uchar* row(int y, int slot)
    {
        uchar* out = state_.rows[size_t(slot)].data() + rowPadding;
        if (packing_ == Packing::copy)
            std::memcpy(out, image_.constScanLine(y), size_t(rowBytes_));
        else
            packRow(image_.constScanLine(y), out, image_.width(), packing_);
        return out;
    }

    const QImage& image_;
    Packing packing_;
    int bpp_;
    qsizetype rowBytes_ = 0;
    StripState& state_;
};

// The strips' work, shared by every encode in the process. Its threads are the application's
// "vt-png" pool's, started on demand (or ahead, by prepare()); each keeps its StripState
// between pictures, waits for the next strip on a condition and leaves once nothing has been
// asked of it for a while, so an idle application holds neither threads nor buffers. A
// picture's strips run on as many of them at once; its caller waits.
class StripThreads {
public:
    using Job = std::function<void(StripState&)>;

    static StripThreads& shared()
    {
        static StripThreads threads;
        return threads;
    }

    // The threads are the application's and end as it quits; any still here when the process
    // exits without that (std::exit) finish the jobs already queued (bounded work) and leave.
    ~StripThreads()
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        ended_.wait(lock, [this] { return live_ == 0 && leaving_ == 0; });
    }

    // Starts `jobs` on `threads` threads at once (taken in order); returns at once. Each job
    // says itself when it is done.
    void start(std::vector<Job> jobs, int threads)
    {
        int more = 0;
        {
            std::lock_guard lock(mutex_);
            keepFor(keepAfterUseSec);
            more = claimUpTo(threads);
            for (Job& job : jobs)
                queue_.push_back({std::move(job)});
        }
        wake_.notify_all();
        startThreads(more);
    }

    // Starts `count` threads with their state ready for rows of `rowBytes` and maps an output
    // buffer of `outputBytes`, for an encode within `keepSec`.
    void prepare(int count, qsizetype rowBytes, qsizetype outputBytes, double keepSec)
    {
        int more = 0;
        {
            std::lock_guard lock(mutex_);
            keepFor(keepSec);
            more = claimUpTo(count);
            for (int i = 0; i < count; ++i) {
                const bool makesBuffer = i == 0 && ready_.capacity() < outputBytes;
                queue_.push_back({[this, rowBytes, outputBytes, makesBuffer](StripState& state) {
                    (void)state.ready(rowBytes);
                    if (makesBuffer)
                        makeBuffer(outputBytes);
                }});
            }
        }
        wake_.notify_all();
        startThreads(more);
    }

    // A buffer of `bytes`: the one prepared when it is large enough, else a new one.
    QByteArray buffer(qsizetype bytes)
    {
        QByteArray out;
        {
            std::lock_guard lock(mutex_);
            if (ready_.capacity() >= bytes) {
                out = std::exchange(ready_, QByteArray());
                ++readiedTaken_;
            }
        }
        if (out.capacity() < bytes)
            return QByteArray(bytes, Qt::Uninitialized);
        out.resize(bytes);
        return out;
    }

    // For tests: the prepared buffers an encode has taken so far, and the size of the one
    // waiting.
    int readiedTaken()
    {
        std::lock_guard lock(mutex_);
        return readiedTaken_;
    }
    qsizetype readiedBytes()
    {
        std::lock_guard lock(mutex_);
        return ready_.capacity();
    }

    // For tests: the threads now running.
    int running()
    {
        std::lock_guard lock(mutex_);
        return live_;
    }

private:
    struct Task {
        Job job;
    };
    using Steady = std::chrono::steady_clock;
    static constexpr double keepAfterUseSec = 1.0;

    void keepFor(double seconds)
    {
        const auto until = Steady::now()
                           + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
        keepUntil_ = std::max(keepUntil_, until);
    }

    // With the lock held: counts the threads still to start for `count` to run, as running
    // already, so that an encode asked for meanwhile does not start them again.
    int claimUpTo(int count)
    {
        const int more = std::max(0, count - live_);
        live_ += more;
        return more;
    }

    // Without the lock: the pool may drop a thread's task at once (the application quitting).
    void startThreads(int count)
    {
        if (count <= 0)
            return;
        BackgroundPool& pool = BackgroundPool::application(ThreadNames::pngStrips,
                                                           std::max(1, QThread::idealThreadCount()));
        for (int i = 0; i < count; ++i) {
            auto started = std::make_shared<Started>(*this);
            pool.run([this, started](std::stop_token stop) {
                started->ran = true;
                run(stop);
            });
        }
    }

    // A thread's task, until it runs. Dropped unrun by a stopping pool, it gives its place
    // back, and the last place given back runs the strips still queued on the thread that
    // dropped it: an encode waiting for them ends.
    struct Started {
        explicit Started(StripThreads& threads) : threads(threads) {}
        ~Started()
        {
            if (!ran)
                threads.neverStarted();
        }
        StripThreads& threads;
        bool ran = false;
    };

    void neverStarted()
    {
        std::deque<Task> orphans;
        {
            std::lock_guard lock(mutex_);
            if (--live_ == 0)
                orphans = std::exchange(queue_, {});
        }
        if (orphans.empty())
            return;
        StripState state;
        for (Task& task : orphans)
            task.job(state);
    }

    void makeBuffer(qsizetype bytes)
    {
        QByteArray buffer(bytes, Qt::Uninitialized);
        // Every page touched once, so that the encode does not wait for the kernel to map them.
        char* data = buffer.data();
        for (qsizetype i = 0; i < bytes; i += 4096)
            data[i] = 0;
        std::lock_guard lock(mutex_);
        if (live_ > 0 && ready_.capacity() < bytes)
            ready_ = std::move(buffer);
    }

    void run(const std::stop_token& stop)
    {
        {
            // The pool stopping (the application quitting) ends the wait for the next strip.
            const std::stop_callback wake(stop, [this] {
                std::lock_guard lock(mutex_);
                wake_.notify_all();
            });
            StripState state;
            loop(state, stop);
        }
        // The last this thread does with the object: the destructor may end it right after.
        std::lock_guard lock(mutex_);
        if (--leaving_ == 0 && live_ == 0)
            ended_.notify_all();
    }

    void loop(StripState& state, const std::stop_token& stop)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!queue_.empty()) {
                Task task = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                task.job(state);
                task = {};
                lock.lock();
                continue;
            }
            if (stopping_ || stop.stop_requested() || Steady::now() >= keepUntil_) {
                // No longer counted as running while the lock is still held, so that an encode
                // asked for from now on starts a thread of its own; still waited for by the
                // destructor until its state is gone.
                --live_;
                ++leaving_;
                if (live_ == 0)
                    ready_ = QByteArray(); // nobody is about to encode
                return;
            }
            wake_.wait_until(lock, keepUntil_);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_; // the last thread has ended
    std::deque<Task> queue_;
    int live_ = 0;
    int leaving_ = 0; // ended, but still letting their state go
    Steady::time_point keepUntil_{};
    QByteArray ready_;
    bool stopping_ = false;
    int readiedTaken_ = 0;
};

// The strips of a picture of `height` rows of `rowBytes` (packed), each with its room.
std::vector<Strip> stripsFor(int height, qsizetype rowBytes)
{
    // A few strips per thread: the first are done, and go to the file, while the last are
    // still being encoded.
    const int threads = std::max(1, QThread::idealThreadCount());
    const int stripCount = std::clamp(std::min(threads * stripsPerThread, height / minRowsPerStrip), 1, maxStrips);
    std::vector<Strip> strips(static_cast<size_t>(stripCount));
    for (int i = 0; i < stripCount; ++i) {
        Strip& s = strips[size_t(i)];
        s.firstRow = static_cast<int>(static_cast<qint64>(height) * i / stripCount);
        s.rowCount = static_cast<int>(static_cast<qint64>(height) * (i + 1) / stripCount) - s.firstRow;
        s.capacity = stripCapacity((rowBytes + 1) * s.rowCount, (s.rowCount + rowsPerGroup - 1) / rowsPerGroup);
    }
    return strips;
}

// Each strip's room in the file's buffer, besides its deflated data: before it the start of
// its IDAT chunk (and the zlib header before the first), after it the chunk's CRC (and the
// Adler-32 after the last).
constexpr qsizetype roomBeforeStrip = 16;
constexpr qsizetype roomAfterStrip = 16;
// The chunks before the strips, at most: the signature, IHDR and pHYs.
constexpr qsizetype maxHeadBytes = 8 + 25 + 21;
constexpr char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', '\xae', '\x42', '\x60', '\x82'};

// The buffer an encode of `strips` needs, for a head of `headBytes`.
qsizetype bufferBytes(const std::vector<Strip>& strips, qsizetype headBytes)
{
    qsizetype total = headBytes + qsizetype(sizeof iend);
    for (const Strip& s : strips)
        total += roomBeforeStrip + s.capacity + roomAfterStrip;
    return total;
}

} // namespace

void prepare(QSize size, bool alpha, double keepSec)
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    const qsizetype rowBytes = static_cast<qsizetype>(size.width()) * (alpha ? 4 : 3);
    const std::vector<Strip> strips = stripsFor(size.height(), rowBytes);
    const qsizetype total = bufferBytes(strips, maxHeadBytes);
    const int threads = std::min(static_cast<int>(strips.size()), std::max(1, QThread::idealThreadCount()));
    StripThreads::shared().prepare(threads, rowBytes, total, keepSec);
}

int runningThreads()
{
    return StripThreads::shared().running();
}

int readiedBuffersTaken()
{
    return StripThreads::shared().readiedTaken();
}

qsizetype readiedBufferBytes()
{
    return StripThreads::shared().readiedBytes();
}

std::optional<QByteArray> encode(const QImage& source, const Sink& sink)
{
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return std::nullopt;
    if (source.colorSpace().isValid() || !source.textKeys().isEmpty())
        return std::nullopt;
    const bool alpha = source.hasAlphaChannel();
    // The common screen formats are read as they are and put in PNG's byte order row by row
    // on the strips' threads; others are converted once first.
    QImage image;
    Packing packing = Packing::copy;
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        image = source.format() == (alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32)
                    ? source
                    : source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        packing = alpha ? Packing::bgraToRgba : Packing::bgrxToRgb;
    } else {
        image = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    }
    if (image.isNull())
        return std::nullopt;
    const int bpp = alpha ? 4 : 3;
    const qsizetype rowBytes = static_cast<qsizetype>(image.width()) * bpp;
    const int height = image.height();

    std::vector<Strip> strips = stripsFor(height, rowBytes);

    // Everything before the strips: the signature, the header, the resolution and the start
    // of the one IDAT chunk with the zlib header (deflate, 32 KiB window, fastest-class level).
    QByteArray head;
    head.append("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    putU32(header, static_cast<quint32>(image.width()));
    putU32(header, static_cast<quint32>(height));
    header.append(char(8));             // bits per channel
    header.append(char(alpha ? 6 : 2)); // RGBA or RGB
    header.append("\0\0\0", 3);         // deflate, adaptive filtering, no interlace
    appendChunk(head, "IHDR", header);
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        QByteArray phys;
        putU32(phys, static_cast<quint32>(image.dotsPerMeterX()));
        putU32(phys, static_cast<quint32>(image.dotsPerMeterY()));
        phys.append(char(1)); // metres
        appendChunk(head, "pHYs", phys);
    }

    // One buffer for the whole file. Each strip deflates into its own part of it, with room
    // before for the start of its IDAT chunk (and the zlib header before the first: deflate,
    // 32 KiB window, fastest-class level) and after for the chunk's CRC (and the Adler-32
    // after the last). As the strips are done, in order, they are moved together behind the
    // bytes before them, so no second buffer of the file's size is made, and handed to the
    // sink while the later strips are still being encoded.
    constexpr qsizetype before = roomBeforeStrip;
    constexpr qsizetype after = roomAfterStrip;
    const qsizetype total = bufferBytes(strips, head.size());
    QByteArray out = StripThreads::shared().buffer(total);
    auto* base = reinterpret_cast<uchar*>(out.data());
    std::memcpy(base, head.constData(), size_t(head.size()));
    qsizetype offset = head.size();
    for (Strip& s : strips) {
        s.out = base + offset + before;
        offset += before + s.capacity + after;
    }

    std::vector<std::unique_ptr<std::latch>> done;
    std::vector<StripThreads::Job> jobs;
    for (size_t i = 0; i < strips.size(); ++i) {
        done.push_back(std::make_unique<std::latch>(1));
        jobs.emplace_back([&, i](StripState& state) {
            StripWriter(image, packing, bpp, state).write(i + 1 == strips.size(), strips[i]);
            done[i]->count_down();
        });
    }
    const int threads = std::min(static_cast<int>(strips.size()), std::max(1, QThread::idealThreadCount()));
    StripThreads::shared().start(std::move(jobs), threads);

    // Every strip is waited for, whatever happens: they write into `out`.
    bool ok = true;
    bool sinking = static_cast<bool>(sink);
    uLong adler = 1;
    qsizetype end = head.size();
    for (size_t i = 0; i < strips.size(); ++i) {
        done[i]->wait();
        const Strip& s = strips[i];
        ok = ok && s.ok;
        if (!ok)
            continue;
        const bool last = i + 1 == strips.size();
        adler = i == 0 ? s.adler : ::adler32_combine(adler, s.adler, static_cast<z_off_t>((rowBytes + 1) * s.rowCount));
        uchar* chunk = base + end;
        std::memcpy(chunk + 4, "IDAT", 4);
        uchar* data = chunk + 8;
        uLong crc = ::crc32(0, chunk + 4, 4);
        if (i == 0) {
            *data++ = 0x78;
            *data++ = 0x01;
            crc = ::crc32(crc, data - 2, 2);
        }
        std::memmove(data, s.out, size_t(s.size));
        crc = ::crc32_combine(crc, s.crc, static_cast<z_off_t>(s.size));
        data += s.size;
        if (last) {
            putU32(data, static_cast<quint32>(adler));
            crc = ::crc32(crc, data, 4);
            data += 4;
        }
        putU32(chunk, static_cast<quint32>(data - chunk - 8));
        putU32(data, static_cast<quint32>(crc));
        data += 4;
        if (last) {
            std::memcpy(data, iend, sizeof iend);
            data += sizeof iend;
        }
        end = data - base;
        if (sinking)
            sinking = sink(QByteArrayView(out.constData(), end), last);
    }
    if (!ok)
        return std::nullopt;
    out.truncate(end);
    // A file much smaller than the room it had (a screen of flat areas) does not keep it: the
    // bytes may stay on the clipboard for a long time.
    if (out.capacity() > 2 * end)
        out.squeeze();
    return out;
}

std::optional<QByteArray> encode(const QImage& image)
{
    return encode(image, Sink());
}

} // namespace vantrel::PngEncoder
