#include "support/ForeignMovies.h"

#include "support/FileBytes.h"
#include "support/MovieMaker.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <optional>
#include <sys/inotify.h>
#include <unistd.h>

namespace vantrel::test {

OpenWatch::OpenWatch(const QString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    EXPECT_GE(fd_, 0) << "inotify: " << errno;
    if (fd_ >= 0) {
        EXPECT_GE(::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN), 0)
            << folder.toStdString() << ": " << errno;
    }
}

OpenWatch::~OpenWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QStringList OpenWatch::opened()
{
    QStringList names;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = fd_ < 0 ? -1 : ::read(fd_, buffer.data(), buffer.size());
        if (got <= 0)
            return names;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            names << (event->len > 0 ? QFile::decodeName(event->name) : QStringLiteral("."));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

namespace {

// A copy of the streams of `source` in an MPEG transport stream, as an HLS segment is.
bool remuxToTransportStream(const QString& source, const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-i"), source, QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
                  QStringLiteral("mpegts"), path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

QByteArray hlsPlaylist(const QString& segment)
{
    return QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                          "#EXTINF:1.0,\n%1\n#EXTINF:1.0,\n%1\n#EXT-X-ENDLIST\n")
        .arg(segment)
        .toUtf8();
}

} // namespace

ForeignMovieFolder::ForeignMovieFolder(const QUrl& server) : server_(server)
{
    if (!QDir(root_.path()).mkpath(QStringLiteral("recordings"))
        || !QDir(root_.path()).mkpath(QStringLiteral("private")))
        return;
    MovieSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.frameRate = 10;
    spec.seconds = 1.0;
    const QString movie = QDir(privateFolder()).filePath(QStringLiteral("movie.mp4"));
    ready_ = writeMovie(movie, spec)
             && remuxToTransportStream(movie, QDir(privateFolder()).filePath(QStringLiteral("movie.ts")));
}

std::vector<ForeignMovie> ForeignMovieFolder::playlists() const
{
    const QString base = server_.toString();
    const QString privateSegment = QDir(privateFolder()).filePath(QStringLiteral("movie.ts"));
    const QByteArray dash = QStringLiteral(
                                R"(<?xml version="1.0" encoding="utf-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT2S" minBufferTime="PT1S"
     profiles="urn:mpeg:dash:profile:isoff-on-demand:2011">
  <BaseURL>%1/</BaseURL>
  <Period>
    <AdaptationSet mimeType="video/mp4" segmentAlignment="true">
      <Representation id="video" bandwidth="100000" width="64" height="48" codecs="avc1.64000a">
        <SegmentList duration="1" timescale="1">
          <Initialization sourceURL="init.mp4"/>
          <SegmentURL media="segment-1.m4s"/>
          <SegmentURL media="segment-2.m4s"/>
        </SegmentList>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
)")
                                .arg(base)
                                .toUtf8();
    return {
        {"an HLS playlist of segments on a server", QStringLiteral("talk.mp4"),
         hlsPlaylist(base + QStringLiteral("/segment.ts"))},
        {"an HLS playlist of variants on a server", QStringLiteral("variants.mp4"),
         QStringLiteral("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000,RESOLUTION=64x48\n%1/variant.m3u8\n")
             .arg(base)
             .toUtf8()},
        {"an HLS playlist of a private movie by a relative path", QStringLiteral("relative.mp4"),
         hlsPlaylist(QStringLiteral("../private/movie.ts"))},
        {"an HLS playlist of a private movie by a file URL", QStringLiteral("file-url.mp4"),
         hlsPlaylist(QUrl::fromLocalFile(privateSegment).toString())},
        {"a DASH manifest of segments on a server", QStringLiteral("manifest.mp4"), dash},
    };
}

QString ForeignMovieFolder::write(const ForeignMovie& movie) const
{
    const QString path = QDir(folder()).filePath(movie.name);
    EXPECT_TRUE(writeBytes(path, movie.bytes)) << path.toStdString();
    return path;
}

namespace {

quint32 bigEndian32(const QByteArray& bytes, qsizetype at)
{
    quint32 value = 0;
    for (qsizetype i = at; i < at + 4; ++i)
        value = value << 8 | static_cast<quint8>(bytes[i]);
    return value;
}

// The boxes in `bytes`, with every "dref" inside the containers on the way to it replaced by
// `reference` and the containers' sizes set again; nullopt when a box does not fit.
std::optional<QByteArray> replaceReferences(const QByteArray& bytes, const QByteArray& reference, int& replaced)
{
    static const QList<QByteArray> containers{"moov", "trak", "mdia", "minf", "dinf"};
    QByteArray out;
    qsizetype at = 0;
    while (at + 8 <= bytes.size()) {
        const quint32 size = bigEndian32(bytes, at);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (size < 8 || at + size > bytes.size())
            return std::nullopt;
        if (type == "dref") {
            out += reference;
            ++replaced;
        } else if (containers.contains(type)) {
            const auto inner = replaceReferences(bytes.mid(at + 8, size - 8), reference, replaced);
            if (!inner)
                return std::nullopt;
            out += isoBox(type.constData(), *inner);
        } else {
            out += bytes.mid(at, size);
        }
        at += size;
    }
    return at == bytes.size() ? std::optional(out) : std::nullopt;
}

// Calls `edit(bytes, holder, type, body, end)` for each box in [from, to) of `bytes` and, below
// it, inside the containers on the way to a track's tables, with the type of the box that holds
// it; the number of boxes `edit` changed.
template <typename Edit>
int editTrackBoxes(QByteArray& bytes, qsizetype from, qsizetype to, const QByteArray& holder, const Edit& edit)
{
    static const QList<QByteArray> containers{"moov", "trak", "mdia", "minf", "stbl"};
    int edited = 0;
    for (qsizetype at = from; at + 8 <= to;) {
        const quint32 size = bigEndian32(bytes, at);
        if (size < 8 || at + size > to)
            break;
        const QByteArray type = bytes.mid(at + 4, 4);
        if (containers.contains(type))
            edited += editTrackBoxes(bytes, at + 8, at + size, type, edit);
        else if (edit(bytes, holder, type, at + 8, at + size))
            ++edited;
        at += size;
    }
    return edited;
}

// `mp4` with its tracks' boxes changed by `edit` (as above); empty when it changed none.
template <typename Edit> QByteArray withTrackBoxesEdited(const QByteArray& mp4, const Edit& edit)
{
    QByteArray bytes = mp4;
    return editTrackBoxes(bytes, 0, bytes.size(), QByteArray(), edit) > 0 ? bytes : QByteArray();
}

} // namespace

QByteArray withTrackHandlers(const QByteArray& mp4, const char* handler)
{
    return withTrackBoxesEdited(
        mp4, [&](QByteArray& b, const QByteArray& holder, const QByteArray& type, qsizetype body, qsizetype end) {
            // Version and flags, the component type, then the handler.
            if (holder != "mdia" || type != "hdlr" || end - body < 12)
                return false;
            b.replace(body + 8, 4, QByteArray(handler, 4));
            return true;
        });
}

QByteArray withSampleDescriptionsUsing(const QByteArray& mp4, quint16 index)
{
    return withTrackBoxesEdited(
        mp4, [&](QByteArray& b, const QByteArray& holder, const QByteArray& type, qsizetype body, qsizetype end) {
            if (holder != "stbl" || type != "stsd" || end - body < 8)
                return false;
            // Version and flags and the count, then the descriptions: each a size, a format, six
            // reserved bytes and the data reference entry it uses.
            bool changed = false;
            for (qsizetype at = body + 8; at + 16 <= end;) {
                const quint32 size = bigEndian32(b, at);
                if (size < 16 || at + size > end)
                    break;
                b.replace(at + 14, 2, bigEndian(index, 2));
                changed = true;
                at += size;
            }
            return changed;
        });
}

QByteArray bigEndian(quint64 value, int count)
{
    QByteArray bytes(count, '\0');
    for (int i = count - 1; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<char>(value & 0xff);
    return bytes;
}

QByteArray isoBox(const char* type, const QByteArray& body)
{
    return bigEndian(static_cast<quint64>(body.size()) + 8, 4) + QByteArray(type, 4) + body;
}

QByteArray aliasReference(const QString& target)
{
    // An alias record naming the target by its absolute path, one level down from a folder it
    // shares with the movie.
    const QByteArray path = QFile::encodeName(target);
    const QByteArray name = QFile::encodeName(QFileInfo(target).fileName()).left(63);
    QByteArray record;
    record += QByteArray(10, '\0');                       // user type, record size, version
    record += QByteArray(1, '\0') + QByteArray(27, '\0'); // volume name
    record += QByteArray(12, '\0');                       // volume date, type, parent
    record += QByteArray(1, static_cast<char>(name.size())) + name.leftJustified(63, '\0');
    record += QByteArray(16, '\0');              // file number, date, type, creator
    record += bigEndian(1, 2) + bigEndian(1, 2); // levels up from the alias, down to the target
    record += QByteArray(16, '\0');              // volume attributes, file system
    QByteArray padded = path;
    if (padded.size() % 2)
        padded += '\0';
    record += bigEndian(2, 2) + bigEndian(static_cast<quint64>(path.size()), 2) + padded; // absolute path
    record += bigEndian(0xffff, 2) + bigEndian(0, 2);                                     // end of the record
    return isoBox("alis", bigEndian(0, 4) + record); // flags 0: the data lies elsewhere
}

QByteArray urlReference(const QString& target)
{
    return isoBox("url ", bigEndian(0, 4) + QUrl::fromLocalFile(target).toEncoded() + QByteArray(1, '\0'));
}

QByteArray selfContainedReference(const char* type)
{
    return isoBox(type, bigEndian(1, 4));
}

QByteArray withDataReferences(const QByteArray& mp4, const QList<QByteArray>& entries)
{
    int replaced = 0;
    const QByteArray reference = isoBox("dref", bigEndian(0, 4) + bigEndian(static_cast<quint64>(entries.size()), 4)
                                                    + entries.join());
    const auto changed = replaceReferences(mp4, reference, replaced);
    return changed && replaced > 0 ? *changed : QByteArray();
}

QByteArray withDataReferenceTo(const QByteArray& mp4, const QString& target)
{
    return withDataReferences(mp4, {aliasReference(target)});
}

} // namespace vantrel::test
