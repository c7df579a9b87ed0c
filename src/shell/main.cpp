#include <allegro.h>

#include "objects/object.h"
#include "objects/ship.h"
#include "shell/frame.h"
#include "shell/options.h"
#include "shell/startup.h"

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

    int result = 0;
    ship1 = create_object(OBJ_SHIP1, 4800, 2400, 192);
    if (!ship1)
        result = -1;
    ship2 = create_object(OBJ_SHIP2, 1600, 2400, 64);
    if (!ship2)
        result = -1;
    game_clock = 0;

    while (!quit_game && result == 0)
        result = run_frame();
    end_game();
    return result;
}
END_OF_MAIN()
