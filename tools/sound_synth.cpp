// Each sound is computed in floating point, then normalised to a peak
// safely below full scale, faded in and out so it starts and ends at
// silence, and stored as unsigned 16-bit samples (Allegro's format).
#include "sound_synth.h"

#include <cmath>
#include <vector>

#include "noise.h"

namespace {

typedef std::vector<double> WAVE;

const double PEAK = 0.85;

WAVE silence(double seconds)
{
    return WAVE((size_t)(seconds * SOUND_RATE), 0.0);
}

// A one-pole low-pass filter whose cut-off follows cutoff_hz(time).
template <typename CUTOFF>
void low_pass(WAVE *wave, CUTOFF cutoff_hz)
{
    double y = 0;
    for (size_t i = 0; i < wave->size(); i++) {
        double k = 1 - std::exp(-2 * M_PI * cutoff_hz((double)i / SOUND_RATE) / SOUND_RATE);
        y += k * ((*wave)[i] - y);
        (*wave)[i] = y;
    }
}

SAMPLE *to_sample(WAVE wave, double fade_in, double fade_out)
{
    double loudest = 1e-9;
    for (double v : wave)
        loudest = std::max(loudest, std::fabs(v));
    size_t in = (size_t)(fade_in * SOUND_RATE), out = (size_t)(fade_out * SOUND_RATE);
    for (size_t i = 0; i < wave.size(); i++) {
        double gain = PEAK / loudest;
        if (i < in)
            gain *= (double)i / in;
        if (i + out >= wave.size())
            gain *= (double)(wave.size() - 1 - i) / out;
        wave[i] *= gain;
    }
    SAMPLE *s = create_sample(16, FALSE, SOUND_RATE, (int)wave.size());
    unsigned short *data = (unsigned short *)s->data;
    for (size_t i = 0; i < wave.size(); i++)
        data[i] = (unsigned short)std::lround(32768 + wave[i] * 32767);
    return s;
}

} // namespace

SAMPLE *make_laser_sound()
{
    // A falling square-ish chirp with a quick echo of itself an octave up.
    WAVE w = silence(0.2);
    double phase = 0, phase2 = 0;
    for (size_t i = 0; i < w.size(); i++) {
        double t = (double)i / SOUND_RATE;
        double f = 320 + 2300 * std::exp(-t * 22);
        phase += f / SOUND_RATE;
        phase2 += 2.01 * f / SOUND_RATE;
        double square = std::tanh(4 * std::sin(2 * M_PI * phase));
        double overtone = std::sin(2 * M_PI * phase2);
        w[i] = (0.75 * square + 0.25 * overtone) * std::exp(-t * 16);
    }
    low_pass(&w, [](double) { return 6000.0; });
    return to_sample(w, 0.002, 0.02);
}

SAMPLE *make_cannon_sound()
{
    // A heavy thump: a low sine dropping in pitch under a burst of dark
    // noise, with a little grit from soft clipping.
    WAVE w = silence(0.45);
    RNG rng = make_rng(0x5eed0002);
    WAVE noise = silence(0.45);
    for (double &v : noise)
        v = random_range(&rng, -1, 1);
    for (int pass = 0; pass < 2; pass++)
        low_pass(&noise, [](double t) { return 160 + 1400 * std::exp(-t * 18); });
    double phase = 0;
    for (size_t i = 0; i < w.size(); i++) {
        double t = (double)i / SOUND_RATE;
        double f = 48 + 150 * std::exp(-t * 11);
        phase += f / SOUND_RATE;
        double body = std::sin(2 * M_PI * phase) * std::exp(-t * 6.5);
        double blast = noise[i] * 9.0 * std::exp(-t * 10);
        w[i] = std::tanh(1.4 * (body + blast));
    }
    return to_sample(w, 0.003, 0.06);
}

SAMPLE *make_explosion_sound()
{
    // A crack of bright noise, then a long rumble of dark noise whose
    // colour slowly closes in, with a slow swell so it rolls.
    WAVE w = silence(1.15);
    RNG rng = make_rng(0x5eed0003);
    WAVE crack = silence(1.15), rumble = silence(1.15);
    for (size_t i = 0; i < w.size(); i++) {
        crack[i] = random_range(&rng, -1, 1);
        rumble[i] = random_range(&rng, -1, 1);
    }
    low_pass(&crack, [](double t) { return 1500 + 5000 * std::exp(-t * 25); });
    low_pass(&rumble, [](double t) { return 90 + 700 * std::exp(-t * 3.5); });
    low_pass(&rumble, [](double) { return 400.0; });
    for (size_t i = 0; i < w.size(); i++) {
        double t = (double)i / SOUND_RATE;
        double roll = 1 + 0.35 * std::sin(2 * M_PI * 5.5 * t) * std::exp(-t * 2);
        double c = crack[i] * std::exp(-t * 18);
        double r = rumble[i] * 7.0 * std::exp(-t * 2.6) * roll;
        w[i] = std::tanh(1.3 * (0.7 * c + r));
    }
    return to_sample(w, 0.002, 0.25);
}
