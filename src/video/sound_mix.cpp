/*
 * Turns timed plays into a stereo stream in two stages: add_play gets a resampled wave from
 * wave_for and queues a voice, and mix_sound adds up the voices that overlap the next stretch of
 * output. Both work from mix->mixed, the position on the output timeline, which mix_sound moves
 * forward. start_mix clears everything, so it comes first.
 */
#include "video/sound_mix.h"

#include <algorithm>

#include <samplerate.h>

void start_mix(SOUND_MIX *mix, int rate)
{
    *mix = SOUND_MIX();
    mix->rate = rate;
}

// The library keeps samples unsigned, 8 or 16 bits; a stereo one is
// heard here as the mean of its sides, then panned as a mono one.
static std::vector<float> sample_wave(const SAMPLE *sample)
{
    int channels = sample->stereo ? 2 : 1;
    std::vector<float> wave(sample->len, 0.0f);
    for (unsigned long i = 0; i < sample->len; i++) {
        float sum = 0;
        for (int c = 0; c < channels; c++) {
            unsigned long at = i * channels + c;
            // Unsigned samples have their silence in the middle: in 8 bits, 128 becomes 0, 0
            // becomes -1 and 255 about 0.99.
            if (sample->bits == 8)
                sum += (static_cast<const unsigned char *>(sample->data)[at] - 128) / 128.0f;
            else
                sum += (static_cast<const uint16_t *>(sample->data)[at] - 32768) / 32768.0f;
        }
        wave[i] = sum / channels;
    }
    return wave;
}

static const std::vector<float> *wave_for(SOUND_MIX *mix, const SAMPLE *sample, int pitch)
{
    auto key = std::make_pair(sample, pitch);
    auto found = mix->waves.find(key);
    if (found != mix->waves.end())
        return &found->second;
    std::vector<float> in = sample_wave(sample);
    // Output frames for each input frame: at rate 48000, a 24000 Hz sample gives 2 at pitch 1000
    // and 1 at pitch 2000.
    double ratio = double(mix->rate) * 1000.0 / (double(sample->freq) * pitch);
    // The 16 spare frames leave room for rounding; the resize below trims to what was really
    // produced.
    std::vector<float> out(static_cast<size_t>(in.size() * ratio) + 16);
    SRC_DATA job = {};
    job.data_in = in.data();
    job.input_frames = static_cast<long>(in.size());
    job.data_out = out.data();
    job.output_frames = static_cast<long>(out.size());
    job.src_ratio = ratio;
    if (in.empty() || !src_is_valid_ratio(ratio) ||
        src_simple(&job, SRC_SINC_MEDIUM_QUALITY, 1) != 0)
        return nullptr;
    out.resize(static_cast<size_t>(job.output_frames_gen));
    // Voices keep pointers to these waves. std::map does not move its elements on insertion, so
    // later waves leave those pointers good.
    return &(mix->waves[key] = std::move(out));
}

bool add_play(SOUND_MIX *mix, const SAMPLE *sample, int volume, int pan, int pitch, uint64_t at)
{
    if (pitch <= 0 || sample->freq <= 0)
        return false;
    const std::vector<float> *wave = wave_for(mix, sample, pitch);
    if (!wave)
        return false;
    mix->heard = true;
    at = std::max(at, mix->mixed);
    MIX_VOICE *oldest = nullptr;
    int sounding = 0;
    for (MIX_VOICE &voice : mix->voices) {
        if (voice.end <= at)
            continue;
        sounding++;
        if (!oldest || voice.start < oldest->start)
            oldest = &voice;
    }
    // end is exclusive, so the cut voice falls silent on the very frame where the new one starts.
    if (sounding >= MIX_VOICES)
        oldest->end = at;
    volume = std::clamp(volume, 0, 255);
    pan = std::clamp(pan, 0, 255);
    float gain = volume / 255.0f;
    // At volume 255, pan 255 gives left 0 and right 1, and pan 128 gives about 0.498 and 0.502.
    mix->voices.push_back(
        {wave, gain * (255 - pan) / 255.0f, gain * pan / 255.0f, at, at + wave->size()});
    return true;
}

void mix_sound(SOUND_MIX *mix, float *stereo, int frames)
{
    std::fill(stereo, stereo + 2 * frames, 0.0f);
    uint64_t from = mix->mixed;
    uint64_t to = from + static_cast<uint64_t>(frames);
    for (const MIX_VOICE &voice : mix->voices) {
        uint64_t begin = std::max(from, voice.start);
        // A voice wholly outside this stretch gets begin >= end and adds nothing.
        uint64_t end = std::min(to, voice.end);
        for (uint64_t i = begin; i < end; i++) {
            float value = (*voice.wave)[i - voice.start];
            stereo[2 * (i - from)] += value * voice.left;
            stereo[2 * (i - from) + 1] += value * voice.right;
        }
    }
    for (int i = 0; i < 2 * frames; i++)
        stereo[i] = std::clamp(stereo[i], -1.0f, 1.0f);
    // Voices that reach past to stay for the next call.
    mix->voices.erase(std::remove_if(mix->voices.begin(), mix->voices.end(),
                                     [to](const MIX_VOICE &voice) { return voice.end <= to; }),
                      mix->voices.end());
    mix->mixed = to;
}
