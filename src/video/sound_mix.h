// The game's sound for a video: each play_sample the game asked for,
// mixed into stereo as the library's mixer plays it. Each play is
// resampled to the output rate with libsamplerate, taken at its volume
// and pan by the library's pan law (a centred sample at half volume on
// each side, one panned hard over at full volume on that side alone),
// summed and clipped; at most MIX_VOICES sound at once, and a play that
// finds them all busy cuts off the oldest, as the library's voices go.
#ifndef KREL_SOUND_MIX_H
#define KREL_SOUND_MIX_H

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <allegro.h>

// The library's mixer gives the game 8 voices unless asked for more.
enum { MIX_VOICES = 8 };

struct MIX_VOICE {
    const std::vector<float> *wave; // the sample at the output rate, mono
    float left;
    float right;
    uint64_t start; // output frames from the start of the video
    uint64_t end;   // where it stops: its end, or where a newer play cut it
};

struct SOUND_MIX {
    int rate = 0;
    uint64_t mixed = 0; // output frames mixed so far
    std::vector<MIX_VOICE> voices;
    // Each sample resampled once for each pitch it is played at.
    std::map<std::pair<const SAMPLE *, int>, std::vector<float>> waves;
    bool heard = false; // any play at all
};

void start_mix(SOUND_MIX *mix, int rate);

// A play as play_sample takes it (volume and pan 0..255, pitch 1000 the
// sample's own), starting at output frame at, which is not before what
// is mixed already (it starts there then). False when libsamplerate
// cannot resample the sample.
bool add_play(SOUND_MIX *mix, const SAMPLE *sample, int volume, int pan, int pitch, uint64_t at);

// The next frames of output into stereo, left and right in turn.
void mix_sound(SOUND_MIX *mix, float *stereo, int frames);

#endif
