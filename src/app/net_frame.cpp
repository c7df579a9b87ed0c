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
#include "replay/net_recorder.h"
#include "screen/dirty.h"

#include <allegro.h>

static const char *NO_MEMORY_LINE = "krel: out of memory for the network game";

// The most game one frame steps. A slower frame, or a stall of this
// machine or of the other, leaves the game behind the wall clock, and it
// goes on from where it stood instead of running to catch up.
static const uint32_t MOST_PER_FRAME = 250;
// A pause is asked for this long after a round trip from now, so that the
// other machine's answer is there before the game stands at it.
static const uint32_t PAUSE_ROOM_MS = 30;
// Silence and waiting shorter than these go unremarked on the screen.
static const uint32_t SILENCE_SHOWN_AFTER = 500;
static const uint32_t WAITING_SHOWN_AFTER = 250;
// --net-stats is written at least this often, in wall milliseconds.
static const uint32_t STATS_EVERY_MS = 200;
static const int TEXT_COLOUR = 255;

uint32_t net_now_ms()
{
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

void write_network_stats(const NET_GAME *game, uint32_t now)
{
    if (game->stats_path.empty())
        return;
    const NET_SESSION &s = game->session;
    NET_FIGURES figures;
    figures.game_ms = rollback_present();
    figures.confirmed_ms = rollback_confirmed();
    figures.hash_checks = s.hash_checks;
    figures.rollbacks = rollback_stats();
    figures.round_trip_ms = game->session.round_trip;
    figures.lag_total = s.lag_total;
    figures.lag_count = s.lag_count;
    figures.lag_longest = s.lag_longest;
    figures.bytes_sent = game->link.bytes_sent;
    figures.datagrams_sent = game->link.datagrams_sent;
    figures.bytes_received = game->link.bytes_received;
    figures.stranger_datagrams = game->link.stranger_datagrams;
    figures.forged_dropped = game->link.forged_dropped;
    figures.wall_ms = now - game->started_at;
    figures.input_delay = s.input_delay;
    figures.clock_offset_ms = game->pace.offset;
    figures.viewers = static_cast<uint32_t>(game->link.viewers.size());
    figures.viewers_turned_away = game->link.viewers_turned_away;
    figures.viewer_forged_dropped = game->link.viewer_forged_dropped;
    write_net_stats(game->stats_path, figures);
}

void flush_outbox(NET_GAME *game)
{
    NET_SESSION &s = game->session;
    for (const NET_OUTGOING &out : s.outbox)
        send_message(&game->link, out.bytes, out.reliable);
    // At once: the next poll may be a whole slow frame away, which would
    // be lag of this ship on the other screen.
    if (!s.outbox.empty())
        flush_link(&game->link);
    s.outbox.clear();
    if (s.left) {
        // Spectators are sent the game's end before the goodbye.
        finish_network_recording(s.status == 0);
        close_link(&game->link);
        s.left = false;
    }
}

static void poll(NET_GAME *game)
{
    NET_SESSION *s = &game->session;
    if (s->status >= 0)
        return;
    uint32_t heard_before = s->remote_heard;
    bool open =
        poll_link(&game->link, [s](const NET_MESSAGE &m) { session_take(s, m, net_now_ms()); });
    stream_to_viewers(&game->link);
    if (!open)
        end_session(s, 1, NET_LOST_LINE, -1);
    double offset;
    if (s->remote_heard != heard_before && session_clock_offset(s, &offset))
        pace_heard(&game->pace, s->remote_heard_at, offset);
    flush_outbox(game);
}

// The game goes on from where it stands at now, whatever time is due.
static void restart_clock(NET_GAME *game, uint32_t now)
{
    restart_pace(&game->pace, now, rollback_present());
    session_clock_moved(&game->session, rollback_present());
}

// The local player's controls for the milliseconds this frame steps: the
// keys of both players or the computer; P or Start asks for the pause.
static unsigned char local_controls(NET_GAME *game)
{
    read_controls();
    unsigned char controls = player_controls[game->local].held & ~NET_COMPUTER;
    if (player_seats[game->local].computer_level > 0)
        controls |= NET_COMPUTER;
    bool p_pressed = went_down(command_held(COMMAND_PAUSE), &game->p_was_down);
    if (p_pressed || players_press_start())
        session_ask_pause(&game->session,
                          rollback_present() + game->session.round_trip + PAUSE_ROOM_MS);
    return controls;
}

// Both machines stand at the same moment with the same picture on the
// screen until a key on either is pressed.
static void hold_pause(NET_GAME *game, uint32_t moment)
{
    NET_SESSION *s = &game->session;
    record_network_pause(moment);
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
    session_pause_over(s);
    release_all_controls();
    restart_clock(game, net_now_ms());
}

// Who flies each ship is shown as the input stream says at the moment
// drawn, so that both machines show the same, not as the seats say: the
// far one is flown by the network.
static void draw_network_status(const NET_GAME *game)
{
    int pilots[2];
    pilots[game->local] = game->computer_level;
    pilots[game->remote] = game->remote_pilot_level;
    int levels[2];
    for (int p = 0; p < 2; p++)
        levels[p] = rollback_controls(rollback_present(), p) & NET_COMPUTER ? pilots[p] : 0;
    draw_status(levels);
}

static void draw_line(const std::string &text, int y)
{
    int w = text_length(font, text.c_str());
    int x = (double_buffer->w - w) / 2;
    add_dirty_rect(x, y, w, text_height(font));
    textout_ex(double_buffer, font, text.c_str(), x, y, TEXT_COLOUR, -1);
}

// What only this machine's player needs to know: the other machine gone
// quiet, the game waiting for it, and on F3 the link's figures.
static void draw_network_lines(NET_GAME *game, uint32_t now)
{
    const NET_SESSION &s = game->session;
    int th = text_height(font);
    int y = 4 * th;
    uint32_t silent = now - s.heard_at;
    if (silent > SILENCE_SHOWN_AFTER) {
        uint32_t left = silent < NET_SILENCE_MS ? (NET_SILENCE_MS - silent + 999) / 1000 : 0;
        draw_line("The other player is silent: the game ends in " + std::to_string(left) + " s", y);
        y += 2 * th;
    }
    if (game->waiting_since != 0 && now - game->waiting_since > WAITING_SHOWN_AFTER) {
        draw_line("Waiting for the other player", y);
        y += 2 * th;
    }
    if (now - game->second_began >= 1000) {
        uint64_t replayed = rollback_stats().steps_replayed;
        game->replayed_last_second = static_cast<uint32_t>(replayed - game->replayed_before);
        game->replayed_before = replayed;
        game->second_began = now;
    }
    if (game->show_figures)
        draw_line("round trip " + std::to_string(game->session.round_trip) + " ms, input delay " +
                      std::to_string(s.input_delay) + " ms, rolled back " +
                      std::to_string(game->replayed_last_second) + " ms in the last second",
                  double_buffer->h - 8 * th);
}

static void out_of_memory(NET_GAME *game)
{
    end_session(&game->session, 1, NO_MEMORY_LINE, LEAVE_QUIT);
    flush_outbox(game);
}

static void handle_network_commands(NET_GAME *game)
{
    if (command_held(COMMAND_SCREENSHOT))
        save_screenshot();
    // F1 or F2: this machine's ship to the computer and back.
    bool hand_over_down = command_held(COMMAND_HAND_OVER_1) || command_held(COMMAND_HAND_OVER_2);
    if (went_down(hand_over_down, &game->hand_over_was_down))
        hand_over(game->local, game->computer_level);
    if (went_down(command_held(COMMAND_NET_FIGURES), &game->figures_key_was_down))
        game->show_figures = !game->show_figures;
}

// Steps every millisecond that is due, as far as the other machine and
// the pause allow; false when the game is lost.
static bool step_due(NET_GAME *game, unsigned char controls, uint32_t now)
{
    NET_SESSION *s = &game->session;
    s->run_ahead = run_ahead_for(game->session.round_trip);
    uint32_t due = due_millisecond(&game->pace, now);
    if (game->pace.held)
        session_clock_moved(s, rollback_present());
    if (static_cast<int32_t>(due - rollback_present()) > static_cast<int32_t>(MOST_PER_FRAME)) {
        restart_clock(game, now);
        due = rollback_present();
    }
    bool changed = false;
    while (static_cast<int32_t>(due - rollback_present()) > 0 &&
           session_may_step(s, rollback_present() + 1)) {
        uint32_t ms = add_local_input(controls);
        if (ms != 0)
            changed |= session_record_local(s, ms, controls);
        ROLLBACK_RESULT result = advance_rollback();
        if (result == ROLLBACK_NO_MEMORY)
            return false;
        if (result != ROLLBACK_OK)
            break;
        record_confirmed();
    }
    // Held back by the other machine, whether or not a millisecond fell
    // due this very frame.
    bool waiting = session_waits_for_other(s, rollback_present() + 1);
    if (!waiting)
        game->waiting_since = 0;
    else if (game->waiting_since == 0)
        game->waiting_since = now;
    // Time spent waiting for the other machine is a stall too, not game
    // to catch up on once it answers.
    if (waiting)
        restart_clock(game, now);
    session_send_inputs(s, now, changed);
    return true;
}

// The link, the keys, every millisecond of game that is due, the picture,
// and the pause once both machines stand at its moment.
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
    handle_network_commands(game);

    // Once a frame, so that whatever came in is corrected in one replay.
    if (settle_rollback() != ROLLBACK_OK) {
        out_of_memory(game);
        return 0;
    }
    record_confirmed();
    session_scan_confirmed(s);
    flush_outbox(game);
    if (s->status >= 0)
        return 0;

    unsigned char controls = local_controls(game);
    uint32_t now = net_now_ms();
    if (!step_due(game, controls, now)) {
        out_of_memory(game);
        return 0;
    }
    flush_outbox(game);
    // Written at each agreed hash, so a reader sees the checks as they
    // come, and often enough to follow the pace; always just after the
    // steps, so that game and wall time go together.
    if (s->hash_checks != game->stats_checks || now - game->stats_written_at >= STATS_EVERY_MS) {
        game->stats_checks = s->hash_checks;
        game->stats_written_at = now;
        write_network_stats(game, now);
    }

    draw_objects();
    draw_network_status(game);
    draw_network_lines(game, now);
    result = flush_dirty();
    if (result != 0)
        return result;

    uint32_t moment;
    if (session_pause_reached(s, &moment))
        hold_pause(game, moment);
    return 0;
}
