// The kinds of video file, told by the ending of the name, and the
// encoders of Debian's libavcodec that write each of them.
#ifndef KREL_VIDEO_FORMAT_H
#define KREL_VIDEO_FORMAT_H

#include <string>

// Pictures at 50 a second of game time: 20 ms each, a whole number of
// the game's milliseconds and of a GIF's hundredths of a second.
enum { VIDEO_FRAMES_PER_SECOND = 50, VIDEO_FRAME_MS = 1000 / VIDEO_FRAMES_PER_SECOND };

// Sound at the rate Opus encodes, which AAC and Vorbis take too.
enum { VIDEO_SOUND_RATE = 48000 };

struct VIDEO_FORMAT {
    const char *ending;      // ".webm", ".mp4", ".gif"
    const char *muxer;       // libavformat's name for the container
    const char *video[2];    // encoders by their libavcodec names, the first found is used
    const char *audio[2];    // both null: a format without sound
    const char *video_names; // for the line that says none is there
    const char *audio_names;
};

// The format path's ending asks for, with the encoders this libavcodec
// has; null with *problem set, a line to print, when the ending is none
// of them or an encoder it needs is missing.
const VIDEO_FORMAT *video_format_for(const std::string &path, std::string *problem);

// The encoder of names that this libavcodec has, or null.
const char *present_encoder(const char *const names[2]);

#endif
