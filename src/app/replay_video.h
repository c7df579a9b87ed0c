// A recording written as a video file, headless: no window and no X
// display. Each picture is drawn by the game's own drawing into a memory
// screen at the asked scale, 50 a second of game time; the game's plays
// of its samples are mixed into the sound track.
#ifndef KREL_REPLAY_VIDEO_H
#define KREL_REPLAY_VIDEO_H

#include "app/options.h"

// A recorded pause is held this long in the video, then the game goes on.
enum { VIDEO_PAUSE_HOLD_MS = 1000 };

// Writes options.replay_file to options.video_file; the exit status.
int write_replay_video(const char *argv0, GAME_OPTIONS options);

#endif
