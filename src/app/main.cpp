/*
 * Reads the command line, then starts at most one kind of run: writing a replay's video, playing a
 * replay, watching a network game, playing one, or the local frame loop. The tests come in that
 * order, so the first that applies decides. The video and replay branches return before start_game
 * is called here; every later path calls end_game before it returns, also when start_game has
 * failed.
 */
#include <cstdio>
#include <ctime>

#include <allegro.h>

#include "app/frame.h"
#include "app/net_game.h"
#include "app/options.h"
#include "app/replay_game.h"
#include "app/replay_video.h"
#include "app/startup.h"
#include "app/watch_game.h"
#include "core/clock.h"
#include "objects/world_step.h"
#include "replay/recorder.h"

int main(int argc, char **argv)
{
    switch (parse_options(argc, argv, &game_options)) {
    case OPTIONS_DONE:
        return 0;
    case OPTIONS_BAD:
        return BAD_OPTIONS_STATUS;
    case OPTIONS_PLAY:
        break;
    }
    if (!game_options.video_file.empty())
        return write_replay_video(argv[0], game_options);
    if (!game_options.replay_file.empty())
        return play_replay(argv[0], game_options);
    if (!game_options.net_watch.empty()) {
        if (start_game(argv[0], game_options) != 0) {
            end_game();
            return 1;
        }
        int status = watch_network_game(argv[0], game_options);
        end_game();
        return status;
    }
    bool record = !game_options.record_file.empty();
    // The recording needs the seed; the time would have chosen it anyway.
    // A network game's is the host's, which its recording takes.
    if (record && !game_options.seeded && !network_game_wanted(game_options)) {
        game_options.seeded = true;
        game_options.seed = static_cast<unsigned>(std::time(nullptr));
    }
    if (start_game(argv[0], game_options) != 0) {
        end_game();
        return 1;
    }

    if (network_game_wanted(game_options)) {
        int status = play_network_game(argv[0], game_options);
        end_game();
        return status;
    }

    if (record && !begin_local_recording(argv[0], game_options)) {
        end_game();
        return 1;
    }
    int result = begin_recorded_game();

    // quit_game can be set from outside the frame, so it is read before each one. A nonzero result
    // from begin_recorded_game skips the loop and becomes the exit status.
    while (!quit_game && result == 0)
        result = run_frame();
    finish_recording(quit_game);
    end_game();
    return result;
}
END_OF_MAIN()
