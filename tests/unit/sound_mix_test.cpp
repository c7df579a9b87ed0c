// The video's mixer: where each play lands, at what loudness on each
// side, at what pitch, how the voices run out and how loud sums clip.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "video/sound_mix.h"

namespace {

const int RATE = 48000;

// A mono 16-bit sample holding one level throughout; the library keeps
// its 16-bit samples unsigned.
struct LEVEL_SAMPLE {
    std::vector<uint16_t> data;
    SAMPLE sample = {};
    LEVEL_SAMPLE(float level, unsigned long frames, int freq)
        : data(frames, static_cast<uint16_t>(32768 + level * 32767))
    {
        sample.bits = 16;
        sample.stereo = 0;
        sample.freq = freq;
        sample.priority = 128;
        sample.len = frames;
        sample.loop_end = frames;
        sample.data = data.data();
    }
};

struct MIXED {
    std::vector<float> left;
    std::vector<float> right;
};

MIXED mix_frames(SOUND_MIX *mix, int frames)
{
    std::vector<float> stereo(2 * size_t(frames));
    mix_sound(mix, stereo.data(), frames);
    MIXED out;
    for (int i = 0; i < frames; i++) {
        out.left.push_back(stereo[2 * size_t(i)]);
        out.right.push_back(stereo[2 * size_t(i) + 1]);
    }
    return out;
}

// The first frame louder than a whisper, or -1.
int onset(const std::vector<float> &side)
{
    for (size_t i = 0; i < side.size(); i++)
        if (std::fabs(side[i]) > 0.01f)
            return int(i);
    return -1;
}

int sounding_frames(const std::vector<float> &side)
{
    int n = 0;
    for (float v : side)
        n += std::fabs(v) > 0.01f;
    return n;
}

TEST(SoundMix, VolumeAndPanFollowTheLibrarysLaw)
{
    LEVEL_SAMPLE tone(0.5f, 4800, RATE);
    const struct {
        int volume, pan;
        float left, right;
    } cases[] = {
        {255, 0, 0.5f, 0.0f},   {255, 255, 0.0f, 0.5f},      {255, 128, 0.249f, 0.251f},
        {128, 0, 0.251f, 0.0f}, {255, 64, 0.3745f, 0.1255f}, {0, 128, 0.0f, 0.0f},
        {300, -5, 0.5f, 0.0f}, // held to 0..255 as the game holds its pan
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
        SOUND_MIX mix;
        start_mix(&mix, RATE);
        ASSERT_TRUE(add_play(&mix, &tone.sample, c.volume, c.pan, 1000, 0));
        MIXED out = mix_frames(&mix, 4800);
        // In the middle, away from the resampler's edges.
        EXPECT_NEAR(c.left, out.left[2400], 0.004);
        EXPECT_NEAR(c.right, out.right[2400], 0.004);
    }
}

// A play starts at its own frame, also in a later call than the one that
// mixes it; pitch and the sample's own rate set how long it sounds.
TEST(SoundMix, PlaysLandAtTheirFramesAndLastAsTheirPitchSays)
{
    const struct {
        int freq, pitch;
        uint64_t at;
        int expected_length;
    } cases[] = {
        {RATE, 1000, 1000, 2400},  {RATE, 1000, 5000, 2400}, // in the second call's part
        {RATE, 2000, 1000, 1200},  {RATE / 2, 1000, 3000, 4800},
        {RATE / 4, 500, 0, 19200}, {44100, 1000, 700, 2612},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.freq << " Hz at pitch " << c.pitch << " from " << c.at);
        LEVEL_SAMPLE tone(0.8f, 2400, c.freq);
        SOUND_MIX mix;
        start_mix(&mix, RATE);
        ASSERT_TRUE(add_play(&mix, &tone.sample, 255, 0, c.pitch, c.at));
        MIXED first = mix_frames(&mix, 4000);
        MIXED rest = mix_frames(&mix, 20000);
        first.left.insert(first.left.end(), rest.left.begin(), rest.left.end());
        EXPECT_NEAR(double(c.at), onset(first.left), 3);
        EXPECT_NEAR(c.expected_length, sounding_frames(first.left), 6);
        EXPECT_TRUE(mix.voices.empty()) << "a finished play keeps its voice";
    }
}

// Asked for a frame already mixed, a play starts where the mix is.
TEST(SoundMix, APlayBehindTheMixStartsWhereItIs)
{
    LEVEL_SAMPLE tone(0.8f, 2400, RATE);
    SOUND_MIX mix;
    start_mix(&mix, RATE);
    mix_frames(&mix, 1000);
    ASSERT_TRUE(add_play(&mix, &tone.sample, 255, 0, 1000, 200));
    MIXED out = mix_frames(&mix, 4000);
    EXPECT_NEAR(0, onset(out.left), 3);
    EXPECT_NEAR(2400, sounding_frames(out.left), 6);
}

// The ninth play at once cuts off the oldest, and sums beyond full scale
// are clipped rather than wrapped.
TEST(SoundMix, TheNinthVoiceCutsTheOldestAndLoudSumsClip)
{
    LEVEL_SAMPLE tone(0.2f, 48000, RATE);
    SOUND_MIX mix;
    start_mix(&mix, RATE);
    for (int i = 0; i <= MIX_VOICES; i++)
        ASSERT_TRUE(add_play(&mix, &tone.sample, 255, 0, 1000, 1000 * uint64_t(i) + 100));
    MIXED out = mix_frames(&mix, 60000);
    // Before the ninth: eight voices of 0.2 on the left, clipped at 1.
    EXPECT_FLOAT_EQ(1.0f, out.left[8050]);
    // The first stops where the ninth begins, so its end leaves no gap.
    EXPECT_FLOAT_EQ(1.0f, out.left[48150]);
    // Each later voice ends a thousand frames after the one before it.
    EXPECT_NEAR(0.8f, out.left[52600], 0.01);
    EXPECT_NEAR(0.2f, out.left[55600], 0.01);
    EXPECT_NEAR(0.0f, out.left[56600], 0.01);
    for (float v : out.right)
        ASSERT_EQ(0.0f, v);
}

TEST(SoundMix, NoPlaysMixSilence)
{
    SOUND_MIX mix;
    start_mix(&mix, RATE);
    MIXED out = mix_frames(&mix, 4800);
    EXPECT_EQ(-1, onset(out.left));
    EXPECT_EQ(-1, onset(out.right));
    EXPECT_FALSE(mix.heard);
    EXPECT_EQ(4800u, mix.mixed);
}

} // namespace
