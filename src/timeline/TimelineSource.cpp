/*
 * Opens a movie through the media reader and copies what the probe found into a plain value, under
 * the cleaned path that file lookups compare.
 */
#include "timeline/TimelineSource.h"

#include "platform/media/MediaReader.h"

#include <QDir>
#include <QFileInfo>

namespace vantrel {

QString TimelineSource::standardized(const QString& path)
{
    // Works on the path's text and does not resolve symbolic links, so a link and its target count
    // as two files.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

const TimelineSource* TimelineSource::firstFromFile(const QList<TimelineSource>& sources, const QString& path)
{
    const QString clean = standardized(path);
    for (const TimelineSource& source : sources) {
        // Only the argument is cleaned here, since load stores its path already cleaned; the
        // comparison is exact, letter case included.
        if (source.path == clean)
            return &source;
    }
    return nullptr;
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
    source.preferredTransform = probe.displayMatrix;
    source.nominalFPS = static_cast<float>(probe.averageFrameRate);
    source.hasAudio = !probe.audioStreams.empty();
    // An invalid date is left out rather than stored, so users need only test the optional.
    if (const QDateTime modified = QFileInfo(clean).lastModified(); modified.isValid())
        source.modified = modified;
    source.id = TimelineSourceID::make();
    return source;
}

} // namespace vantrel
