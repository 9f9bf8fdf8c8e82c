/*
 * Reads a movie's properties once and hands them over as a plain value. load() cleans the path,
 * opens the file through the media reader and returns early when that fails or there is no video.
 * It then copies the probe's figures and combines the stored size, rotation and mirroring into one
 * upright transform.
 */
#include "editor/TimelineSource.h"

#include "platform/media/MediaReader.h"

#include <QDir>
#include <QFileInfo>

namespace vantrel {
namespace {

// The transform that shows a stored picture of `size` upright: mirrored first when the
// stream says so, then turned clockwise, then moved back to the origin.
QTransform uprightTransform(QSizeF size, int rotationDegrees, bool mirrored)
{
    QTransform turn;
    if (mirrored)
        turn = QTransform::fromScale(-1, 1);
    if (rotationDegrees % 360 != 0)
        turn *= QTransform().rotate(rotationDegrees);
    // A 1920x1080 picture turned by 90 degrees lands at x from -1080 to 0, so the shift of 1080
    // makes it fill 1080x1920 from the origin.
    const QRectF placed = turn.mapRect(QRectF(QPointF(0, 0), size));
    return turn * QTransform::fromTranslate(-placed.left(), -placed.top());
}

} // namespace

QString TimelineSource::standardized(const QString& path)
{
    // Works on the text of the path and resolves no symbolic links, so a link and its target
    // compare as two files.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::expected<TimelineSource, TimelineLoadError> TimelineSource::load(const QString& path, std::stop_token stop)
{
    const QString clean = standardized(path);
    auto reader = media::MediaReader::open(clean, std::move(stop));
    if (!reader)
        return std::unexpected(TimelineLoadError::Unreadable{clean, reader.error()});
    const media::MovieProbe& probe = (*reader)->probe();
    if (!probe.hasVideo)
        return std::unexpected(ExportError::noVideoTrack());

    TimelineSource source;
    source.path = clean;
    source.duration = probe.duration;
    source.naturalSize = QSizeF(probe.naturalSize);
    source.preferredTransform = uprightTransform(source.naturalSize, probe.rotation, probe.mirrored);
    source.nominalFPS = probe.nominalFrameRate;
    source.hasAudio = !probe.audioStreams.empty();
    if (const QDateTime modified = QFileInfo(clean).lastModified(); modified.isValid())
        source.modified = modified;
    source.id = TimelineSourceID::make();
    return source;
}

} // namespace vantrel
