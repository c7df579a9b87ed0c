#include "app/net_frame.h"

#include <chrono>

#include "app/commands.h"
#include "app/frame.h"
#include "app/pause.h"
#include "app/screenshot.h"
#include "app/seats.h"
#include "app/status.h"
#include "control/pad.h"
#include "core/controls.h"
#include "net/rollback.h"
#include "net/stats_file.h"
#include "objects/object.h"
#include "screen/dirty.h"

#include <allegro.h>

static const char *NO_MEMORY_LINE = "krel: out of memory for the network game";

uint32_t net_now_ms()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

void write_network_stats(const NET_GAME *game)
{
    if (game->stats_path.empty())
        return;
    const NET_SESSION &s = game->session;
    NET_FIGURES figures;
    figures.game_ms = rollback_present();
    figures.confirmed_ms = rollback_confirmed();
    figures.hash_checks = s.hash_checks;
    figures.rollbacks = rollback_stats();
    figures.round_trip_ms = game->round_trip;
    figures.lag_total = s.lag_total;
    figures.lag_count = s.lag_count;
    figures.lag_longest = s.lag_longest;
    figures.bytes_sent = game->link.bytes_sent;
    figures.bytes_received = game->link.bytes_received;
    figures.stranger_datagrams = game->link.stranger_datagrams;
    figures.forged_dropped = game->link.forged_dropped;
    figures.wall_ms = net_now_ms() - game->started_at;
    write_net_stats(game->stats_path, figures);
}

void flush_outbox(NET_GAME *game)
{
    NET_SESSION &s = game->session;
    for (const NET_OUTGOING &out : s.outbox)
        send_message(&game->link, out.bytes, out.reliable);
    s.outbox.clear();
    if (s.left) {
        close_link(&game->link);
        s.left = false;
    }
    // Written at each agreed hash, so a reader sees the checks as they come.
    if (s.hash_checks != game->stats_checks) {
        game->stats_checks = s.hash_checks;
        write_network_stats(game);
    }
}

static void poll(NET_GAME *game)
{
    NET_SESSION *s = &game->session;
    if (s->status >= 0)
        return;
    bool open =
        poll_link(&game->link, [s](const NET_MESSAGE &m) { session_take(s, m, net_now_ms()); });
    if (open)
        game->round_trip = link_round_trip(&game->link);
    else
        end_session(s, 1, NET_LOST_LINE, -1);
    flush_outbox(game);
}

// The local player's controls for the next millisecond: the keys of both
// players or the computer, and P as a pause asked for at that moment.
static unsigned char local_controls(NET_GAME *game)
{
    read_controls();
    unsigned char controls = player_controls[game->local].held & ~(NET_PAUSE | NET_COMPUTER);
    if (player_seats[game->local].computer_level > 0)
        controls |= NET_COMPUTER;
    bool p_down = command_held(COMMAND_PAUSE);
    if ((p_down && !game->p_was_down) || players_press_start())
        controls |= NET_PAUSE;
    game->p_was_down = p_down;
    return controls;
}

static bool may_advance(NET_GAME *game)
{
    const NET_SESSION &s = game->session;
    uint32_t next = rollback_present() + 1;
    if (!session_may_step(&s, next))
        return false;
    uint32_t now = net_now_ms();
    int64_t remote = remote_present_estimate(s.remote_heard, s.remote_heard_at, s.input_delay,
                                             link_round_trip(&game->link), now);
    uint32_t due = due_millisecond(&game->pace, now, rollback_present(), remote);
    return static_cast<int32_t>(due - rollback_present()) > 0;
}

// Both machines stand at the same moment with the same picture on the
// screen until a key on either is pressed.
static void hold_pause(NET_GAME *game, uint32_t moment)
{
    NET_SESSION *s = &game->session;
    release_all_controls();
    show_pause_picture();
    while (s->status < 0 && !session_resumed_by_remote(s, moment)) {
        if (pause_key_pressed()) {
            session_resume(s, moment);
            flush_outbox(game);
            break;
        }
        poll(game);
        session_send_inputs(s, net_now_ms(), false);
        flush_outbox(game);
        rest(1);
    }
    release_all_controls();
    restart_pace(&game->pace, net_now_ms(), rollback_present());
}

// Who flies each ship is shown as the input stream says at the moment
// drawn, so that both machines show the same; the seats themselves stay
// as they are, since the far one is flown by the network.
static void draw_network_status(const NET_GAME *game)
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

static void out_of_memory(NET_GAME *game)
{
    end_session(&game->session, 1, NO_MEMORY_LINE, LEAVE_QUIT);
    flush_outbox(game);
}

// The link, the local keys, at most one millisecond of game, the
// picture, and the pause once both machines stand at its moment.
int run_network_frame(NET_GAME *game)
{
    NET_SESSION *s = &game->session;
    int result = restore_dirty();
    if (result != 0)
        return result;
    poll(game);
    if (s->status >= 0)
        return 0;
    if (command_held(COMMAND_QUIT) || quit_game) {
        end_session(s, 0, nullptr, LEAVE_QUIT);
        flush_outbox(game);
        return 0;
    }
    if (command_held(COMMAND_SCREENSHOT))
        save_screenshot();
    // F1 or F2: this machine's ship to the computer and back.
    bool hand_over_down = command_held(COMMAND_HAND_OVER_1) || command_held(COMMAND_HAND_OVER_2);
    if (hand_over_down && !game->hand_over_was_down)
        hand_over(game->local, game->computer_level);
    game->hand_over_was_down = hand_over_down;

    if (settle_rollback() != ROLLBACK_OK) {
        out_of_memory(game);
        return 0;
    }
    session_scan_confirmed(s);
    flush_outbox(game);
    if (s->status >= 0)
        return 0;

    bool changed = false;
    if (may_advance(game)) {
        unsigned char controls = local_controls(game);
        uint32_t ms = add_local_input(controls);
        if (ms != 0)
            changed = session_record_local(s, ms, controls);
        if (advance_rollback() == ROLLBACK_NO_MEMORY) {
            out_of_memory(game);
            return 0;
        }
    }
    session_send_inputs(s, net_now_ms(), changed);
    flush_outbox(game);

    draw_objects();
    draw_network_status(game);
    result = flush_dirty();
    if (result != 0)
        return result;

    uint32_t moment;
    if (session_pause_reached(s, &moment))
        hold_pause(game, moment);
    return 0;
}
