// The command line: one table of options in the GNU manner, parsed with
// getopt_long into GAME_OPTIONS, whose defaults are the game as it always
// started. --help, the manual page and the README list the rows of
// option_table; whoever adds an option adds its row here, its field to
// GAME_OPTIONS, and its lines there.
#ifndef KREL_OPTIONS_H
#define KREL_OPTIONS_H

#include <cstdint>
#include <string>

#include "control/pad.h"

// How the screen is opened.
enum SCREEN_KIND {
    SCREEN_LIBRARY_CHOICE, // the library's autodetected mode (~/.allegrorc)
    SCREEN_WINDOW,
    SCREEN_FULLSCREEN // at the desktop's resolution, no mode switch
};

const int SCALE_AUTO = -1; // the largest scale that fits the desktop
const int SCALE_UNSET = 0; // 1, except in fullscreen, where it is auto

struct GAME_OPTIONS {
    int screen = SCREEN_LIBRARY_CHOICE;
    int scale = SCALE_UNSET;
    bool seeded = false; // otherwise the time seeds the random numbers
    unsigned seed = 0;
    std::string data_file;                     // empty: krel.dat beside the program
    bool net_host = false;                     // wait for a player to join over the network
    std::string net_join;                      // HOST[:PORT] to join; empty: none
    std::string net_watch;                     // HOST[:PORT] to watch; empty: none
    int watch_delay = 1000;                    // ms a viewer shows the game behind the players
    bool watch_delay_given = false;
    int net_port = 0;                          // --host's port; 0: the default
    std::string net_stats;                     // where a network game keeps its figures
    bool port_map = true;                      // --host asks the router to forward its port
    int input_delay = 0;                       // ms a network game holds own controls back
    bool input_delay_given = false;
    int pad[2] = {PAD_BY_ORDER, PAD_BY_ORDER}; // index 0 is Player 1
    int computer[2] = {0, 0};                  // 0: a person flies; else the computer's level
    std::string record_file;                   // keep the game in this file
    std::string replay_file;                   // play this recording back
    int64_t until_ms = -1;                     // hold the replay here; -1: never
    std::string video_file;                    // write the replay as this video, headless
    bool finished = false;                     // --help or --version answered already
};

struct OPTION_ROW {
    const char *name;    // long name, without the dashes
    char letter;         // short form, or 0
    const char *value;   // what the value is called in --help, or null
    bool value_optional; // "--name VALUE", "--name=VALUE" or bare "--name"
    const char *help;    // one line for --help
    // Takes the value (null when none was given); false with *problem
    // set when it is no good.
    bool (*apply)(GAME_OPTIONS *options, const char *value, std::string *problem);
};

extern const OPTION_ROW option_table[];
extern const int option_count;

extern GAME_OPTIONS game_options;

enum OPTIONS_RESULT {
    OPTIONS_PLAY, // start the game with these options
    OPTIONS_DONE, // help or version printed: exit with status 0
    OPTIONS_BAD   // the problem was printed on stderr: exit with status 2
};
const int BAD_OPTIONS_STATUS = 2;

OPTIONS_RESULT parse_options(int argc, char **argv, GAME_OPTIONS *options);
// The same with another table, for trying the parser itself.
OPTIONS_RESULT parse_options_from(const OPTION_ROW *table, int count, int argc, char **argv,
                                  GAME_OPTIONS *options);

// The usage text that --help prints.
std::string options_help();

#endif
