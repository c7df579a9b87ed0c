#include "app/replay_video.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <allegro.h>
#include <unistd.h>

#include "app/frame.h"
#include "app/pause.h"
#include "app/replay_game.h"
#include "app/startup.h"
#include "app/status.h"
#include "core/platform.h"
#include "data/resource_check.h"
#include "data/resources.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "replay/frame_log.h"
#include "replay/player.h"
#include "screen/bitmaps.h"
#include "screen/dirty.h"
#include "screen/explosion_frames.h"
#include "screen/scale.h"
#include "video/sound_mix.h"
#include "video/video_file.h"
#include "video/video_format.h"

enum { SOUND_FRAMES_A_PICTURE = VIDEO_SOUND_RATE / VIDEO_FRAMES_PER_SECOND };

struct VIDEO_RUN {
    VIDEO_FILE *file = nullptr;
    uint32_t palette[256];
    std::vector<const unsigned char *> rows;
    int64_t pictures = 0;
    uint32_t held_ms = 0; // of recorded pauses held so far
    uint32_t total_ms = 0;
    bool show_progress = false;
    std::string problem;
};

static SOUND_MIX mix;
static uint32_t held_ms_now;

// The game's plays land on the video's time line: game time and the
// pauses held before it.
static void play_into_mix(const SAMPLE *sample, int volume, int pan, int pitch)
{
    uint64_t ms = uint64_t(replay_time()) + held_ms_now;
    add_play(&mix, sample, volume, pan, pitch, ms * VIDEO_SOUND_RATE / 1000);
}

static void play_nowhere(const SAMPLE *, int, int, int) {}

// The library's own widening of its 6-bit palette, as its BMP writer does.
static void read_palette(uint32_t out[256])
{
    const RGB *palette = static_cast<const RGB *>(game_data[GAME_PAL].dat);
    for (int i = 0; i < 256; i++)
        out[i] = uint32_t(_rgb_scale_6[palette[i].r]) << 16 |
                 uint32_t(_rgb_scale_6[palette[i].g]) << 8 | uint32_t(_rgb_scale_6[palette[i].b]);
}

// The game without a screen of its own: the library with no system
// driver, the picture drawn into a memory bitmap as big as the window.
static bool start_headless(const char *argv0, const GAME_OPTIONS &options, int scale)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "krel: the library could not start\n");
        return false;
    }
    catch_quit_signals(&quit_game);
    std::string path = game_data_path(argv0, options);
    std::string reason;
    if (check_datafile(path.c_str(), &reason) != 0 || !(game_data = load_datafile(path.c_str()))) {
        std::printf("Could not open %s\n",
                    options.data_file.empty() ? "krel.dat" : options.data_file.c_str());
        if (!reason.empty())
            std::fprintf(stderr, "%s\n", reason.c_str());
        return false;
    }
    screen = game_create_bitmap(GAME_W * scale, GAME_H * scale);
    if (!screen || init_dirty(GAME_W, GAME_H) != 0 || start_world(options) != 0) {
        std::fprintf(stderr, "krel: not enough memory for the video's pictures\n");
        return false;
    }
    place_picture(scale, screen->w, screen->h);
    clear(screen);
    show_whole_buffer();
    return true;
}

static void end_headless()
{
    free_explosion_frames();
    free_objects();
    free_dirty();
    if (screen)
        destroy_bitmap(screen);
    screen = nullptr;
    if (game_data)
        unload_datafile(game_data);
    game_data = nullptr;
}

static void draw_picture()
{
    restore_dirty();
    draw_objects();
    draw_status();
    flush_dirty();
}

static void show_progress(const VIDEO_RUN &run, bool last)
{
    if (!run.show_progress || (!last && run.pictures % VIDEO_FRAMES_PER_SECOND != 0))
        return;
    // To the nearest second, so that the last line of a video to 5 s,
    // whose last picture is at 4.98 s, says 5.
    std::fprintf(stderr, "\rvideo: %u s of %u s%s", (replay_time() + 500) / 1000,
                 (run.total_ms + 500) / 1000, last ? "\n" : "");
    std::fflush(stderr);
}

// The sound up to where the next picture begins, then the picture the
// memory screen shows.
static bool write_picture(VIDEO_RUN *run)
{
    if (video_has_sound(run->file) && run->pictures > 0) {
        float stereo[2 * SOUND_FRAMES_A_PICTURE];
        mix_sound(&mix, stereo, SOUND_FRAMES_A_PICTURE);
        if (!write_video_sound(run->file, stereo, SOUND_FRAMES_A_PICTURE, &run->problem))
            return false;
    }
    for (int y = 0; y < screen->h; y++)
        run->rows[size_t(y)] = screen->line[y];
    if (!write_video_picture(run->file, run->rows.data(), run->palette, &run->problem))
        return false;
    run->pictures++;
    show_progress(*run, false);
    return true;
}

// A recorded pause as the replay shows it, the pause picture over the
// last picture, held for a moment of the video's time.
static bool hold_pause(VIDEO_RUN *run)
{
    show_pause_picture();
    for (int i = 0; i < VIDEO_PAUSE_HOLD_MS / VIDEO_FRAME_MS; i++) {
        if (!write_picture(run))
            return false;
        run->held_ms += VIDEO_FRAME_MS;
        held_ms_now = run->held_ms;
    }
    return true;
}

// Plays every recorded frame that starts by ms of game time. A local
// game paused inside a frame, before its world moved; a network game
// pauses after the millisecond it stands at, drawn.
static bool play_to(VIDEO_RUN *run, uint32_t ms)
{
    const FRAME_RECORD *frame;
    while ((frame = next_replay_frame()) && frame_time(frame) <= ms) {
        if (frame->commands & RECORDED_PAUSE) {
            draw_picture();
            restore_dirty();
            play_frame_commands(frame);
            if (!hold_pause(run))
                return false;
            play_frame_world();
        } else {
            play_frame(frame);
            if (frame->commands & RECORDED_PAUSED_AFTER) {
                draw_picture();
                if (!hold_pause(run))
                    return false;
                restore_dirty();
            }
        }
    }
    return true;
}

// Pictures until the replay ends or reaches until_ms; false on a write
// failure or a quit from outside.
static bool write_pictures(VIDEO_RUN *run, int64_t until_ms)
{
    while (!quit_game) {
        int64_t game_ms = run->pictures * VIDEO_FRAME_MS - run->held_ms;
        if (until_ms >= 0 && game_ms >= until_ms)
            return true;
        if (!play_to(run, uint32_t(game_ms)))
            return false;
        bool over = replay_state() != REPLAY_PLAYING;
        draw_picture();
        if (!write_picture(run))
            return false;
        if (over)
            return true;
    }
    return false;
}

static int write_video(const GAME_OPTIONS &options, const RECORDING &recording)
{
    const char *out = options.video_file.c_str();
    std::string problem;
    const VIDEO_FORMAT *format = video_format_for(options.video_file, &problem);
    VIDEO_RUN run;
    run.file =
        format ? open_video(options.video_file, format, screen->w, screen->h, &problem) : nullptr;
    if (!run.file) {
        std::fprintf(stderr, "krel: %s %s\n", out, problem.c_str());
        return 1;
    }
    read_palette(run.palette);
    run.rows.resize(size_t(screen->h));
    run.total_ms = recording.second_ends.empty() ? 0 : recording.second_ends.back();
    if (options.until_ms >= 0 && options.until_ms < run.total_ms)
        run.total_ms = uint32_t(options.until_ms);
    run.show_progress = isatty(STDERR_FILENO);
    start_mix(&mix, VIDEO_SOUND_RATE);
    held_ms_now = 0;
    sample_player = video_has_sound(run.file) ? play_into_mix : play_nowhere;

    bool good = write_pictures(&run, options.until_ms);
    show_progress(run, true);
    if (good && video_has_sound(run.file)) {
        float stereo[2 * SOUND_FRAMES_A_PICTURE];
        mix_sound(&mix, stereo, SOUND_FRAMES_A_PICTURE);
        good = write_video_sound(run.file, stereo, SOUND_FRAMES_A_PICTURE, &run.problem);
    }
    sample_player = play_on_library;
    if (!good) {
        abandon_video(run.file);
        if (quit_game)
            std::fprintf(stderr, "krel: stopped; %s is not written\n", out);
        else
            std::fprintf(stderr, "krel: %s %s\n", out, run.problem.c_str());
        return 1;
    }
    if (!finish_video(run.file, &run.problem)) {
        std::fprintf(stderr, "krel: %s %s\n", out, run.problem.c_str());
        return 1;
    }
    int64_t ms = run.pictures * VIDEO_FRAME_MS;
    std::printf("krel: wrote %s: %dx%d, %lld pictures, %lld.%03lld s\n", out, screen->w, screen->h,
                static_cast<long long>(run.pictures), static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
    if (options.until_ms >= 0 && replay_state() == REPLAY_PLAYING)
        return 0;
    return replay_end_status(recording, options.replay_file.c_str());
}

int write_replay_video(const char *argv0, GAME_OPTIONS options)
{
    RECORDING recording;
    if (!read_replay_file(&options, &recording))
        return 1;
    int scale = options.scale > 0 ? options.scale : 1;
    if (!start_headless(argv0, options, scale)) {
        end_headless();
        return 1;
    }
    std::string problem = data_problem(argv0, options, recording.header);
    if (!problem.empty()) {
        end_headless();
        std::fprintf(stderr, "krel: %s cannot be replayed: %s\n", options.replay_file.c_str(),
                     problem.c_str());
        return 1;
    }
    seed_replay_random(recording.header);
    begin_replay(&recording);
    int status = write_video(options, recording);
    end_replay();
    end_headless();
    return status;
}
