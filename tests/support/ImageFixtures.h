#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

namespace vantrel::test {

// Small image files made in the test, for the decoders of the libraries and the stitch tray.

// Left half red, right half blue: a rotation or a mirror shows in where the colours land.
QImage twoColourImage(int width, int height);
// Each channel within 40 of the expected one (lossy formats).
bool isNearColour(QColor actual, QColor expected);
// How far one colour is from another: the largest of their channel differences.
int colourDistance(QRgb a, QRgb b);
// `image` encoded by Qt in `format` ("PNG", "JPEG") at quality 90.
QByteArray encodedImage(const QImage& image, const char* format);
// A JPEG of `image` with an EXIF segment right after the start marker holding only the
// orientation tag (1 to 8).
QByteArray jpegWithOrientation(const QImage& image, quint16 orientation);
// A PNG that is only a header claiming `width` × `height` (8-bit RGB unless `depth` and
// `colourType` say otherwise, as the PNG header writes them) and its end: the pixels are never
// there, so only a reader that trusts the header would try to hold them.
QByteArray pngHeaderOnly(quint32 width, quint32 height, quint8 depth = 8, quint8 colourType = 2);
// The same header followed by `rowBytes` bytes of its first rows (noise), compressed: a reader
// that decodes the pixels reads far past the header.
QByteArray pngHeaderWithRows(quint32 width, quint32 height, int rowBytes, quint8 depth = 8, quint8 colourType = 2);

} // namespace vantrel::test
