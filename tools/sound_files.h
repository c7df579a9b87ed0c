// WAV files as sound tools write them: PCM of 8, 16, 24 or 32 bits or
// floating point, in the plain or the extensible format (which ffmpeg and
// others write above 48 kHz, above 16 bits or above two channels), of any
// number of channels. Allegro's loader takes only plain 8- and 16-bit PCM.
#ifndef KREL_TOOLS_SOUND_FILES_H
#define KREL_TOOLS_SOUND_FILES_H

#include <string>

#include <allegro.h>

// The WAV at path as a mono sample at its own rate, the channels mixed: 8
// bits from an 8-bit file, else 16; nullptr with *problem otherwise.
SAMPLE *load_wav_sound(const std::string &path, std::string *problem);

#endif
