/*
 * Pins the stored names, labels and symbols of the capture and audio choices, and the behaviour of
 * the small value types around them. Each enumeration is checked through a table whose rows follow
 * its all... array, so one row covers order, raw value, label and JSON reading together. The rest
 * checks that a target gives back its payload, that display and window records compare and hash by
 * value, and that errors keep their exact text.
 */
#include "media/AudioSource.h"
#include "capture/CaptureError.h"
#include "capture/CaptureMode.h"
#include "capture/CaptureTarget.h"
#include "capture/DisplayInfo.h"
#include "capture/WindowInfo.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace vantrel;
using Json = nlohmann::ordered_json;

TEST(CaptureModeTest, CasesCarryTheirRawValueLabelAndSymbol)
{
    struct Case {
        CaptureMode mode;
        const char* raw;
        const char* label;
        const char* symbol;
    };
    const Case cases[] = {
        {CaptureMode::display, "display", "Full screen", "display"},
        {CaptureMode::region, "region", "Selection", "rectangle.dashed"},
        {CaptureMode::window, "window", "Window", "macwindow"},
    };
    // The loop indexes allCaptureModes by table row, so a different length must stop the test
    // here. The rows also fix the order: display, region, window.
    ASSERT_EQ(allCaptureModes.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allCaptureModes[i], c.mode);
        EXPECT_EQ(rawValue(c.mode), QLatin1String(c.raw));
        EXPECT_EQ(label(c.mode), QLatin1String(c.label));
        EXPECT_EQ(systemImage(c.mode), QLatin1String(c.symbol));
        EXPECT_EQ(fromRawValue<CaptureMode>(QString::fromLatin1(c.raw)), c.mode);
        EXPECT_EQ(Json(c.mode), Json(c.raw));
        EXPECT_EQ(Json(c.raw).get<CaptureMode>(), c.mode);
    }
}

TEST(CaptureModeTest, OnlyExactRawValuesNameAMode)
{
    // Matching is exact: another case, the label "Full screen", an empty string, a leading space
    // or an extra letter all give nullopt.
    for (const char* raw : {"Display", "fullScreen", "Full screen", "", " region", "windows"})
        EXPECT_EQ(fromRawValue<CaptureMode>(QString::fromLatin1(raw)), std::nullopt) << raw;
    // Reading from JSON has no nullopt to return, so an unknown string and a number both throw.
    EXPECT_THROW(Json("Region").get<CaptureMode>(), nlohmann::json::exception);
    EXPECT_THROW(Json(1).get<CaptureMode>(), nlohmann::json::exception);
}

TEST(AudioSourceTest, CasesCarryTheirRawValueLabelAndTracks)
{
    struct Case {
        AudioSource source;
        const char* raw;
        const char* label;
        bool system;
        bool mic;
    };
    // The flags are independent: both turns on the two tracks, none turns on neither.
    const Case cases[] = {
        {AudioSource::none, "none", "No audio", false, false},
        {AudioSource::system, "system", "System audio", true, false},
        {AudioSource::microphone, "microphone", "Microphone", false, true},
        {AudioSource::both, "both", "System + microphone", true, true},
    };
    ASSERT_EQ(allAudioSources.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allAudioSources[i], c.source);
        EXPECT_EQ(rawValue(c.source), QLatin1String(c.raw));
        EXPECT_EQ(label(c.source), QLatin1String(c.label));
        EXPECT_EQ(wantsSystem(c.source), c.system);
        EXPECT_EQ(wantsMic(c.source), c.mic);
        EXPECT_EQ(Json(c.raw).get<AudioSource>(), c.source);
    }
    EXPECT_THROW(Json("System").get<AudioSource>(), nlohmann::json::exception);
}

TEST(CaptureTargetTest, EachKindKeepsItsPayload)
{
    const auto first = CaptureTarget::display();
    ASSERT_NE(first.asDisplay(), nullptr);
    EXPECT_EQ(first.asDisplay()->id, std::nullopt);
    // The unnamed target lives until the end of this full expression, so its payload pointer is
    // still valid when the id is compared.
    EXPECT_EQ(CaptureTarget::display(7).asDisplay()->id, 7u);

    const auto region = CaptureTarget::region(QRectF(10.5, 20, 300, 200));
    ASSERT_NE(region.asRegion(), nullptr);
    EXPECT_EQ(region.asRegion()->rect, QRectF(10.5, 20, 300, 200));
    EXPECT_EQ(region.asDisplay(), nullptr);

    const auto window = CaptureTarget::window(0x2c00007);
    ASSERT_NE(window.asWindow(), nullptr);
    EXPECT_EQ(window.asWindow()->id, 0x2c00007u);
}

TEST(DisplayInfoTest, LabelJoinsNameAndSizeWithMiddleDotAndTimesSign)
{
    const DisplayInfo info{69733248, QStringLiteral("DELL U2720Q"), 2560, 1440};
    EXPECT_EQ(info.label(), QString::fromUtf8("DELL U2720Q \u00B7 2560\u00D71440"));
}

TEST(DisplayInfoTest, EqualityAndHashUseEveryField)
{
    const DisplayInfo a{1, QStringLiteral("A"), 1920, 1080};
    DisplayInfo b = a;
    EXPECT_EQ(a, b);
    b.height = 1200;
    EXPECT_NE(a, b);
    // Three inserts leave two entries: equal values must hash alike for the repeated a to
    // collapse, while b stays apart by its height alone.
    EXPECT_EQ(QSet<DisplayInfo>({a, a, b}).size(), 2);

    const WindowInfo w{5, QStringLiteral("Notes"), QStringLiteral("Editor")};
    WindowInfo v = w;
    EXPECT_EQ(w, v);
    v.app = QStringLiteral("Other");
    EXPECT_NE(w, v);
    EXPECT_EQ(QSet<WindowInfo>({w, v, v}).size(), 2);
}

TEST(CaptureErrorTest, EveryCaseHasItsUserMessage)
{
    EXPECT_EQ(errorDescription(CaptureError::noDisplayAvailable), QStringLiteral("No display available to record."));
    EXPECT_EQ(errorDescription(CaptureError::invalidRegion), QStringLiteral("That capture region is not valid."));
    EXPECT_EQ(errorDescription(CaptureError::windowNotFound), QStringLiteral("No window available to record."));
    EXPECT_EQ(errorDescription(CaptureError::timeout),
              QStringLiteral("Capture took too long and was cancelled. Try again."));
}
