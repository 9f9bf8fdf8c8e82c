/*
 * Lays sound files out on the tracks of a composition, reads the mix back as interleaved stereo
 * floats and measures it. One helper builds the composition and another reads it from a given time
 * to the end; two more judge the left channel, by how strong a frequency is and by how far its
 * phase is from the source's. The tests use these to check which tracks are heard, that cuts fall
 * on the exact sample, and what happens at the ends and with nothing to play. Positions and
 * lengths count sample pairs, so an index into the floats is twice as large.
 */
#include "MediaFixtures.h"

#include "platform/media/CompositionAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vantrel;
using namespace vantrel::media;
using namespace vantrel::test;

namespace {

struct Sound {
    QString path;
    int stream;
    double sourceStart;
    double duration;
    double at;
};

// A composition with one audio track per entry of `tracks`.
std::shared_ptr<Composition> soundComposition(const std::vector<std::vector<Sound>>& tracks)
{
    auto composition = std::make_shared<Composition>();
    for (const auto& stretches : tracks) {
        CompositionTrack& track = composition->addTrack(TrackKind::audio);
        for (const Sound& s : stretches)
            EXPECT_TRUE(track.insert(s.path, s.stream, {seconds(s.sourceStart), seconds(s.duration)}, seconds(s.at)));
    }
    return composition;
}

// Reads from `from` to the end. If the audio can't be made, the result is empty and the test has
// already failed.
std::vector<float> readAll(const std::shared_ptr<const Composition>& composition, MediaTime from = MediaTime::zero())
{
    auto audio = CompositionAudio::create(composition);
    EXPECT_TRUE(audio);
    if (!audio)
        return {};
    (*audio)->seek(from);
    // Two floats for each position: 1.5 s from zero is 72000 positions and 144000 floats.
    std::vector<float> samples(static_cast<size_t>((*audio)->length() - (*audio)->position()) * 2);
    int done = 0;
    // In uneven pieces, as a player asks for them.
    for (int piece = 0; done * 2 < static_cast<int>(samples.size()); piece = (piece + 1) % 3) {
        // Asks for 1000, 1777 and 2554 in rotation, and at the end for no more than still fits the
        // buffer.
        const int want = std::min(1000 + 777 * piece, static_cast<int>(samples.size()) / 2 - done);
        auto read = (*audio)->read(samples.data() + done * 2, want);
        EXPECT_TRUE(read) << (read ? "" : read.error().message.toStdString());
        // A read of nothing ends the loop too, or it would spin; the count below then shows what
        // is missing.
        if (!read || *read == 0)
            break;
        done += *read;
    }
    EXPECT_EQ(done * 2, static_cast<int>(samples.size()));
    return samples;
}

// The strength of `hertz` in the left channel (Goertzel), about the sine's amplitude.
double strength(const std::vector<float>& samples, double hertz)
{
    const size_t count = samples.size() / 2;
    const double w = 2 * std::numbers::pi * hertz / CompositionAudio::sampleRate;
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        // The recurrence leaves the frequency's power in the last two states, so no sine table or
        // second sum is needed.
        const double s0 = samples[i * 2] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // A sine of amplitude A sums to about A·count/2, hence the factor 2/count. Rounding can take
    // the power just below zero, which the square root must not see.
    return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(count);
}

// How far (radians) the left channel from sample `first` on for `count` samples lags behind
// the fixture's sine of `hertz` that starts at source sample `sourceFirst`.
double phaseError(const std::vector<float>& samples, size_t first, size_t count, double hertz, size_t sourceFirst)
{
    const double w = 2 * std::numbers::pi * hertz / CompositionAudio::sampleRate;
    double inPhase = 0, quadrature = 0;
    for (size_t i = 0; i < count; ++i) {
        const double x = samples[(first + i) * 2];
        // For A·sin(wt + φ) the two sums come to A·count/2 times cos φ and sin φ, so their
        // arctangent is φ whatever the loudness. The 12000 samples used below are 110 whole
        // periods of 440 Hz, which keeps the cross terms out.
        inPhase += x * std::sin(w * static_cast<double>(sourceFirst + i));
        quadrature += x * std::cos(w * static_cast<double>(sourceFirst + i));
    }
    return std::atan2(quadrature, inPhase);
}

} // namespace

TEST(CompositionAudioTest, EveryTrackIsInTheMix)
{
    const QString tones = MediaFixtures::twoTones();
    const struct {
        const char* name;
        std::vector<std::vector<Sound>> tracks;
        bool low;
        bool high;
    } cases[] = {
        {"both tracks of one file", {{{tones, 1, 0, 1.5, 0}}, {{tones, 2, 0, 1.5, 0}}}, true, true},
        {"the first alone", {{{tones, 1, 0, 1.5, 0}}}, true, false},
        {"the second alone", {{{tones, 2, 0, 1.5, 0}}}, false, true},
        {"a file of sound alone beside one",
         {{{MediaFixtures::soundOnly(), 0, 0, 1, 0}}, {{tones, 2, 0, 1, 0}}},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> samples = readAll(soundComposition(c.tracks));
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(strength(samples, 440) > 0.15, c.low) << strength(samples, 440);
        EXPECT_EQ(strength(samples, 1000) > 0.15, c.high) << strength(samples, 1000);
        // No source holds 700 Hz, so strength there would be noise or distortion from the mixing.
        EXPECT_LT(strength(samples, 700), 0.02);
        for (float sample : samples)
            ASSERT_LE(std::abs(sample), 1.0f);
    }
}

TEST(CompositionAudioTest, StretchesStartOnTheirExactSample)
{
    const QString tones = MediaFixtures::twoTones();
    const std::vector<float> whole = readAll(soundComposition({{{tones, 1, 0, 1.5, 0}}}));
    // Split in two at 0.5 s: the same samples. Reordered: each part where it went.
    const std::vector<float> split = readAll(soundComposition({{{tones, 1, 0, 0.5, 0}, {tones, 1, 0.5, 1.0, 0.5}}}));
    const std::vector<float> swapped = readAll(soundComposition({{{tones, 1, 0.5, 1.0, 0}, {tones, 1, 0, 0.5, 1.0}}}));
    const std::vector<float> fromMiddle = readAll(soundComposition({{{tones, 1, 0, 1.5, 0}}}), seconds(0.5));
    ASSERT_EQ(whole.size(), 144000u);
    ASSERT_EQ(split.size(), whole.size());
    ASSERT_EQ(swapped.size(), whole.size());
    ASSERT_EQ(fromMiddle.size(), 96000u);
    double worst = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        worst = std::max<double>(worst, std::abs(split[i] - whole[i]));
    for (size_t i = 0; i < 96000; ++i) {
        // Floats 48000 on are the source from 0.5 s, which is where both the swapped layout and
        // the late seek begin.
        worst = std::max<double>(worst, std::abs(swapped[i] - whole[48000 + i]));
        worst = std::max<double>(worst, std::abs(fromMiddle[i] - whole[48000 + i]));
    }
    for (size_t i = 0; i < 48000; ++i)
        worst = std::max<double>(worst, std::abs(swapped[96000 + i] - whole[i]));
    EXPECT_LT(worst, 1e-4);
    // And against the source itself: one sample off is 0.058 rad at 440 Hz.
    EXPECT_NEAR(phaseError(whole, 0, 12000, 440, 0), 0.0, 0.015);
    // The swapped layout opens with source sample 24000 and reaches source sample 0 after one
    // second, at position 48000.
    EXPECT_NEAR(phaseError(swapped, 0, 12000, 440, 24000), 0.0, 0.015);
    EXPECT_NEAR(phaseError(swapped, 48000, 12000, 440, 0), 0.0, 0.015);
}

TEST(CompositionAudioTest, SeeksAreClampedAndAnEmptyCompositionIsSilentAndShort)
{
    auto composition = soundComposition({{{MediaFixtures::soundOnly(), 0, 0, 1, 0}}});
    auto audio = CompositionAudio::create(composition);
    ASSERT_TRUE(audio);
    (*audio)->seek(seconds(-1));
    EXPECT_EQ((*audio)->position(), 0);
    (*audio)->seek(seconds(5));
    EXPECT_EQ((*audio)->position(), 48000);
    float sample[2] = {};
    // At the end a read succeeds and gives 0; it is not an error.
    EXPECT_EQ(*(*audio)->read(sample, 1), 0);

    auto none = CompositionAudio::create(std::make_shared<Composition>());
    ASSERT_TRUE(none);
    EXPECT_EQ((*none)->length(), 0);
    EXPECT_EQ(*(*none)->read(sample, 1), 0);
}
