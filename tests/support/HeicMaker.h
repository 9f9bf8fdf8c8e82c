#pragma once

#include <QByteArray>
#include <QImage>

namespace vantrel::test {

// An HEIC file, written straight with libheif, whose primary image is `primary` and which holds
// `thumbnail` as that image's own thumbnail: a different picture, so that a reader shows which
// of the two it read. Empty when libheif has no HEVC encoder.
QByteArray heicWithThumbnail(const QImage& primary, const QImage& thumbnail);

} // namespace vantrel::test
