/*
 * Plays a recorded game back on the screen under the watcher's keys, and opens the recording of a
 * local game. play_replay reads the file, lets its header override the options, starts the game,
 * checks the resource file, seeds the random numbers and hands over to watch_replay. That loop
 * turns real milliseconds into replay time at the chosen speed, plays the frames that have come
 * due and draws them. The WATCH it passes around carries speed, pause, position and quit between
 * the key handling, the drawing and the loop. The result is an exit status: 0 for a faithful or
 * abandoned replay, 1 otherwise.
 */
#include "app/replay_game.h"

#include <cstdio>
#include <string>

#include <allegro.h>

#include "app/commands.h"
#include "app/frame.h"
#include "app/pause.h"
#include "app/screenshot.h"
#include "app/startup.h"
#include "app/status.h"
#include "core/clock.h"
#include "net/snapshot.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "replay/player.h"
#include "replay/recorder.h"
#include "screen/dirty.h"

// Returns an empty string when the resource file matches the header in both checksum and size,
// else the reason as the tail of a sentence that play_replay prints.
std::string data_problem(const char *argv0, const GAME_OPTIONS &options,
                         const RECORD_HEADER &header)
{
    std::string path = game_data_path(argv0, options);
    uint32_t crc = 0;
    uint64_t size = 0;
    if (!file_crc(path, &crc, &size))
        return "the resource file " + path + " cannot be read";
    if (crc != header.data_crc || size != header.data_size)
        return "it was recorded with another resource file than " + path;
    return "";
}

// Stores what a replay needs to begin alike: program version, resource file checksum and size,
// seed and computer levels. On false the reason is already on stderr.
bool begin_local_recording(const char *argv0, const GAME_OPTIONS &options)
{
    RECORD_HEADER header;
    header.version = KREL_VERSION;
    if (!file_crc(game_data_path(argv0, options), &header.data_crc, &header.data_size)) {
        std::fprintf(stderr, "krel: the resource file cannot be read for the recording\n");
        return false;
    }
    header.seed = options.seed;
    header.computer[0] = options.computer[0];
    header.computer[1] = options.computer[1];
    adopt_shared_random();
    std::string problem;
    if (!start_recording(options.record_file, header, &problem)) {
        std::fprintf(stderr, "krel: %s\n", problem.c_str());
        return false;
    }
    return true;
}

// The watcher's state: speed as a power of two, -3 (1/8) to 4 (16 times).
struct WATCH {
    int speed_shift = 0;
    bool paused = false;
    bool show_line = false;
    bool quit = false;
    bool moved = false;   // a jump: the whole picture is drawn anew
    // Eighths keep the slowest speed exact: at 1/8 one real millisecond adds just 1 here, where
    // whole milliseconds would round to nothing.
    uint64_t eighths = 0; // the replay's own time, in eighths of a ms
};

enum { JUMP_MS = 10000, LINE_COLOUR = 255 };

// Minutes, seconds and tenths: 83456 ms shows as 1:23.4. A negative shift is printed as a
// fraction, so -2 reads 1/4x. The dirty rectangle makes flush_dirty show the text and the next
// restore_dirty take it away.
static void draw_watch_line(const WATCH &watch)
{
    if (!watch.show_line)
        return;
    uint32_t ms = replay_time();
    char text[80];
    if (watch.speed_shift >= 0)
        std::snprintf(text, sizeof text, "%u:%02u.%01u  speed %dx%s", ms / 60000, ms / 1000 % 60,
                      ms / 100 % 10, 1 << watch.speed_shift, watch.paused ? "  paused" : "");
    else
        std::snprintf(text, sizeof text, "%u:%02u.%01u  speed 1/%dx%s", ms / 60000, ms / 1000 % 60,
                      ms / 100 % 10, 1 << -watch.speed_shift, watch.paused ? "  paused" : "");
    int w = text_length(font, text);
    int x = (double_buffer->w - w) / 2;
    add_dirty_rect(x, 2, w, text_height(font));
    textout_ex(double_buffer, font, text, x, 2, LINE_COLOUR, -1);
}

// A recorded pause: the picture as the game showed it, until any key;
// the watching keys still act, Esc ends.
static void recorded_pause(WATCH *watch)
{
    show_pause_picture();
    clear_keybuf();
    while (!keypressed() && !quit_game)
        rest(1);
    // Leaves before readkey, which would block on an empty buffer when the quit came without a
    // key.
    if (quit_game)
        return;
    int code = readkey() >> 8;
    if (code == command_keys[COMMAND_QUIT])
        watch->quit = true;
    clear_keybuf();
}

static void draw_picture(const WATCH &watch)
{
    draw_objects();
    draw_status();
    draw_watch_line(watch);
    flush_dirty();
}

// For when the dirty rectangles alone can't bring the screen up to date, as after a jump. Except
// at the very start, callers run restore_dirty first.
static void draw_anew(WATCH *watch)
{
    draw_picture(*watch);
    show_whole_buffer();
    watch->moved = false;
}

// Drawn at once, so that a picture saved right after shows where it landed.
static void jump_to(WATCH *watch, uint32_t ms)
{
    seek_replay(ms);
    // The watcher's time moves with the world; left behind, it would no longer agree with the
    // frames that follow the jump.
    watch->eighths = uint64_t(ms) * 8;
    restore_dirty();
    draw_anew(watch);
}

// Empties the key buffer on every pass of watch_replay, also while paused, so jumps, speed changes
// and screenshots work on a held picture. Speed stays within -3 and 4. A jump left from 4000 ms
// lands on 0, as the unsigned subtraction would wrap.
static void read_watch_keys(WATCH *watch)
{
    while (keypressed()) {
        int code = readkey() >> 8;
        // From where the watcher stands, not from the last frame played:
        // frames come as often as the recording machine managed, so a
        // frame's time may lie some way short of a held moment.
        uint32_t now = static_cast<uint32_t>(watch->eighths / 8);
        if (code == command_keys[COMMAND_QUIT])
            watch->quit = true;
        else if (code == KEY_RIGHT)
            jump_to(watch, now + JUMP_MS);
        else if (code == KEY_LEFT)
            jump_to(watch, now > JUMP_MS ? now - JUMP_MS : 0);
        else if (code == KEY_UP && watch->speed_shift < 4)
            watch->speed_shift++;
        else if (code == KEY_DOWN && watch->speed_shift > -3)
            watch->speed_shift--;
        else if (code == command_keys[COMMAND_PAUSE])
            watch->paused = !watch->paused;
        else if (code == command_keys[COMMAND_SCREENSHOT])
            save_screenshot();
        else if (code == command_keys[COMMAND_NET_FIGURES]) {
            watch->show_line = !watch->show_line;
            // Asks watch_replay for a full redraw, since while paused no new frame may come to
            // show or remove the line.
            watch->moved = true;
        }
    }
}

// Has to run before end_replay and end_game, as it reads the replay's state and the live kill
// counts. Reaching the end is not enough for 0: the kills must also equal those the recording
// closed with.
int replay_end_status(const RECORDING &recording, const char *path)
{
    switch (replay_state()) {
    case REPLAY_ENDED:
        std::printf("krel: %s played to its end at %u.%03u s: Player 1 %d kills, Player 2 %d\n",
                    path, replay_time() / 1000, replay_time() % 1000, kills1, kills2);
        if (kills1 != recording.end_kills[0] || kills2 != recording.end_kills[1]) {
            std::printf("krel: the kills differ from the recording's, %d and %d\n",
                        recording.end_kills[0], recording.end_kills[1]);
            return 1;
        }
        return 0;
    case REPLAY_STOPPED:
        std::printf("krel: %s is %s; the replay ends at %u.%03u s\n", path,
                    replay_problem().c_str(), replay_time() / 1000, replay_time() % 1000);
        return 1;
    case REPLAY_DIVERGED:
        std::printf("krel: %s does not reproduce: %s\n", path, replay_problem().c_str());
        return 1;
    // The watcher left in the middle, so there is nothing to report.
    default:
        return 0;
    }
}

// A local frame is drawn as the game drew it, after its world moved.
// True when it held a pause.
static bool play_local_frame(WATCH *watch, const FRAME_RECORD *frame)
{
    play_frame_commands(frame);
    bool paused = frame->commands & RECORDED_PAUSE;
    if (paused)
        recorded_pause(watch);
    play_frame_world();
    draw_picture(*watch);
    return paused;
}

// The network game steps every millisecond that is due and then draws,
// and pauses after the millisecond it stands at, with that picture.
static bool play_network_moments(WATCH *watch, uint64_t target)
{
    // The loop relies on next_replay_frame only looking: watch_replay has already asked for this
    // same frame, and play_frame is what moves on.
    const FRAME_RECORD *frame;
    bool paused = false;
    while ((frame = next_replay_frame()) && frame_time(frame) <= target) {
        play_frame(frame);
        if (frame->commands & RECORDED_PAUSED_AFTER) {
            draw_picture(*watch);
            recorded_pause(watch);
            paused = true;
            if (watch->quit || quit_game)
                return paused;
            // Takes the pause's picture out of the buffer before the world moves again; the last
            // draw below then starts from a clean background.
            restore_dirty();
        }
    }
    draw_picture(*watch);
    return paused;
}

// Each pass reads keys, advances the time, holds or redraws if asked, then plays what is due. A
// local game plays one frame a pass, a network game all moments up to the target.
static void watch_replay(WATCH *watch, int64_t until_ms, bool network)
{
    uint32_t real_was = game_clock.count.load();
    bool held_once = false;
    draw_anew(watch);
    while (!watch->quit && !quit_game) {
        read_watch_keys(watch);
        uint32_t real_now = game_clock.count.load();
        // The factor is 8 eighths shifted by the speed: shift 0 gives 64 / 8 = 8 per real
        // millisecond, -3 gives 1, and 4 gives 128, or 16 ms.
        if (!watch->paused)
            watch->eighths += uint64_t(real_now - real_was) * (8u << (watch->speed_shift + 3)) / 8;
        // Updated while paused too, or the whole pause would be added at once on going on.
        real_was = real_now;
        uint64_t target = watch->eighths / 8;
        // A slow pass or a jump can overshoot the moment, so the time is set back to exactly
        // until_ms. held_once lets the watcher go on from there without being held again.
        if (until_ms >= 0 && !held_once && target >= uint64_t(until_ms)) {
            target = uint64_t(until_ms);
            watch->eighths = target * 8;
            watch->paused = true;
            held_once = true;
            seek_replay(static_cast<uint32_t>(target));
            restore_dirty();
            draw_anew(watch);
            // Said once the picture shows, for whoever waits on it.
            std::printf("krel: held at %u.%03u s\n", uint32_t(target / 1000),
                        uint32_t(target % 1000));
            std::fflush(stdout);
        }
        if (watch->moved) {
            restore_dirty();
            draw_anew(watch);
        }
        const FRAME_RECORD *frame = next_replay_frame();
        if (!frame)
            break;
        if (frame_time(frame) > target) {
            rest(1);
            continue;
        }
        restore_dirty();
        bool paused =
            network ? play_network_moments(watch, target) : play_local_frame(watch, frame);
        // The real clock ran on during the recorded pause; starting afresh keeps the replay from
        // skipping ahead by that long.
        if (paused)
            real_was = game_clock.count.load();
    }
}

// Options are changed only after the file and its version are accepted. Must come before
// start_game, which is to see the recorded seed and computer levels instead of the command line's.
bool read_replay_file(GAME_OPTIONS *options, RECORDING *recording)
{
    const char *path = options->replay_file.c_str();
    std::string problem;
    if (!read_recording(options->replay_file, recording, &problem)) {
        std::fprintf(stderr, "krel: %s %s\n", path, problem.c_str());
        return false;
    }
    if (recording->header.version != KREL_VERSION) {
        std::fprintf(stderr,
                     "krel: %s was recorded by krel %s; this is krel %s, which cannot replay it\n",
                     path, recording->header.version.c_str(), KREL_VERSION);
        return false;
    }
    options->seeded = true;
    options->seed = recording->header.seed;
    options->computer[0] = recording->header.computer[0];
    options->computer[1] = recording->header.computer[1];
    return true;
}

// The second case makes the same adopt_shared_random call as begin_local_recording, so it belongs
// after start_game, before the first frame.
void seed_replay_random(const RECORD_HEADER &header)
{
    if (header.random_from_seed)
        seed_shared_random(header.seed);
    else
        adopt_shared_random();
}

int play_replay(const char *argv0, GAME_OPTIONS options)
{
    const char *path = options.replay_file.c_str();
    RECORDING recording;
    if (!read_replay_file(&options, &recording))
        return 1;
    std::string problem;
    if (start_game(argv0, options) != 0) {
        end_game();
        return 1;
    }
    problem = data_problem(argv0, options, recording.header);
    if (!problem.empty()) {
        end_game();
        std::fprintf(stderr, "krel: %s cannot be replayed: %s\n", path, problem.c_str());
        return 1;
    }
    seed_replay_random(recording.header);
    begin_replay(&recording);
    WATCH watch;
    watch_replay(&watch, options.until_ms, recording.header.network);
    int status = watch.quit ? 0 : replay_end_status(recording, path);
    // A quit may fall in the same pass in which the replay ended or diverged; that outcome is
    // still reported and decides the status.
    if (watch.quit && replay_state() != REPLAY_PLAYING)
        status = replay_end_status(recording, path);
    end_replay();
    end_game();
    return status;
}
