#include "app/net_game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include <allegro.h>

#include "app/frame.h"
#include "app/pause.h"
#include "app/screenshot.h"
#include "app/seats.h"
#include "app/startup.h"
#include "app/status.h"
#include "control/pad.h"
#include "core/clock.h"
#include "core/controls.h"
#include "data/resources.h"
#include "net/link.h"
#include "net/rollback.h"
#include "objects/motion.h"
#include "objects/object.h"
#include "pilot/pilot.h"
#include "screen/backdrop.h"
#include "screen/dirty.h"
#include "screen/explosion_frames.h"
#include "screen/scale.h"

namespace {

using std::chrono::steady_clock;

// No input delay: the own ship answers at its next update, as it does
// in a game on one machine; rollback hides the other machine's lag.
const int INPUT_DELAY = 0;
// A pause asked for at millisecond t of the agreed input begins at
// t + PAUSE_LEAD on both machines, and neither runs further than that
// ahead of what both know, so neither can pass that moment unaware.
const uint32_t PAUSE_LEAD = 250;
// Both machines compare their state's hash this often, in game time.
const uint32_t HASH_EVERY = 1000;
// Inputs go out at once when they change, but not more often than this,
// and at least this often when they do not, so that the other machine
// hears from this one also while nothing changes.
const uint32_t SEND_GAP_MS = 1;
const uint32_t SEND_EVERY_MS = 25;
// The clock gives back a millisecond this often while it runs ahead of
// the other machine's.
const uint32_t SLOW_EVERY_MS = 10;
const int64_t ALLOWED_LEAD_MS = 2;
// Local controls kept for resending; far more than can be unacknowledged.
const uint32_t HISTORY = 4096;
// Hashes kept while waiting for the other machine's of the same moment.
const size_t HASHES_KEPT = 8;

const char *LEFT_LINE = "krel: the other player left";
const char *LOST_LINE = "krel: lost the connection to the other player";
const char *DISAGREE_LINE = "krel: the two games no longer agree";

uint32_t now_ms()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

struct NET_GAME {
    NET_LINK link;
    int local = 0;
    int remote = 1;
    int status = -1; // set once the game is over

    std::vector<unsigned char> history = std::vector<unsigned char>(HISTORY, 0);
    uint32_t local_newest = INPUT_DELAY; // newest local millisecond recorded
    uint32_t acked_by_remote = INPUT_DELAY;
    uint32_t remote_heard = INPUT_DELAY; // the other's controls, without a gap
    uint32_t remote_newest_at = 0;       // now_ms() when remote_heard grew
    uint32_t last_send = 0;
    unsigned char last_sent_controls = 0;

    // The clock: the game should stand at (now_ms() - clock_base).
    uint32_t clock_base = 0;
    uint32_t last_slowed = 0;

    uint32_t scanned = 0;           // confirmed milliseconds looked at
    std::deque<uint32_t> pauses;    // moments the game pauses at
    uint32_t resumed_by_remote = 0; // the latest pause it ended
    std::map<uint32_t, uint64_t> my_hashes;
    std::map<uint32_t, uint64_t> their_hashes;

    bool p_was_down = false;
    bool hand_over_was_down = false;
    int computer_level = 0; // what F1 or F2 hands the ship to
    int remote_pilot_level = 0;
    uint32_t round_trip = 0;

    // Figures for --net-stats.
    std::string stats_path;
    uint32_t started_at = 0;
    uint32_t hash_checks = 0;
    unsigned char remote_last = 0; // the other's controls at remote_heard
    uint64_t lag_total = 0;        // game milliseconds from the other's
    uint32_t lag_count = 0;        // change of controls to its arrival here
    uint32_t lag_longest = 0;
};

// Replaced whole each time, so that a reader never sees half a file.
void write_stats(const NET_GAME *game)
{
    if (game->stats_path.empty())
        return;
    ROLLBACK_STATS rollbacks = rollback_stats();
    double seconds = std::max(1u, now_ms() - game->started_at) / 1000.0;
    std::string temporary = game->stats_path + ".new";
    FILE *f = std::fopen(temporary.c_str(), "w");
    if (!f)
        return;
    std::fprintf(f, "game_ms %u\n", rollback_present());
    std::fprintf(f, "confirmed_ms %u\n", rollback_confirmed());
    std::fprintf(f, "hash_checks %u\n", game->hash_checks);
    std::fprintf(f, "rollbacks %u\n", rollbacks.rollbacks);
    std::fprintf(f, "rollback_mean_ms %.1f\n",
                 rollbacks.rollbacks ? double(rollbacks.steps_replayed) / rollbacks.rollbacks
                                     : 0.0);
    std::fprintf(f, "rollback_longest_ms %u\n", rollbacks.longest);
    std::fprintf(f, "round_trip_ms %u\n", game->round_trip);
    std::fprintf(f, "remote_change_lag_mean_ms %.1f\n",
                 game->lag_count ? double(game->lag_total) / game->lag_count : 0.0);
    std::fprintf(f, "remote_change_lag_longest_ms %u\n", game->lag_longest);
    std::fprintf(f, "sent_bytes_per_s %.0f\n", game->link.bytes_sent / seconds);
    std::fprintf(f, "received_bytes_per_s %.0f\n", game->link.bytes_received / seconds);
    bool ok = std::fclose(f) == 0;
    if (ok)
        std::rename(temporary.c_str(), game->stats_path.c_str());
}

void finish(NET_GAME *game, int status, const char *line)
{
    if (game->status >= 0)
        return;
    game->status = status;
    if (line)
        std::fprintf(stderr, "%s\n", line);
}

void leave(NET_GAME *game, unsigned char reason)
{
    send_message(&game->link, encode_leave(reason), true);
    close_link(&game->link);
}

void keep_bounded(std::map<uint32_t, uint64_t> *hashes)
{
    while (hashes->size() > HASHES_KEPT)
        hashes->erase(hashes->begin());
}

void compare_hashes(NET_GAME *game, uint32_t moment)
{
    auto mine = game->my_hashes.find(moment);
    auto theirs = game->their_hashes.find(moment);
    if (mine == game->my_hashes.end() || theirs == game->their_hashes.end())
        return;
    if (mine->second != theirs->second) {
        leave(game, LEAVE_DISAGREE);
        finish(game, 1, DISAGREE_LINE);
        return;
    }
    game->hash_checks++;
    write_stats(game);
}

void take_inputs(NET_GAME *game, const NET_INPUTS &inputs)
{
    uint32_t count = static_cast<uint32_t>(inputs.controls.size());
    uint32_t last = inputs.first + count - 1;
    // Only what joins on to what is known, so the acknowledgement can be
    // one number; what was lost comes again in the next message.
    if (count == 0 || inputs.first == 0 || last < inputs.first ||
        inputs.first > game->remote_heard + 1 || last <= game->remote_heard)
        return;
    for (uint32_t ms = game->remote_heard + 1; ms <= last; ms++) {
        unsigned char controls = inputs.controls[ms - inputs.first];
        ROLLBACK_RESULT result = add_remote_input(ms, controls);
        if (result != ROLLBACK_OK && result != ROLLBACK_REPEAT && result != ROLLBACK_STALE)
            break;
        if (controls != game->remote_last) {
            uint32_t lag = rollback_present() > ms ? rollback_present() - ms : 0;
            game->lag_total += lag;
            game->lag_count++;
            game->lag_longest = std::max(game->lag_longest, lag);
        }
        game->remote_last = controls;
        game->remote_heard = ms;
        game->remote_newest_at = now_ms();
    }
}

void take_acknowledgement(NET_GAME *game, uint32_t acked)
{
    if (acked > game->acked_by_remote && acked <= game->local_newest)
        game->acked_by_remote = acked;
}

void handle(NET_GAME *game, const NET_MESSAGE &message)
{
    switch (message.kind) {
    case MSG_INPUTS:
        take_acknowledgement(game, message.inputs.acked);
        take_inputs(game, message.inputs);
        break;
    case MSG_HASH:
        if (message.moment % HASH_EVERY != 0 || message.moment == 0)
            break;
        game->their_hashes[message.moment] = message.hash;
        keep_bounded(&game->their_hashes);
        compare_hashes(game, message.moment);
        break;
    case MSG_RESUME:
        // No pause the other machine can have reached lies further ahead.
        if (message.moment <= rollback_present() + 2 * PAUSE_LEAD)
            game->resumed_by_remote = std::max(game->resumed_by_remote, message.moment);
        break;
    case MSG_LEAVE:
        if (message.reason == LEAVE_DISAGREE)
            finish(game, 1, DISAGREE_LINE);
        else
            finish(game, 0, LEFT_LINE);
        break;
    default:
        break;
    }
}

void poll(NET_GAME *game)
{
    if (game->status >= 0)
        return;
    bool open = poll_link(&game->link, [game](const NET_MESSAGE &m) { handle(game, m); });
    if (open)
        game->round_trip = link_round_trip(&game->link);
    if (!open)
        finish(game, 1, LOST_LINE);
}

void send_inputs(NET_GAME *game, bool changed)
{
    uint32_t now = now_ms();
    uint32_t since = now - game->last_send;
    if (!(since >= SEND_EVERY_MS || (changed && since >= SEND_GAP_MS)))
        return;
    NET_INPUTS inputs;
    inputs.first = game->acked_by_remote + 1;
    inputs.acked = game->remote_heard;
    uint32_t last = std::min(game->local_newest, game->acked_by_remote + NET_MAX_INPUTS);
    for (uint32_t ms = inputs.first; ms <= last; ms++)
        inputs.controls.push_back(game->history[ms % HISTORY]);
    send_message(&game->link, encode_inputs(inputs), false);
    game->last_send = now;
    game->last_sent_controls = game->history[game->local_newest % HISTORY];
}

// The local player's controls for the next millisecond: the keys of both
// players or the computer, and P as a pause asked for at that moment.
unsigned char local_controls(NET_GAME *game)
{
    read_controls();
    unsigned char controls = player_controls[game->local].held & ~(NET_PAUSE | NET_COMPUTER);
    if (player_seats[game->local].computer_level > 0)
        controls |= NET_COMPUTER;
    bool p_down = key[KEY_P] != 0;
    if ((p_down && !game->p_was_down) || players_press_start())
        controls |= NET_PAUSE;
    game->p_was_down = p_down;
    return controls;
}

// Where the other machine's clock stands now, as far as this one can tell.
int64_t remote_present_estimate(NET_GAME *game)
{
    // Its newest controls are for its present plus one plus the delay.
    int64_t at_send = static_cast<int64_t>(game->remote_heard) - 1 - INPUT_DELAY;
    uint32_t round_trip = link_round_trip(&game->link);
    return at_send + round_trip / 2 + (now_ms() - game->remote_newest_at);
}

// The millisecond the game should stand at by the wall clock, slowed
// while this machine runs ahead of the other.
uint32_t due_millisecond(NET_GAME *game)
{
    uint32_t now = now_ms();
    int64_t lead = static_cast<int64_t>(rollback_present()) - remote_present_estimate(game);
    if (lead > ALLOWED_LEAD_MS && now - game->last_slowed >= SLOW_EVERY_MS) {
        game->clock_base++;
        game->last_slowed = now;
    }
    return now - game->clock_base;
}

// Looks at milliseconds newly agreed by both: pauses asked for and the
// moments whose hash the two machines compare.
void scan_confirmed(NET_GAME *game)
{
    uint32_t confirmed = rollback_confirmed();
    for (uint32_t ms = game->scanned + 1; ms <= confirmed; ms++) {
        if ((rollback_controls(ms, 0) | rollback_controls(ms, 1)) & NET_PAUSE)
            game->pauses.push_back(ms + PAUSE_LEAD);
        uint64_t hash;
        if (ms % HASH_EVERY == 0 && rollback_hash(ms, &hash)) {
            game->my_hashes[ms] = hash;
            keep_bounded(&game->my_hashes);
            send_message(&game->link, encode_hash(ms, hash), true);
            compare_hashes(game, ms);
        }
    }
    game->scanned = std::max(game->scanned, confirmed);
}

bool may_advance(NET_GAME *game)
{
    uint32_t next = rollback_present() + 1;
    if (!game->pauses.empty() && next > game->pauses.front())
        return false;
    if (next - rollback_confirmed() >= PAUSE_LEAD)
        return false;
    return static_cast<int32_t>(due_millisecond(game) - rollback_present()) > 0;
}

// Both machines stand at the same moment with the same picture on the
// screen until a key on either is pressed.
void hold_pause(NET_GAME *game, uint32_t moment)
{
    release_all_controls();
    show_pause_picture();
    while (game->status < 0 && game->resumed_by_remote < moment) {
        if (pause_key_pressed()) {
            send_message(&game->link, encode_resume(moment), true);
            break;
        }
        poll(game);
        send_inputs(game, false);
        rest(1);
    }
    release_all_controls();
    game->clock_base = now_ms() - rollback_present();
}

// Who flies each ship is shown as the input stream says at the moment
// drawn, so that both machines show the same; the seats themselves stay
// as they are, since the far one is flown by the network.
void draw_network_status(const NET_GAME *game)
{
    int seated[2] = {player_seats[0].computer_level, player_seats[1].computer_level};
    int levels[2];
    levels[game->local] = game->computer_level;
    levels[game->remote] = game->remote_pilot_level;
    for (int p = 0; p < 2; p++)
        player_seats[p].computer_level =
            rollback_controls(rollback_present(), p) & NET_COMPUTER ? levels[p] : 0;
    draw_status();
    for (int p = 0; p < 2; p++)
        player_seats[p].computer_level = seated[p];
}

// One frame: the link, the local keys, at most one millisecond of game,
// the picture, and the pause once both machines stand at its moment.
int run_network_frame(NET_GAME *game)
{
    int result = restore_dirty();
    if (result != 0)
        return result;
    poll(game);
    if (game->status >= 0)
        return 0;
    if (key[KEY_ESC] || quit_game) {
        leave(game, LEAVE_QUIT);
        finish(game, 0, nullptr);
        return 0;
    }
    if (key[KEY_F12])
        save_screenshot();
    // F1 or F2: this machine's ship to the computer and back.
    bool hand_over_down = key[KEY_F1] || key[KEY_F2];
    if (hand_over_down && !game->hand_over_was_down)
        hand_over(game->local, game->computer_level);
    game->hand_over_was_down = hand_over_down;

    if (settle_rollback() != ROLLBACK_OK) {
        leave(game, LEAVE_QUIT);
        finish(game, 1, "krel: out of memory for the network game");
        return 0;
    }
    scan_confirmed(game);
    if (game->status >= 0)
        return 0;

    bool changed = false;
    if (may_advance(game)) {
        unsigned char controls = local_controls(game);
        uint32_t ms = add_local_input(controls);
        if (ms != 0) {
            game->history[ms % HISTORY] = controls;
            game->local_newest = ms;
            changed = controls != game->last_sent_controls;
        }
        if (advance_rollback() == ROLLBACK_NO_MEMORY) {
            leave(game, LEAVE_QUIT);
            finish(game, 1, "krel: out of memory for the network game");
            return 0;
        }
    }
    send_inputs(game, changed);

    draw_objects();
    draw_network_status(game);
    result = flush_dirty();
    if (result != 0)
        return result;

    if (!game->pauses.empty() && rollback_present() == game->pauses.front() &&
        rollback_confirmed() >= game->pauses.front()) {
        uint32_t moment = game->pauses.front();
        game->pauses.pop_front();
        hold_pause(game, moment);
    }
    return 0;
}

// The host's word on the scenery, so that both backdrops match.
void make_shared_scenery(unsigned seed)
{
    std::srand(seed);
    free_explosion_frames();
    make_explosion_frames();
    make_backdrop();
    show_whole_buffer();
}

void show_waiting(const std::string &text)
{
    clear(double_buffer);
    textout_centre_ex(double_buffer, font, text.c_str(), GAME_W / 2, GAME_H / 2, 255, -1);
    show_whole_buffer();
}

} // namespace

bool network_game_wanted(const GAME_OPTIONS &options)
{
    return options.net_host || !options.net_join.empty();
}

static const uint64_t FNV_START = 14695981039346656037ULL;

static uint64_t fnv1a(uint64_t hash, const void *bytes, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < n; i++)
        hash = (hash ^ b[i]) * 1099511628211ULL;
    return hash;
}

uint64_t file_hash(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    uint64_t hash = FNV_START;
    unsigned char block[8192];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        hash = fnv1a(hash, block, n);
    std::fclose(f);
    return hash;
}

uint64_t angle_tables_hash()
{
    return fnv1a(fnv1a(FNV_START, sin_table, sizeof sin_table), cos_table, sizeof cos_table);
}

int play_network_game(const char *argv0, const GAME_OPTIONS &options)
{
    NET_ADDRESS address;
    address.port = options.net_port ? options.net_port : NET_DEFAULT_PORT;
    std::string problem;
    if (!options.net_join.empty() && !parse_join_address(options.net_join, &address, &problem)) {
        std::fprintf(stderr, "krel: %s\n", problem.c_str());
        return 1;
    }

    NET_HELLO mine;
    mine.version = KREL_VERSION;
    mine.data_hash = file_hash(game_data_path(argv0, options));
    mine.angle_hash = angle_tables_hash();
    if (options.net_host)
        mine.seed = options.seeded ? options.seed : std::random_device{}();
    int asked = std::max(options.computer[0], options.computer[1]);
    mine.pilot_level = static_cast<unsigned char>(asked ? asked : PILOT_DEFAULT_LEVEL);

    show_waiting(options.net_host ? "Waiting for the other player on port " +
                                        std::to_string(address.port) + " (Esc gives up)"
                                  : "Joining " + address.host + ":" + std::to_string(address.port));
    NET_GAME game;
    game.local = options.net_host ? 0 : 1;
    game.remote = 1 - game.local;
    NET_HELLO theirs;
    int opened = open_link(
        &game.link, address, mine, &theirs, [] { return !key[KEY_ESC] && !quit_game; }, &problem);
    if (opened <= 0) {
        if (opened < 0)
            std::fprintf(stderr, "%s\n", problem.c_str());
        return opened < 0 ? 1 : 0;
    }
    unsigned seed = options.net_host ? mine.seed : theirs.seed;

    // The game clock is the network game's from here on.
    remove_int(tick);
    make_shared_scenery(seed);
    // The local player flies with either side's keys and whichever pad
    // was chosen; the other seat is the network's.
    PLAYER_SEAT &seat = player_seats[game.local];
    PLAYER_SEAT &far_seat = player_seats[game.remote];
    seat.key_sets = KEY_SET_PLAYER1 | KEY_SET_PLAYER2;
    if (seat.pad < 0)
        seat.pad = far_seat.pad;
    // The other ship is not this machine's to fly, so --computer for
    // either player means this one's.
    seat.computer_level =
        options.computer[game.local] || options.computer[game.remote] ? mine.pilot_level : 0;
    far_seat = {0, -1, 0};
    game.computer_level = mine.pilot_level;
    game.remote_pilot_level = theirs.pilot_level;
    if (start_rollback(game.local, seed, INPUT_DELAY) != 0) {
        leave(&game, LEAVE_QUIT);
        std::fprintf(stderr, "krel: out of memory for the network game\n");
        return 1;
    }
    game.clock_base = now_ms();
    game.started_at = game.clock_base;
    game.stats_path = options.net_stats;
    game.last_send = game.clock_base - SEND_EVERY_MS;
    game.remote_newest_at = game.clock_base;
    release_all_controls();

    int result = 0;
    while (game.status < 0 && result == 0)
        result = run_network_frame(&game);
    if (game.status < 0) {
        leave(&game, LEAVE_QUIT);
        game.status = result;
    }
    close_link(&game.link, 0);
    write_stats(&game);
    stop_rollback();
    return game.status;
}
