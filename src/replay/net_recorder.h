// Keeps a network game as both machines agreed it: only milliseconds
// whose controls from both players are known, never a guess that a
// rollback later replaced, so the host's file and the joiner's hold the
// same game chunk for chunk. Each chunk is written once the game is past
// its end, so a pause at its last millisecond is in it.
#ifndef KREL_NET_RECORDER_H
#define KREL_NET_RECORDER_H

#include <string>

#include "replay/record_file.h"

// Before the handshake, so that a file that cannot be written stops the
// game before anyone joins. An empty path keeps the recording in memory
// only (recording_bytes).
bool open_network_recording(const std::string &path, std::string *problem);

// After start_rollback: the header, with header.network set here.
void start_network_recording(RECORD_HEADER header);

// After every step and settle: logs the milliseconds newly confirmed.
void record_confirmed();

// The game pauses after ms, which both machines have confirmed; the
// chunk ends there, so that it is out while the pause lasts.
void record_network_pause(uint32_t ms);

// What is confirmed goes into a last chunk; quit, when either player
// ended the game, adds the end with the kill counts at that moment.
// Before stop_rollback; also closes a file opened for a game that never
// began.
void finish_network_recording(bool quit);

#endif
