/*
 * Brings the game up, runs frames until one returns nonzero or quit_game is set, and shuts down on
 * either path.
 */
#include <allegro.h>

#include "shell/frame.h"
#include "shell/startup.h"
#include "shell/world_step.h"

int main(int argc, char **argv)
{
    if (start_game(argc, argv) != 0) {
        end_game();
        return 1;
    }

    int result = create_starting_ships();
    game_clock = 0;

    while (!quit_game && result == 0)
        result = run_frame();
    end_game();
    return result;
}
END_OF_MAIN()
