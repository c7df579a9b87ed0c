// The network game's engine. The game runs one millisecond a step with
// the controls of both players for that millisecond: the local player's
// recorded at once, the other's predicted as their last known until they
// arrive. When the other's real controls for a past millisecond differ
// from the prediction, the game goes back to its snapshot from just before
// and replays to the present before the next picture. A replay plays no
// sound a second time; one that only the correction brings about (the
// other's first shot, say) is heard when the replay makes it.
//
// One network game at a time, started after the handshake on both machines
// with the same seed and input delay. While it runs the caller owns
// game_clock: the library's timer must not advance it.
#ifndef KREL_ROLLBACK_H
#define KREL_ROLLBACK_H

#include <cstdint>

#include "net/snapshot.h"

// How many milliseconds of snapshots are kept. The game never runs further
// than this ahead of the other player's last known controls; it waits
// instead (advance_rollback says ROLLBACK_WAIT), so no correction can ever
// need a snapshot older than the ring holds.
enum { ROLLBACK_WINDOW = 1024 };

// The largest input delay start_rollback accepts, in milliseconds.
enum { ROLLBACK_MAX_DELAY = 200 };

enum ROLLBACK_RESULT {
    ROLLBACK_OK = 0,
    ROLLBACK_WAIT,     // too far ahead of the other player: step later
    ROLLBACK_NO_INPUT, // no local controls for the next millisecond yet
    ROLLBACK_REPEAT,   // a millisecond already known, with the same controls
    ROLLBACK_STALE,    // a millisecond older than the ring: dropped
    ROLLBACK_CONFLICT, // a known millisecond sent again with other controls
    ROLLBACK_TOO_FAR,  // a millisecond further ahead than the other can be
    ROLLBACK_NO_MEMORY // a snapshot could not be restored: the game is lost
};

struct ROLLBACK_STATS {
    uint32_t rollbacks;      // replays done
    uint64_t steps_replayed; // milliseconds recomputed by them in all
    uint32_t longest;        // milliseconds of the longest one
};

// Starts the game both machines share: the object list emptied, both ships
// at their starting places at clock 0, no kills, rand() seeded with seed.
// local_player is 0 for Player 1 (the host) or 1; the first input_delay
// milliseconds (0..ROLLBACK_MAX_DELAY) have both players' controls at 0.
// Returns -1 for a bad argument or no memory.
int start_rollback(int local_player, unsigned seed, int input_delay);
void stop_rollback();

// Records the local player's controls for the first millisecond that has
// none, if that is at most the input delay past the next step, and returns
// that millisecond (to send to the other machine); returns 0 when the local
// controls are already recorded that far ahead.
uint32_t add_local_input(unsigned char controls);

// The other player's controls for millisecond ms, in any order and as
// often as they come: ROLLBACK_OK when new, otherwise what the result says.
// A new one for a past millisecond that differs from what was predicted
// marks a replay, done by the next settle or advance.
ROLLBACK_RESULT add_remote_input(uint32_t ms, unsigned char controls);

// Replays what corrections need, then steps one millisecond. Call at most
// once a frame, after add_local_input.
ROLLBACK_RESULT advance_rollback();

// Replays what corrections need; call before drawing a frame that did not
// advance. ROLLBACK_OK or ROLLBACK_NO_MEMORY.
ROLLBACK_RESULT settle_rollback();

// The millisecond the live game shows (game_clock).
uint32_t rollback_present();

// The newest millisecond up to which both players' controls are known and
// stepped: its state is final, the same on both machines.
uint32_t rollback_confirmed();

// Settles, then the state hash at ms: true when ms is confirmed and still
// in the ring (the caller asks soon after ms is confirmed).
bool rollback_hash(uint32_t ms, uint64_t *hash);

// Settles, then the state at ms as it stands for good: null unless ms is
// confirmed and still in the ring.
const GAME_SNAPSHOT *rollback_state(uint32_t ms);

// The controls of player (0 or 1) used or to be used at ms: known ones,
// else the prediction; 0 for a millisecond out of reach.
unsigned char rollback_controls(uint32_t ms, int player);

ROLLBACK_STATS rollback_stats();

#endif
