#include "net/session.h"

#include <algorithm>

#include "net/rollback.h"

// Inputs go out at once when they change, but not more often than this,
// and at least this often when they do not. Most datagrams are beats, and
// each costs some 60 bytes however little it carries, so the beat is no
// quicker than the pace and the acknowledgements need.
static const uint32_t SEND_GAP_MS = 1;
static const uint32_t SEND_EVERY_MS = 50;
// A message repeats own controls this far back from its newest, however
// much is unacknowledged: several messages carry each millisecond, so loss
// seldom leaves a gap, and a message no longer grows with the round trip.
static const uint32_t REPEAT_MS = 250;
// An acknowledgement this much later than the round trip says a gap was
// left after all: the next message carries everything unacknowledged.
static const uint32_t RESEND_ROOM_MS = 100;
// Each hash goes with this many messages of controls: nothing of the
// game rides the reliable channel, whose resends back off under loss.
static const int HASH_REPEATS = 6;
// Own controls kept for resending; far more than can be unacknowledged.
static const uint32_t HISTORY = 4096;
// Hashes kept while waiting for the other machine's of the same moment.
static const size_t HASHES_KEPT = 8;
static const uint32_t ROUND_TRIP_WINDOW_MS = 2000;

const char *const NET_LEFT_LINE = "krel: the other player left";
const char *const NET_LOST_LINE = "krel: lost the connection to the other player";
const char *const NET_DISAGREE_LINE = "krel: the two games no longer agree";

static void put(NET_SESSION *session, std::vector<unsigned char> bytes, bool reliable)
{
    session->outbox.push_back({std::move(bytes), reliable});
}

static uint32_t resend_after(const NET_SESSION *session)
{
    return session->round_trip + session->round_trip / 4 + RESEND_ROOM_MS;
}

void start_session(NET_SESSION *session, uint32_t input_delay, uint32_t now)
{
    *session = NET_SESSION();
    session->input_delay = input_delay;
    session->history.assign(HISTORY, 0);
    session->first_sent.assign(HISTORY, now);
    session->sent_up_to = input_delay;
    session->local_newest = input_delay;
    session->acked_by_remote = input_delay;
    session->remote_heard = input_delay;
    session->remote_heard_at = now;
    session->heard_at = now;
    session->run_ahead = run_ahead_for(0);
    session->last_send = now - SEND_EVERY_MS;
    session->whole_sent_at = now;
}

void end_session(NET_SESSION *session, int status, const char *line, int reason)
{
    if (session->status >= 0)
        return;
    session->status = status;
    session->line = line;
    if (reason >= 0) {
        put(session, encode_leave(static_cast<unsigned char>(reason)), true);
        session->left = true;
    }
}

static void keep_bounded(std::map<uint32_t, uint64_t> *hashes)
{
    while (hashes->size() > HASHES_KEPT)
        hashes->erase(hashes->begin());
}

static void compare_hashes(NET_SESSION *session, uint32_t moment)
{
    auto mine = session->my_hashes.find(moment);
    auto theirs = session->their_hashes.find(moment);
    if (mine == session->my_hashes.end() || theirs == session->their_hashes.end())
        return;
    if (mine->second != theirs->second) {
        end_session(session, 1, NET_DISAGREE_LINE, LEAVE_DISAGREE);
        return;
    }
    session->hash_checks++;
}

static void take_inputs(NET_SESSION *session, const NET_INPUTS &inputs, uint32_t now)
{
    uint32_t count = static_cast<uint32_t>(inputs.controls.size());
    uint32_t last = inputs.first + count - 1;
    // Only what joins on to what is known, so the acknowledgement can be
    // one number; what was lost comes again in the next message.
    if (count == 0 || inputs.first == 0 || last < inputs.first ||
        inputs.first > session->remote_heard + 1 || last <= session->remote_heard)
        return;
    for (uint32_t ms = session->remote_heard + 1; ms <= last; ms++) {
        unsigned char controls = inputs.controls[ms - inputs.first];
        ROLLBACK_RESULT result = add_remote_input(ms, controls);
        if (result != ROLLBACK_OK && result != ROLLBACK_REPEAT && result != ROLLBACK_STALE)
            break;
        if (controls != session->remote_last) {
            uint32_t lag = rollback_present() > ms ? rollback_present() - ms : 0;
            session->lag_total += lag;
            session->lag_count++;
            session->lag_longest = std::max(session->lag_longest, lag);
        }
        session->remote_last = controls;
        session->remote_heard = ms;
        session->remote_heard_at = now;
    }
    // The sender's newest controls, recorded input_delay ahead of its game.
    if (session->remote_heard == last) {
        int32_t late = static_cast<int32_t>(rollback_present() + session->input_delay - last);
        session->heard_late = std::max<int32_t>(INT16_MIN + 1, std::min<int32_t>(INT16_MAX, late));
    }
}

static void take_acknowledgement(NET_SESSION *session, uint32_t acked, uint32_t now)
{
    if (acked <= session->acked_by_remote || acked > session->sent_up_to)
        return;
    session->acked_by_remote = acked;
    auto &trips = session->trips;
    trips.push_back({now, now - session->first_sent[acked % HISTORY]});
    while (now - trips.front().first > ROUND_TRIP_WINDOW_MS)
        trips.pop_front();
    session->round_trip = trips.front().second;
    for (const auto &trip : trips)
        session->round_trip = std::min(session->round_trip, trip.second);
}

static void take_pause(NET_SESSION *session, uint32_t moment)
{
    // One moment a round, later than the last pause; any other is not
    // the other machine's game.
    if (session->pause_theirs != 0 || moment <= session->pause_held)
        return;
    session->pause_theirs = moment;
    if (session->pause_mine == 0) {
        session->pause_mine = std::max(moment, rollback_present());
        put(session, encode_pause(session->pause_mine), false);
    }
}

void session_take(NET_SESSION *session, const NET_MESSAGE &message, uint32_t now)
{
    if (session->status >= 0)
        return;
    session->heard_at = now;
    switch (message.kind) {
    case MSG_INPUTS:
        if (message.inputs.late != NET_UNKNOWN_LATE &&
            message.inputs.acked - session->input_delay > session->clock_moved_at) {
            session->their_late = message.inputs.late;
        }
        take_acknowledgement(session, message.inputs.acked, now);
        take_inputs(session, message.inputs, now);
        break;
    case MSG_HASH:
        // A repeat of one heard is compared once.
        if (message.moment % NET_HASH_EVERY != 0 || message.moment == 0 ||
            session->their_hashes.count(message.moment))
            break;
        session->their_hashes[message.moment] = message.hash;
        keep_bounded(&session->their_hashes);
        compare_hashes(session, message.moment);
        break;
    case MSG_PAUSE:
        take_pause(session, message.moment);
        break;
    case MSG_RESUME:
        // Only the pause this machine holds or is on its way to.
        if (message.moment != 0 && (message.moment == session->pause_held ||
                                    message.moment == session_pause_moment(session)))
            session->resumed_by_remote = message.moment;
        break;
    case MSG_LEAVE:
        if (message.reason == LEAVE_DISAGREE)
            end_session(session, 1, NET_DISAGREE_LINE, -1);
        else
            end_session(session, 0, NET_LEFT_LINE, -1);
        break;
    default:
        break;
    }
}

bool session_record_local(NET_SESSION *session, uint32_t ms, unsigned char controls)
{
    session->history[ms % HISTORY] = controls;
    session->local_newest = ms;
    return controls != session->last_sent_controls;
}

void session_send_inputs(NET_SESSION *session, uint32_t now, bool changed)
{
    if (session->status >= 0)
        return;
    uint32_t since = now - session->last_send;
    if (!(since >= SEND_EVERY_MS || (changed && since >= SEND_GAP_MS)))
        return;
    NET_INPUTS inputs;
    inputs.first = session->acked_by_remote + 1;
    inputs.acked = session->remote_heard;
    inputs.late = static_cast<int16_t>(session->heard_late);
    uint32_t last = std::min(session->local_newest, session->acked_by_remote + NET_MAX_INPUTS);
    bool overdue = inputs.first <= session->sent_up_to &&
                   now - session->first_sent[inputs.first % HISTORY] > resend_after(session) &&
                   now - session->whole_sent_at > resend_after(session);
    if (overdue) {
        session->whole_sent_at = now;
    } else {
        // Never past what was not sent yet, which a stalled frame may hold.
        uint32_t recent = last > REPEAT_MS ? last - REPEAT_MS + 1 : 1;
        inputs.first = std::max(inputs.first, std::min(session->sent_up_to + 1, recent));
    }
    for (uint32_t ms = inputs.first; ms <= last; ms++)
        inputs.controls.push_back(session->history[ms % HISTORY]);
    for (uint32_t ms = session->sent_up_to + 1; ms <= last; ms++)
        session->first_sent[ms % HISTORY] = now;
    session->sent_up_to = std::max(session->sent_up_to, last);
    put(session, encode_inputs(inputs), false);
    uint32_t named = session->pause_mine ? session->pause_mine : session->pause_repeat;
    if (named != 0)
        put(session, encode_pause(named), false);
    // Until the other's controls past the pause say it has gone on.
    if (session->resume_repeat != 0 &&
        session->remote_heard > session->resume_repeat + session->input_delay)
        session->resume_repeat = 0;
    if (session->resume_repeat != 0)
        put(session, encode_resume(session->resume_repeat), false);
    for (auto &h : session->hashes_to_repeat) {
        put(session, encode_hash(h.moment, h.hash), false);
        h.left--;
    }
    auto &repeats = session->hashes_to_repeat;
    repeats.erase(std::remove_if(repeats.begin(), repeats.end(),
                                 [](const NET_HASH_REPEAT &h) { return h.left <= 0; }),
                  repeats.end());
    session->last_send = now;
    session->last_sent_controls = session->history[session->local_newest % HISTORY];
}

bool session_clock_offset(const NET_SESSION *session, double *offset)
{
    if (session->heard_late == NET_UNKNOWN_LATE || session->their_late == NET_UNKNOWN_LATE)
        return false;
    *offset = (session->their_late - session->heard_late) / 2.0;
    return true;
}

void session_clock_moved(NET_SESSION *session, uint32_t present)
{
    session->clock_moved_at = present;
    session->their_late = NET_UNKNOWN_LATE;
}

void session_scan_confirmed(NET_SESSION *session)
{
    uint32_t confirmed = rollback_confirmed();
    for (uint32_t ms = session->scanned + 1; ms <= confirmed && session->status < 0; ms++) {
        uint64_t hash;
        if (ms % NET_HASH_EVERY == 0 && rollback_hash(ms, &hash)) {
            session->my_hashes[ms] = hash;
            keep_bounded(&session->my_hashes);
            put(session, encode_hash(ms, hash), false);
            session->hashes_to_repeat.push_back({ms, hash, HASH_REPEATS - 1});
            compare_hashes(session, ms);
        }
    }
    session->scanned = std::max(session->scanned, confirmed);
}

uint32_t run_ahead_for(uint32_t round_trip)
{
    // A message a beat late, a frame of the other's, jitter, and a busy
    // machine's late frame.
    const uint32_t ROOM = 250, LEAST = 250, MOST = ROLLBACK_WINDOW - 64;
    return std::min(MOST, std::max(LEAST, round_trip / 2 + ROOM));
}

void session_ask_pause(NET_SESSION *session, uint32_t moment)
{
    if (session->pause_mine != 0 || session->status >= 0)
        return;
    session->pause_mine = std::max(moment, rollback_present());
    put(session, encode_pause(session->pause_mine), false);
}

uint32_t session_pause_moment(const NET_SESSION *session)
{
    if (session->pause_mine == 0 || session->pause_theirs == 0)
        return 0;
    return std::max(session->pause_mine, session->pause_theirs);
}

bool session_may_step(const NET_SESSION *session, uint32_t next)
{
    // Once agreed, on to the agreed moment, which may lie past the one
    // this machine named: its message came too late for the other.
    uint32_t agreed = session_pause_moment(session);
    uint32_t stop = agreed != 0 ? agreed : session->pause_mine;
    if (stop != 0 && next > stop)
        return false;
    return next - rollback_confirmed() < session->run_ahead;
}

bool session_waits_for_other(const NET_SESSION *session, uint32_t next)
{
    if (session_pause_moment(session) != 0)
        return false;
    return !session_may_step(session, next);
}

bool session_pause_reached(NET_SESSION *session, uint32_t *moment)
{
    uint32_t agreed = session_pause_moment(session);
    if (agreed == 0 || rollback_present() != agreed || rollback_confirmed() < agreed)
        return false;
    *moment = agreed;
    session->pause_held = agreed;
    session->pause_repeat = session->pause_mine;
    session->pause_mine = 0;
    session->pause_theirs = 0;
    return true;
}

void session_resume(NET_SESSION *session, uint32_t moment)
{
    put(session, encode_resume(moment), false);
    session->resume_repeat = moment;
}

void session_pause_over(NET_SESSION *session)
{
    session->pause_repeat = 0;
}

bool session_resumed_by_remote(const NET_SESSION *session, uint32_t moment)
{
    return session->resumed_by_remote == moment;
}
