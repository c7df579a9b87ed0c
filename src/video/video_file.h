// A video file written with the ffmpeg libraries: 8-bit pictures with
// their palette, converted with libswscale for the lossy encoders and
// given as they are to GIF's, and stereo sound where the format has it.
// It is written under a temporary name beside the one asked for and
// moved there only when all of it is written, so a failed or stopped
// video leaves no file that looks whole.
#ifndef KREL_VIDEO_FILE_H
#define KREL_VIDEO_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "video/video_format.h"

struct VIDEO_FILE;

// w and h are the picture's size. Null, with *problem set, when the file
// cannot be begun (no such folder, no permission, an encoder that
// refuses the size).
VIDEO_FILE *open_video(const std::string &path, const VIDEO_FORMAT *format, int w, int h,
                       std::string *problem);

bool video_has_sound(const VIDEO_FILE *video);

// One picture: h rows of w palette indices, and the palette as 0xRRGGBB.
bool write_video_picture(VIDEO_FILE *video, const unsigned char *const *rows,
                         const uint32_t palette[256], std::string *problem);

// Stereo frames at VIDEO_SOUND_RATE, left and right in turn, -1..1.
bool write_video_sound(VIDEO_FILE *video, const float *stereo, int frames, std::string *problem);

// Flushes the encoders, closes the file and gives it its name; false with
// *problem set, and nothing left behind, when any of it fails. Frees video.
bool finish_video(VIDEO_FILE *video, std::string *problem);

// Stops, removes the unfinished file and frees video.
void abandon_video(VIDEO_FILE *video);

#endif
