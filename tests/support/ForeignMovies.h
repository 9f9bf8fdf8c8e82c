#pragma once

// Files with a movie's name whose contents name other things to read: an HLS playlist, a
// DASH manifest, an MP4 whose data reference points at another file. Read as a movie, none
// may make the reader fetch from a server or open any file but itself. An OpenWatch tells
// whether a file of a folder was opened.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <vector>

namespace vantrel::test {

// Every opening of a file directly in one folder, seen through inotify (IN_OPEN) from the
// watch's start: the kernel reports each one, by this process or any other, whatever opened it.
class OpenWatch {
public:
    explicit OpenWatch(const QString& folder);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // The names opened since the watch started or since the last call (the folder itself
    // listed is "."). Reads what the kernel has queued: an open that returned is in it.
    QStringList opened();

private:
    int fd_ = -1;
};

// One foreign file: its name and contents, and what it names.
struct ForeignMovie {
    const char* what;
    QString name;
    QByteArray bytes;
};

// A folder of private movies beside the one a test reads from ("private/movie.ts", an MPEG-TS
// file, and "private/movie.mp4"), and the playlists and manifests that name them or a server.
class ForeignMovieFolder {
public:
    // `server`: the base URL of the test's own server ("http://127.0.0.1:<port>").
    explicit ForeignMovieFolder(const QUrl& server);

    // The folder the foreign files are written to, and the private one beside it.
    QString folder() const { return root_.filePath(QStringLiteral("recordings")); }
    QString privateFolder() const { return root_.filePath(QStringLiteral("private")); }
    bool ready() const { return ready_; }

    // The HLS playlists (segments on the server, a variant playlist on the server, a private
    // segment by a relative path and by a file URL) and the DASH manifest (on the server), each
    // named "<something>.mp4".
    std::vector<ForeignMovie> playlists() const;
    // Writes `movie` into folder(); its path.
    QString write(const ForeignMovie& movie) const;

private:
    QTemporaryDir root_;
    QUrl server_;
    bool ready_ = false;
};

// `value` as `count` big-endian bytes.
QByteArray bigEndian(quint64 value, int count);
// An ISO media box (MP4, MOV) of `type` around `body`, its size in 32 bits.
QByteArray isoBox(const char* type, const QByteArray& body);

// The entries of a data reference box ("dref"), each a full box whose flag 1 says the samples
// lie in the movie's own file.
// A Macintosh alias ("alis") naming `target` by its absolute path, without the flag.
QByteArray aliasReference(const QString& target);
// A URL ("url ") naming `target` by its file URL, without the flag.
QByteArray urlReference(const QString& target);
// An entry of `type` with the flag and nothing else, as cameras ("url ") and QuickTime ("alis")
// write for a movie that holds its own samples.
QByteArray selfContainedReference(const char* type);

// `mp4` with the data reference of each of its tracks replaced by one holding `entries` (of
// the above, in order; the tracks' sample descriptions keep pointing at the first). Empty when
// the movie has no data reference to replace.
QByteArray withDataReferences(const QByteArray& mp4, const QList<QByteArray>& entries);

// `mp4` with the handler of each track's media ("hdlr" in "mdia") set to `handler`: tracks
// whose samples still decode as pictures or sound, but that say they are of another kind.
// Empty when no track names one.
QByteArray withTrackHandlers(const QByteArray& mp4, const char* handler);

// `mp4` with every sample description of each track naming entry `index` (1-based; 0 names
// none) of its data reference. Empty when no track has a sample description.
QByteArray withSampleDescriptionsUsing(const QByteArray& mp4, quint16 index);

// `mp4` (a movie whose samples are not addressed from the file's start past its header: one
// with the header after its media, or a fragmented one addressed from its fragments) with the
// data reference of each of its tracks replaced by a Macintosh alias naming `target` by its
// absolute path: a reader that follows data references reads that file's samples. Empty when
// the movie has no data reference to replace.
QByteArray withDataReferenceTo(const QByteArray& mp4, const QString& target);

} // namespace vantrel::test
