// Keeps a local game as it is played: every frame that changed anything,
// with the reads of the clock that saw the timer move, and each second
// a chunk with the state's hash, written out at once.
#ifndef KREL_RECORDER_H
#define KREL_RECORDER_H

#include <string>
#include <vector>

#include "replay/record_file.h"

// Opens path and writes the header; header.start_clock is filled in from
// the clock now, which the ships about to be made are stamped with. An
// empty path keeps the recording in memory only.
bool start_recording(const std::string &path, RECORD_HEADER header, std::string *problem);
bool recording();

// Every whole chunk written so far, header first, byte for byte what the
// file holds; kept after the recording finishes, until the next starts.
const std::vector<unsigned char> &recording_bytes();

// Between these the frame's reads of the clock are the game's own and
// are kept; outside them (the pilots' look, a pause) they are not.
void record_world_reads();
void record_live_reads();

// Closes the frame; a frame that changed nothing is dropped. The first
// frame, where the ships are made, is always kept.
void end_recorded_frame(const unsigned char controls[2], unsigned char commands);

// After main puts the clock back to 0 before the first frame.
void record_clock_reset();

// The ships made, kept as the recording's first frame when there is one,
// and the clock back to 0 for the first frame: how a local game begins.
// create_starting_ships' result.
int begin_recorded_game();

// Writes what is left and, when the player quit, the end; then closes.
void finish_recording(bool quit);

#endif
