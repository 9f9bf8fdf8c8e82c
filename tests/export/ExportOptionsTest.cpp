// The export options: their enumerations' names and titles, the stored record (strict), the
// clamping of the GIF settings and the default name of an exported file.
#include "export/ExportOptions.h"

#include "app/SettingsStore.h"

#include "support/LogCapture.h"
#include "support/TempDefaults.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vantrel {
namespace {

using Json = nlohmann::ordered_json;

// Ties each enumerator to the raw text, title and derived value it must give. Raw values are what
// the stored record holds, so changing one here would leave records already written under the old
// text unreadable.
TEST(ExportOptions, EnumerationsKeepTheirNamesTitlesAndOrder)
{
    // Rows are matched to allExportFormats by index, so this table fixes the order of that list
    // too. A format added there needs its row here at the same position.
    const char* formats[][3] = {
        {"mp4", "MP4 (H.264)", "video/mp4"}, {"mov", "MOV (HEVC)", "video/quicktime"}, {"gif", "GIF", "image/gif"}};
    for (std::size_t i = 0; i < allExportFormats.size(); ++i) {
        EXPECT_EQ(rawValue(allExportFormats[i]), QLatin1String(formats[i][0]));
        EXPECT_EQ(title(allExportFormats[i]), QLatin1String(formats[i][1]));
        EXPECT_EQ(mimeType(allExportFormats[i]), QLatin1String(formats[i][2]));
    }
    // Each row carries its own enumerator, so this table checks the mapping alone and says nothing
    // about order. Original has no cap, shown by nullopt rather than by zero.
    const std::tuple<ExportResolution, const char*, const char*, std::optional<int>> resolutions[] = {
        {ExportResolution::original, "original", "Original", std::nullopt},
        {ExportResolution::p1080, "p1080", "1080p", 1080},
        {ExportResolution::p720, "p720", "720p", 720}};
    for (const auto& [value, raw, text, cap] : resolutions) {
        EXPECT_EQ(rawValue(value), QLatin1String(raw));
        EXPECT_EQ(title(value), QLatin1String(text));
        EXPECT_EQ(shortSideCap(value), cap);
    }
    // The ratios are compared exactly, not within a tolerance: 1.7777777777777777 and
    // 1.3333333333333333 are the doubles that 16.0 / 9 and 4.0 / 3 give, while 0.5625 and 1.0 are
    // exact in binary.
    const std::tuple<ExportAspect, const char*, const char*, std::optional<double>> aspects[] = {
        {ExportAspect::original, "original", "Original", std::nullopt},
        {ExportAspect::r16x9, "r16x9", "16:9", 1.7777777777777777},
        {ExportAspect::r9x16, "r9x16", "9:16", 0.5625},
        {ExportAspect::r1x1, "r1x1", "1:1", 1.0},
        {ExportAspect::r4x3, "r4x3", "4:3", 1.3333333333333333}};
    // Counts along with the table so that each row is also checked against the same position in
    // allExportAspects.
    std::size_t i = 0;
    for (const auto& [value, raw, text, r] : aspects) {
        EXPECT_EQ(allExportAspects[i++], value);
        EXPECT_EQ(rawValue(value), QLatin1String(raw));
        EXPECT_EQ(title(value), QLatin1String(text));
        EXPECT_EQ(ratio(value), r);
    }
    EXPECT_EQ(title(ExportAudio::keep), QStringLiteral("Keep"));
    EXPECT_EQ(title(ExportAudio::mute), QStringLiteral("Mute"));
    EXPECT_EQ(fromRawValue<ExportAudio>(u"mute"), ExportAudio::mute);
    // Raw values are matched by case: "mp4" is a format, "MP4" gives no value.
    EXPECT_EQ(fromRawValue<ExportFormat>(u"MP4"), std::nullopt);
}

TEST(ExportOptions, TheDefaultRecordIsStoredWithSevenKeysInOrder)
{
    const ExportOptions options;
    // Comparing the dumped text checks key names, defaults and key order at once. This needs
    // ordered_json, which keeps the order of insertion; plain nlohmann::json would sort the keys
    // by name.
    EXPECT_EQ(Json(options).dump(), R"({"format":"mp4","resolution":"original","aspect":"original","audio":"keep",)"
                                    R"("gifFPS":15,"gifMaxWidth":720,"gifLoopForever":true})");
    // All seven fields differ from their defaults, so one that the writer or the reader skipped
    // would break the equality below. 12 and 2000 are values that sanitized() would replace with
    // 15 and 720.
    const ExportOptions changed{
        ExportFormat::gif, ExportResolution::p720, ExportAspect::r9x16, ExportAudio::mute, 12, 2000, false};
    EXPECT_EQ(Json(changed).get<ExportOptions>(), changed); // read without clamping
}

// The reader is strict: anything short of the whole record, well typed, gives the complete
// default record through the settings store, with its log line, never a partial merge.
TEST(ExportOptions, ARecordThatDoesNotReadGivesTheWholeDefault)
{
    // Each object has one fault: a missing gifLoopForever, an unknown format, a rate given as
    // text, a fractional rate, a null flag, an unknown resolution, then a boolean for audio. The
    // last text is no object at all. The sound fields hold values other than the defaults, so a
    // partial merge could not pass for the default record.
    const char* broken[] = {
        R"({"format":"gif","resolution":"p720","aspect":"r1x1","audio":"mute","gifFPS":10,"gifMaxWidth":480})",
        R"({"format":"webm","resolution":"p720","aspect":"r1x1","audio":"mute","gifFPS":10,"gifMaxWidth":480,"gifLoopForever":false})",
        R"({"format":"gif","resolution":"p720","aspect":"r1x1","audio":"mute","gifFPS":"10","gifMaxWidth":480,"gifLoopForever":false})",
        R"({"format":"gif","resolution":"p720","aspect":"r1x1","audio":"mute","gifFPS":10.5,"gifMaxWidth":480,"gifLoopForever":false})",
        R"({"format":"gif","resolution":"p720","aspect":"r1x1","audio":"mute","gifFPS":10,"gifMaxWidth":480,"gifLoopForever":null})",
        R"({"format":"gif","resolution":"4k","aspect":"r1x1","audio":"mute","gifFPS":10,"gifMaxWidth":480,"gifLoopForever":false})",
        R"({"format":"gif","resolution":"p720","aspect":"r1x1","audio":true,"gifFPS":10,"gifMaxWidth":480,"gifLoopForever":false})",
        R"(["gif"])",
    };
    test::TempDefaults temp;
    for (const char* json : broken) {
        SCOPED_TRACE(json);
        // Written through temp.defaults() but read back through UserDefaults::standard(), so the
        // test depends on both reaching the same store. Each pass overwrites the record of the one
        // before.
        temp.defaults().set(QString::fromLatin1(ExportOptions::storageKey), QByteArray(json));
        // Made anew for each record, after the write, so the single line expected below comes from
        // this load alone.
        test::LogCapture log;
        EXPECT_EQ(SettingsStore::load(QString::fromLatin1(ExportOptions::storageKey), ExportOptions{},
                                      UserDefaults::standard()),
                  ExportOptions{});
        // Has to be an ASSERT: it leaves the test when nothing was logged, before first() is
        // called on an empty list.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(
            log.lines().first().startsWith(QStringLiteral("[SettingsStore] không đọc được 'export.options': ")));
    }
    // The whole record well typed reads, whatever else it holds; whole numbers may be written
    // as 10.0.
    temp.defaults().set(QString::fromLatin1(ExportOptions::storageKey),
                        QByteArray(R"({"note":1,"format":"gif","resolution":"p720","aspect":"r1x1","audio":"mute",)"
                                   R"("gifFPS":10.0,"gifMaxWidth":480,"gifLoopForever":false})"));
    // The expected value stands in parentheses because the preprocessor would otherwise split the
    // macro's arguments at the commas inside the braces.
    EXPECT_EQ(
        SettingsStore::load(QString::fromLatin1(ExportOptions::storageKey), ExportOptions{}, UserDefaults::standard()),
        (ExportOptions{ExportFormat::gif, ExportResolution::p720, ExportAspect::r1x1, ExportAudio::mute, 10, 480,
                       false}));
}

TEST(ExportOptions, SanitizingKeepsOnlyTheOfferedGifChoices)
{
    // A rate that is not offered becomes the default 15, not the nearest choice: 12 lies closer to
    // 10, and 25 closer to 20, yet both give 15.
    const std::pair<std::int64_t, std::int64_t> rates[] = {{0, 15},  {12, 15}, {25, 15}, {-10, 15},
                                                           {10, 10}, {15, 15}, {20, 20}};
    for (const auto& [in, out] : rates) {
        ExportOptions options;
        options.gifFPS = in;
        EXPECT_EQ(options.sanitized().gifFPS, out) << in;
    }
    // Widths follow the same rule: 2000 falls back to 720 instead of being cut to the largest
    // choice, 1080.
    const std::pair<std::int64_t, std::int64_t> widths[] = {{640, 720}, {2000, 720}, {0, 720},
                                                            {480, 480}, {720, 720},  {1080, 1080}};
    for (const auto& [in, out] : widths) {
        ExportOptions options;
        options.gifMaxWidth = in;
        EXPECT_EQ(options.sanitized().gifMaxWidth, out) << in;
    }
    // Both GIF numbers are out of the offered set while the other five fields differ from their
    // defaults, so a sanitized() that started again from a default record would fail here.
    const ExportOptions other{
        ExportFormat::mov, ExportResolution::p1080, ExportAspect::r4x3, ExportAudio::mute, 99, 99, false};
    ExportOptions expected = other;
    expected.gifFPS = 15;
    expected.gifMaxWidth = 720;
    EXPECT_EQ(other.sanitized(), expected); // the other five fields stay
}

TEST(ExportOptions, DropsAudioForAGifOrWhenMuted)
{
    // Either reason is enough alone: a GIF drops the sound even when it is set to keep, and mute
    // drops it for a video format.
    const std::tuple<ExportFormat, ExportAudio, bool> cases[] = {
        {ExportFormat::gif, ExportAudio::keep, true},  {ExportFormat::mp4, ExportAudio::mute, true},
        {ExportFormat::gif, ExportAudio::mute, true},  {ExportFormat::mov, ExportAudio::keep, false},
        {ExportFormat::mp4, ExportAudio::keep, false},
    };
    for (const auto& [format, audio, drops] : cases) {
        ExportOptions options;
        options.format = format;
        options.audio = audio;
        EXPECT_EQ(options.dropsAudio(), drops) << rawValue(format).toStdString() << rawValue(audio).toStdString();
    }
}

TEST(ExportOptions, TheDefaultOutputIsNamedAfterTheSource)
{
    // Only the last extension is replaced, so "clip.final.mov" keeps ".final". The leading dot of
    // ".hidden" starts a name, not an extension, and the whole name stays.
    const std::tuple<const char*, ExportFormat, const char*> cases[] = {
        {"/home/me/Videos/recording-2026-01-05_10-00-00.mp4", ExportFormat::mov,
         "/home/me/Videos/recording-2026-01-05_10-00-00_edited.mov"},
        {"/home/me/clip.final.mov", ExportFormat::gif, "/home/me/clip.final_edited.gif"},
        {"/home/me/clip", ExportFormat::mp4, "/home/me/clip_edited.mp4"},
        {"/home/me.d/clip", ExportFormat::mp4, "/home/me.d/clip_edited.mp4"}, // a dot in the folder is no extension
        {"/home/me/.hidden", ExportFormat::gif, "/home/me/.hidden_edited.gif"},
    };
    for (const auto& [source, format, expected] : cases) {
        ExportOptions options;
        options.format = format;
        EXPECT_EQ(options.defaultOutputURL(QString::fromUtf8(source)), QString::fromUtf8(expected));
    }
}

} // namespace
} // namespace vantrel

namespace vantrel {
namespace {

// The GIF numbers as a stored file can hold them: any whole number reads and the reader keeps
// only the offered choices; a number too large for a double, or one a file cannot hold (NaN,
// infinity), leaves the whole default record.
TEST(ExportOptions, GifNumbersOfEveryRangeReadAsAnOfferedChoice)
{
    test::TempDefaults temp;
    const QString key = QString::fromLatin1(ExportOptions::storageKey);
    // Takes the numbers as text so that spellings such as 1e9 or 1e400 reach the parser just as a
    // file would hold them.
    const auto load = [&](const std::string& fps, const std::string& width) {
        temp.defaults().set(key, QByteArray::fromStdString(R"({"format":"gif","resolution":"p720","aspect":"r1x1",)"
                                                           R"("audio":"mute","gifFPS":)"
                                                           + fps + R"(,"gifMaxWidth":)" + width
                                                           + R"(,"gifLoopForever":false})"));
        // As the editor and the settings window read it.
        return SettingsStore::load(key, ExportOptions{}, UserDefaults::standard()).sanitized();
    };
    // The record that load() writes, with offered numbers in place; each case below changes only
    // those two.
    const ExportOptions chosen{
        ExportFormat::gif, ExportResolution::p720, ExportAspect::r1x1, ExportAudio::mute, 10, 480, false};
    struct Case {
        const char* fps;
        const char* width;
        std::int64_t usedFps;
        std::int64_t usedWidth;
    };
    // 1e9 is written as a floating-point number but is whole, so it reads and is then replaced.
    // The last case holds the two limits of a 64-bit signed integer, which must read without
    // overflowing.
    for (const Case& c : {Case{"0", "0", 15, 720}, Case{"-1", "-1", 15, 720}, Case{"1e9", "1e9", 15, 720},
                          Case{"20", "1080", 20, 1080}, Case{"9223372036854775807", "-9223372036854775808", 15, 720}}) {
        SCOPED_TRACE(testing::Message() << c.fps << ", " << c.width);
        ExportOptions expected = chosen;
        expected.gifFPS = c.usedFps;
        expected.gifMaxWidth = c.usedWidth;
        EXPECT_EQ(load(c.fps, c.width), expected);
    }
    // 1e19 fits a double but exceeds the 64-bit signed maximum of about 9.22e18, and 10.5 is not
    // whole. The width is a valid 480, so the rate alone makes the entire record fall back, format
    // included. Sanitizing leaves that default as it is, since 15 and 720 are offered.
    for (const char* unreadable : {"1e400", "1e19", "10.5"}) {
        SCOPED_TRACE(unreadable);
        test::LogCapture log;
        EXPECT_EQ(load(unreadable, "480"), ExportOptions{});
    }
    // JSON text has no spelling for these values, so they are put straight into the parsed object
    // and the reader is called without the settings store, which lets its exception be seen.
    for (const double notFinite : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Json j = ExportOptions{};
        j["gifFPS"] = notFinite;
        EXPECT_THROW(j.get<ExportOptions>(), nlohmann::json::exception);
    }
}

} // namespace
} // namespace vantrel
