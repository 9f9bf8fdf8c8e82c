#pragma once

#include "library/MediaLibraryEntry.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <set>

namespace vantrel {

struct MediaLibraryError;

// Which files of one save folder a library lists.
struct MediaKind {
    enum class Media { images, videos };

    std::set<QString> extensions;     // lower case, without the dot
    QStringList excludedPrefixes;     // lower-cased names starting with one are not listed
    QStringList excludedBaseSuffixes; // lower-cased base names ending with one are not listed
    int defaultLimit = 300;
    Media media = Media::images;

    static const MediaKind& videos();
    static const MediaKind& screenshots();

    // Whether a file of this name belongs to the list (by its name alone).
    bool isSupported(const QString& path) const;

    // Lists the folder's direct contents: hidden files, symbolic links and anything that is
    // not a regular file are left out; then arranges them. Touches no file's contents and no
    // shared state, so it runs on any thread. An error when the folder cannot be listed.
    std::expected<QList<MediaLibraryEntry>, MediaLibraryError> scan(const QString& directory,
                                                                    std::optional<int> limit = std::nullopt) const;

    // The supported entries, newest first; of two with the same date, the one whose name is
    // greater (compared as canonically composed code points) first; cut to `limit`, else to
    // defaultLimit, and to nothing when that is negative. The sort is stable.
    QList<MediaLibraryEntry> arrange(QList<MediaLibraryEntry> entries, std::optional<int> limit = std::nullopt) const;

    friend bool operator==(const MediaKind&, const MediaKind&) = default;
};

// A save folder that could not be listed.
struct MediaLibraryError {
    Q_DECLARE_TR_FUNCTIONS(MediaLibraryError)

public:
    QString directory; // clean absolute path
    MediaKind::Media media = MediaKind::Media::images;

    // "Could not read the images folder: Vantrel", naming the folder by its last component.
    QString message() const;

    friend bool operator==(const MediaLibraryError&, const MediaLibraryError&) = default;
};

} // namespace vantrel
