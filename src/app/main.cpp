#include <allegro.h>

#include "app/frame.h"
#include "app/net_game.h"
#include "app/options.h"
#include "app/startup.h"
#include "core/clock.h"
#include "objects/world_step.h"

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
    if (start_game(argv[0], game_options) != 0) {
        end_game();
        return 1;
    }

    if (network_game_wanted(game_options)) {
        int status = play_network_game(argv[0], game_options);
        end_game();
        return status;
    }

    int result = create_starting_ships();
    game_clock = 0;

    while (!quit_game && result == 0)
        result = run_frame();
    end_game();
    return result;
}
END_OF_MAIN()
