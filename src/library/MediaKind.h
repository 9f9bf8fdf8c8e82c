#pragma once

#include <QString>
#include <QStringList>

#include <set>

namespace vantrel {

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

    friend bool operator==(const MediaKind&, const MediaKind&) = default;
};

} // namespace vantrel
