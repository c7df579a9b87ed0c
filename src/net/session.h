// The protocol of a network game between the two machines, apart from the
// screen and the socket: this machine's controls sent until acknowledged,
// the other's taken in order into the rollback, the once-a-second hashes
// compared, and the pause and its resume agreed. All of it goes with the
// controls, each said again in later messages, so that loss costs no
// more than the next message: nothing waits on the link's resends. The caller hands in each
// decoded message from the other machine with the time, and sends what
// the outbox holds; nothing here reads a clock, a key or the network.
#ifndef KREL_NET_SESSION_H
#define KREL_NET_SESSION_H

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "net/message.h"

// Both machines compare their state's hash this often, in game time.
const uint32_t NET_HASH_EVERY = 1000;

struct NET_HASH_REPEAT {
    uint32_t moment;
    uint64_t hash;
    int left; // messages of controls it still goes with
};

struct NET_OUTGOING {
    std::vector<unsigned char> bytes;
    bool reliable;
};

struct NET_SESSION {
    int status = -1;            // the exit status, set once the game is over
    const char *line = nullptr; // what to print then, if anything
    bool left = false;          // a goodbye is in the outbox: close after it
    std::vector<NET_OUTGOING> outbox;

    uint32_t input_delay = 0;
    std::vector<unsigned char> history; // own controls kept for resending
    uint32_t local_newest = 0;          // newest own millisecond recorded
    uint32_t acked_by_remote = 0;
    uint32_t remote_heard = 0;    // the other's controls, without a gap
    uint32_t remote_heard_at = 0; // the time remote_heard grew
    uint32_t last_send = 0;
    unsigned char last_sent_controls = 0;
    uint32_t whole_sent_at = 0; // when all unacknowledged controls last went

    // The round trip as the game sees it: from sending own controls to
    // hearing them acknowledged, the least of the last two seconds, so
    // that neither a late answer nor a stall of the other counts.
    std::vector<uint32_t> first_sent; // when each own millisecond first went
    uint32_t sent_up_to = 0;
    std::deque<std::pair<uint32_t, uint32_t>> trips; // (when, how long)
    uint32_t round_trip = 0;

    uint32_t heard_at = 0;  // the time of the other's latest message
    uint32_t scanned = 0;   // confirmed milliseconds looked at
    uint32_t run_ahead = 0; // how far past what both know the game may run

    // A pause is agreed in rounds: each machine names one moment, its own
    // or in answer to the other's, never one it has passed; the later of
    // the two is the pause on both.
    uint32_t pause_mine = 0;    // 0: none named this round
    uint32_t pause_theirs = 0;  // 0: none heard this round
    uint32_t pause_held = 0;    // the moment of the latest pause reached
    uint32_t pause_repeat = 0;  // own moment of the pause held, said again
    uint32_t resume_repeat = 0; // a pause this machine ended, said again
    uint32_t resumed_by_remote = 0;
    std::map<uint32_t, uint64_t> my_hashes;
    std::map<uint32_t, uint64_t> their_hashes;
    std::vector<NET_HASH_REPEAT> hashes_to_repeat;

    // Where the two clocks stand apart: how far this game stood past the
    // other's moment when its newest controls came (heard_late), and the
    // same of this machine's as the other last said (their_late). Its
    // word on controls sent before this clock last moved, with the game
    // at clock_moved_at, says nothing of it now.
    int32_t heard_late = NET_UNKNOWN_LATE;
    int32_t their_late = NET_UNKNOWN_LATE;
    uint32_t clock_moved_at = 0;

    uint32_t hash_checks = 0;
    unsigned char remote_last = 0; // the other's controls at remote_heard
    uint64_t lag_total = 0;        // game milliseconds from the other's
    uint32_t lag_count = 0;        // change of controls to its arrival here
    uint32_t lag_longest = 0;
};

extern const char *const NET_LEFT_LINE;
extern const char *const NET_LOST_LINE;
extern const char *const NET_DISAGREE_LINE;

// After start_rollback with the same input delay; now is the time in
// milliseconds of whatever clock the caller keeps.
void start_session(NET_SESSION *session, uint32_t input_delay, uint32_t now);

// Ends the game with status and line (which may be null), saying goodbye
// with reason unless it is negative. Only the first end counts.
void end_session(NET_SESSION *session, int status, const char *line, int reason);

// One message from the other machine.
void session_take(NET_SESSION *session, const NET_MESSAGE &message, uint32_t now);

// Own controls, as add_local_input recorded them at ms; true when they
// differ from the last ones sent.
bool session_record_local(NET_SESSION *session, uint32_t ms, unsigned char controls);

// Own controls not yet acknowledged, those of the last REPEAT_MS (or all
// once an acknowledgement is overdue), at once when they changed, else at
// a steady beat, so that the other machine hears from this one while
// nothing changes; with them the moment this machine named for a pause
// until the pause is over, its resume until the other goes on, and each
// hash a few times.
void session_send_inputs(NET_SESSION *session, uint32_t now, bool changed);

// Where the other machine's game stands less this one's, from how late
// each heard the other's latest controls: the delays each way take each
// other out, as far as they are alike. False while either is unknown.
bool session_clock_offset(const NET_SESSION *session, double *offset);

// This machine's clock has moved against the other's, with the game at
// present: what the other says of earlier controls no longer holds.
void session_clock_moved(NET_SESSION *session, uint32_t present);

// Looks at milliseconds newly confirmed for the moments whose hash the
// two machines compare.
void session_scan_confirmed(NET_SESSION *session);

// How far the game may run past what both machines know: half the round
// trip and room for a late message, within the rollback window.
uint32_t run_ahead_for(uint32_t round_trip);

// The player asks for a pause at moment (the present and a round trip, so
// that the answer comes before the game stands there); nothing when a
// pause is being agreed already.
void session_ask_pause(NET_SESSION *session, uint32_t moment);

// The agreed pause's moment, 0 while none is agreed.
uint32_t session_pause_moment(const NET_SESSION *session);

// Whether the game may step millisecond next: not past a pause agreed or
// named, nor further than run_ahead past what both know.
bool session_may_step(const NET_SESSION *session, uint32_t next);

// Whether it would step but for the other machine: too far ahead of it,
// or standing at its own pause's moment waiting for the answer.
bool session_waits_for_other(const NET_SESSION *session, uint32_t next);

// True and *moment set when the game stands at a pause's moment and both
// machines' controls up to it are known; the pause is then taken away.
bool session_pause_reached(NET_SESSION *session, uint32_t *moment);

// A key on this machine ends the pause at moment on both.
void session_resume(NET_SESSION *session, uint32_t moment);

// The pause held is over, by a key on either machine.
void session_pause_over(NET_SESSION *session);

// Whether the other machine has ended the pause at moment.
bool session_resumed_by_remote(const NET_SESSION *session, uint32_t moment);

#endif
