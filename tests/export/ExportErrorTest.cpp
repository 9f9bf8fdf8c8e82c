// The export errors' messages: each case's text, its payload, and only a file's last path
// component ever shown.
#include "export/ExportError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace vantrel {
namespace {

// An error and its full text. The name becomes part of the test name, so it keeps to letters and
// digits and must be unique.
struct MessageCase {
    const char* name;
    ExportError error;
    const char* expected;
};

// Lets GoogleTest name a failing case instead of describing the whole parameter; it is found
// through the namespace of the type.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExportErrorMessage : public testing::TestWithParam<MessageCase> {};

// The expected text is decoded as UTF-8 because the empty timeline's message holds a long dash,
// which a Latin-1 reading would turn into other characters.
TEST_P(ExportErrorMessage, DescribesTheCase)
{
    EXPECT_EQ(GetParam().error.errorDescription(), QString::fromUtf8(GetParam().expected));
}

// A folder URL ending in a slash must still show its last name, here Videos, and not an empty text
// after the slash. The smallest 32-bit code is printed in full, which would go wrong if the sign
// were handled by negating the value, since its positive counterpart does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportErrorMessage,
    testing::Values(
        MessageCase{"cannotWriteFile", ExportError::cannotWriteFile(QUrl::fromLocalFile("/tmp/out/clip.gif")),
                    "Could not write the file clip.gif."},
        MessageCase{"frameConversionFailed", ExportError::frameConversionFailed(42),
                    "Could not convert a frame (code 42)."},
        MessageCase{"negativeCode", ExportError::frameConversionFailed(-12910),
                    "Could not convert a frame (code -12910)."},
        MessageCase{"smallestCode", ExportError::frameConversionFailed(std::numeric_limits<std::int32_t>::min()),
                    "Could not convert a frame (code -2147483648)."},
        MessageCase{"unsupportedPreset", ExportError::unsupportedPreset(QStringLiteral("HEVC")),
                    "This computer does not support the HEVC encoder."},
        MessageCase{"missingSource",
                    ExportError::missingSource(QUrl::fromLocalFile("/home/me/Videos/Vantrel/Recording 1.mp4")),
                    "Missing source file: Recording 1.mp4"},
        MessageCase{"missingSourceFolder", ExportError::missingSource(QUrl::fromLocalFile("/home/me/Videos/")),
                    "Missing source file: Videos"},
        MessageCase{"cannotExport", ExportError::cannotExport(), "Could not start a video export session."},
        MessageCase{"noVideoTrack", ExportError::noVideoTrack(), "The source file has no video track."},
        MessageCase{"cannotReadSource", ExportError::cannotReadSource(),
                    "Could not read frames from the source video."},
        MessageCase{"emptyTimeline", ExportError::emptyTimeline(), "The timeline is empty — nothing to export."},
        MessageCase{"gifNoFrames", ExportError::gifNoFrames(), "Could not get any frames to build the GIF."},
        MessageCase{"destinationIsSource",
                    ExportError::destinationIsSource(QUrl::fromLocalFile("/home/me/Videos/clip.mp4")),
                    "clip.mp4 is used by this timeline. Choose another name."}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(ExportError, KeepsItsPayload)
{
    // The name holds a space in its folder and a %d in its last part. fromLocalFile() takes a path
    // literally, so neither is an escape, and the message has to show c%d.mp4 unchanged and not
    // treat it as a placeholder.
    const QUrl file = QUrl::fromLocalFile("/tmp/a b/c%d.mp4");
    EXPECT_EQ(ExportError::missingSource(file).url(), file);
    EXPECT_EQ(ExportError::missingSource(file).errorDescription(), QStringLiteral("Missing source file: c%d.mp4"));
    // Each accessor is asked of an error that carries that payload: a URL, a code or a format
    // name.
    EXPECT_EQ(ExportError::frameConversionFailed(-3).code(), -3);
    EXPECT_EQ(ExportError::unsupportedPreset(QStringLiteral("GIF")).formatName(), QStringLiteral("GIF"));
    EXPECT_EQ(ExportError::noVideoTrack().kind(), ExportError::Kind::noVideoTrack);
    // Equality takes in the payload, so two errors of the same kind with different codes are not
    // equal.
    EXPECT_NE(ExportError::frameConversionFailed(1), ExportError::frameConversionFailed(2));
    EXPECT_EQ(ExportError::typeName, "ExportError");
}

} // namespace
} // namespace vantrel
