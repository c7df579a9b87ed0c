#include "app/watch_game.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <allegro.h>

#include "app/commands.h"
#include "app/frame.h"
#include "app/net_frame.h"
#include "app/net_game.h"
#include "app/pause.h"
#include "app/screenshot.h"
#include "app/startup.h"
#include "app/status.h"
#include "core/hash.h"
#include "net/link.h"
#include "net/snapshot.h"
#include "net/stats_file.h"
#include "objects/motion.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "replay/player.h"
#include "screen/dirty.h"

namespace {

// Further behind the delay than this, after a stall of the link, the
// viewer goes on to the delay without pictures; a little behind, it
// plays an eighth faster until it is back.
const uint32_t FAR_BEHIND_MS = 2000;
const uint32_t DRIFT_MS = 50;
const uint32_t STATS_EVERY_MS = 200;
const int LINE_COLOUR = 255;

struct VIEWER {
    NET_ADDRESS address;
    std::string where; // HOST:PORT, for the lines said
    NET_LINK link;
    RECORDING recording;
    std::string broken;    // what is wrong with what the host sent
    size_t host_bytes = 0; // the recording's length on the host, as last said
    bool host_ended = false;
    bool begun = false;
    uint32_t delay = 1000;

    FILE *record = nullptr; // --record: the whole chunks as they come
    size_t recorded = 0;

    uint32_t wall_at = 0;      // net_now_ms() when the game time was last moved on
    uint32_t eighths_over = 0; // of a millisecond, playing faster
    bool show_line = false;
    bool line_key_was_down = false;
    bool shot_key_was_down = false;

    std::string stats_path;
    uint32_t started_at = 0;
    uint32_t stats_written_at = 0;
};

uint32_t newest_moment(const VIEWER &v)
{
    return v.recording.second_ends.empty() ? 0 : v.recording.second_ends.back();
}

void take_message(VIEWER *v, const NET_MESSAGE &m)
{
    if (m.kind == MSG_LEAVE) {
        v->host_ended = true;
        return;
    }
    if (m.kind != MSG_STREAM || !v->broken.empty())
        return;
    if (m.offset != v->recording.bytes.size()) {
        v->broken = "sent the game out of order";
        return;
    }
    v->host_bytes = std::max<size_t>(v->host_bytes, m.total);
    std::string problem;
    if (!grow_recording(&v->recording, m.bytes.data(), m.bytes.size(), &problem))
        v->broken = "sent a recording that " + problem;
}

// A full disk loses the rest of the file, never the watching.
void keep_recorded(VIEWER *v)
{
    size_t whole = v->recording.whole_bytes;
    if (!v->record || v->recorded == whole)
        return;
    size_t count = whole - v->recorded;
    if (std::fwrite(v->recording.bytes.data() + v->recorded, 1, count, v->record) != count ||
        std::fflush(v->record) != 0) {
        std::fprintf(stderr, "krel: the recording could not be written; it stops here\n");
        std::fclose(v->record);
        v->record = nullptr;
    }
    v->recorded = whole;
}

void write_stats(const VIEWER &v, uint32_t now)
{
    if (v.stats_path.empty())
        return;
    NET_FIGURES figures;
    figures.game_ms = v.begun ? replay_time() : 0;
    figures.confirmed_ms = newest_moment(v);
    figures.bytes_sent = v.link.bytes_sent;
    figures.bytes_received = v.link.bytes_received;
    figures.stranger_datagrams = v.link.stranger_datagrams;
    figures.forged_dropped = v.link.forged_dropped;
    figures.wall_ms = now - v.started_at;
    write_net_stats(v.stats_path, figures);
}

void draw_watch_line(const VIEWER &v)
{
    if (!v.show_line)
        return;
    uint32_t ms = replay_time();
    char text[80];
    std::snprintf(text, sizeof text, "%u:%02u.%01u  %u.%01u s behind the players", ms / 60000,
                  ms / 1000 % 60, ms / 100 % 10, v.delay / 1000, v.delay / 100 % 10);
    int w = text_length(font, text);
    int x = (double_buffer->w - w) / 2;
    add_dirty_rect(x, 2, w, text_height(font));
    textout_ex(double_buffer, font, text, x, 2, LINE_COLOUR, -1);
}

void draw_picture(const VIEWER &v)
{
    draw_objects();
    draw_status();
    draw_watch_line(v);
    flush_dirty();
}

// The game as the players started it, once the first chunk is here.
bool begin_watching(VIEWER *v)
{
    const RECORD_HEADER &header = v->recording.header;
    if (!header.network || header.version != KREL_VERSION) {
        v->broken = "sent a recording this game cannot play";
        return false;
    }
    make_shared_scenery(header.seed);
    seed_shared_random(header.seed);
    begin_replay(&v->recording);
    v->begun = true;
    return true;
}

// Plays every frame up to ms without pictures or sound.
void catch_up(uint32_t ms)
{
    if (ms > replay_time())
        seek_replay(ms);
    restore_dirty();
    show_whole_buffer();
}

// On by the wall time since the last look, as far as what has come
// allows; true once a frame after which the game paused is played.
bool play_due(VIEWER *v, uint32_t now)
{
    uint32_t newest = newest_moment(*v);
    uint32_t goal = newest > v->delay ? newest - v->delay : 0;
    uint32_t at = replay_time();
    uint32_t behind = goal > at ? goal - at : 0;
    uint32_t elapsed = now - v->wall_at;
    v->wall_at = now;
    if (behind > FAR_BEHIND_MS) {
        catch_up(goal);
        return false;
    }
    uint32_t step = elapsed;
    if (behind > DRIFT_MS) {
        v->eighths_over += elapsed;
        step += v->eighths_over / 8;
        v->eighths_over %= 8;
    }
    uint32_t until = at + step < newest ? at + step : newest;
    const FRAME_RECORD *frame;
    while ((frame = next_replay_frame()) && frame_time(frame) <= until) {
        play_frame(frame);
        if (frame->commands & RECORDED_PAUSED_AFTER)
            return true;
    }
    return false;
}

// Esc, F12 and F3, and nothing else; false for Esc. *redrawn when F3
// has drawn the picture anew.
bool handle_keys(VIEWER *v, bool *redrawn = nullptr)
{
    if (command_held(COMMAND_QUIT) || quit_game)
        return false;
    if (went_down(command_held(COMMAND_SCREENSHOT), &v->shot_key_was_down))
        save_screenshot();
    if (went_down(command_held(COMMAND_NET_FIGURES), &v->line_key_was_down)) {
        v->show_line = !v->show_line;
        if (!v->begun)
            return true;
        // The line comes and goes at once, also over a pause.
        restore_dirty();
        draw_picture(*v);
        show_whole_buffer();
        if (redrawn)
            *redrawn = true;
    }
    return true;
}

// The link and what came over it; false once the watching is over.
bool poll(VIEWER *v, int *status)
{
    bool open = poll_link(&v->link, [v](const NET_MESSAGE &m) { take_message(v, m); });
    keep_recorded(v);
    uint32_t now = net_now_ms();
    if (now - v->stats_written_at >= STATS_EVERY_MS) {
        v->stats_written_at = now;
        write_stats(*v, now);
    }
    if (!v->broken.empty()) {
        std::fprintf(stderr, "krel: the game at %s %s\n", v->where.c_str(), v->broken.c_str());
        *status = 1;
        return false;
    }
    if (!open && !v->host_ended) {
        std::fprintf(stderr, "krel: lost the connection to the game at %s\n", v->where.c_str());
        *status = 1;
        return false;
    }
    v->recording.live = !v->host_ended;
    return true;
}

// The players' pause, until they have gone on and the delay has passed.
bool hold_pause(VIEWER *v, uint32_t moment, int *status)
{
    show_pause_picture();
    for (;;) {
        bool redrawn = false;
        if (!poll(v, status) || !handle_keys(v, &redrawn))
            return false;
        uint32_t newest = newest_moment(*v);
        if ((newest > moment && newest - moment >= v->delay) || v->host_ended)
            break;
        if (redrawn)
            show_pause_picture();
        rest(1);
    }
    restore_dirty();
    v->wall_at = net_now_ms();
    return true;
}

// The replay's end, as far as the host's last bytes reach.
int end_status(const VIEWER &v)
{
    switch (replay_state()) {
    case REPLAY_ENDED:
        std::printf("krel: the game at %s has ended: Player 1 %d kills, Player 2 %d\n",
                    v.where.c_str(), kills1, kills2);
        return 0;
    case REPLAY_DIVERGED:
        std::fprintf(stderr, "krel: the game at %s does not reproduce here: %s\n", v.where.c_str(),
                     replay_problem().c_str());
        return 1;
    default:
        std::printf("krel: the game at %s has ended\n", v.where.c_str());
        return 0;
    }
}

// How much of the game so far has come, on the waiting screen while the
// spectator catches up; shown anew at each whole per cent.
void show_catching_up(const VIEWER &v, int *shown)
{
    int per_cent = v.host_bytes ? int(uint64_t(v.recording.bytes.size()) * 100 / v.host_bytes) : 0;
    if (per_cent == *shown)
        return;
    *shown = per_cent;
    show_network_wait("Watching " + v.where + " (Esc ends)",
                      {"Catching up with the game: " + std::to_string(per_cent) + " %"});
}

int watch(VIEWER *v)
{
    int status = 0;
    int shown = -1;
    show_catching_up(*v, &shown);
    while (poll(v, &status) && handle_keys(v)) {
        uint32_t now = net_now_ms();
        // The game so far comes first, paced by the host; it is played
        // without pictures once it is all here.
        bool behind =
            !v->host_ended && (v->host_bytes == 0 || v->recording.bytes.size() < v->host_bytes);
        if (!v->begun && v->host_ended && v->recording.seconds.empty()) {
            std::printf("krel: the game at %s has ended\n", v->where.c_str());
            return 0;
        }
        if (!v->begun) {
            if (behind || v->recording.seconds.empty() || !begin_watching(v)) {
                show_catching_up(*v, &shown);
                rest(1);
                continue;
            }
            uint32_t newest = newest_moment(*v);
            catch_up(newest > v->delay ? newest - v->delay : 0);
            v->wall_at = now;
        }
        restore_dirty();
        bool paused = play_due(v, now);
        if (replay_state() != REPLAY_PLAYING)
            return end_status(*v);
        draw_picture(*v);
        if (paused && !hold_pause(v, replay_time(), &status))
            return status;
        // Every look at the link and the keys leaves the machine a moment.
        rest(1);
    }
    return status;
}

} // namespace

int watch_network_game(const char *argv0, const GAME_OPTIONS &options)
{
    VIEWER v;
    std::string problem;
    if (!parse_join_address(options.net_watch, &v.address, &problem, "--watch")) {
        std::fprintf(stderr, "krel: %s\n", problem.c_str());
        return 1;
    }
    v.where = v.address.host + ":" + std::to_string(v.address.port);
    v.delay = static_cast<uint32_t>(options.watch_delay);
    v.stats_path = options.net_stats;
    if (!options.record_file.empty()) {
        v.record = std::fopen(options.record_file.c_str(), "wb");
        if (!v.record) {
            std::fprintf(stderr, "krel: cannot write the recording %s\n",
                         options.record_file.c_str());
            return 1;
        }
    }
    v.recording.live = true;

    NET_HELLO mine;
    mine.version = KREL_VERSION;
    mine.data_hash = file_hash(game_data_path(argv0, options));
    mine.angle_hash = angle_tables_hash();
    mine.role = ROLE_VIEWER;
    show_network_wait("Joining " + v.where + " to watch");
    NET_HELLO theirs;
    auto still_waiting = [] { return !command_held(COMMAND_QUIT) && !quit_game; };
    int opened = open_link(&v.link, v.address, mine, &theirs, still_waiting, &problem);
    int status = opened < 0 ? 1 : 0;
    if (opened < 0)
        std::fprintf(stderr, "%s\n", problem.c_str());
    if (opened == 1) {
        v.started_at = net_now_ms();
        release_all_controls();
        status = watch(&v);
        if (!v.link.gone)
            send_message(&v.link, encode_leave(LEAVE_QUIT), true);
        close_link(&v.link);
        write_stats(v, net_now_ms());
    }
    if (v.begun)
        end_replay();
    if (v.record)
        std::fclose(v.record);
    return status;
}
