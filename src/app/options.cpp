/*
 * Turns the command line into a GAME_OPTIONS. One table row per option drives the help text, the
 * arrays for getopt_long and the handler that runs when the option is met. A handler checks its
 * value, stores it, or returns false with a sentence in *problem to refuse it. Handlers run in
 * command-line order and can judge only against what came before them, so rules that need the
 * whole line wait until the scan is over. The first refusal ends the parsing and leaves what was
 * stored so far.
 */
#include "app/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <getopt.h>
#include <sys/stat.h>

#include "net/link.h"
#include "pilot/pilot.h"
#include "screen/scale.h"
#include "video/video_format.h"

// Stays in use after the parsing: main writes a seed into it for a recording, and
// hand_over_on_keys reads computer[] from it during play.
GAME_OPTIONS game_options;

// A whole number in plain decimal digits, no sign, no more than most.
static bool read_whole(const char *text, unsigned long long most, unsigned long long *number)
{
    // Null and empty text are refused, so a missing number never reads as 0. *number is written
    // only on success, which lets a caller keep a default in it.
    if (!text || !*text)
        return false;
    unsigned long long n = 0;
    for (const char *c = text; *c; c++) {
        // Testing each character keeps out what strtoull would accept: leading blanks, a sign,
        // trailing letters.
        if (*c < '0' || *c > '9')
            return false;
        n = n * 10 + static_cast<unsigned>(*c - '0');
        // Tested after each digit, so a long row of digits stops early instead of wrapping round:
        // with most at 8, "12" gives 1, then 12, and is refused. This holds while most is below
        // about a tenth of the type's range, as 4294967295 is.
        if (n > most)
            return false;
    }
    *number = n;
    return true;
}

static bool apply_help(GAME_OPTIONS *options, const char *, std::string *)
{
    std::fputs(options_help().c_str(), stdout);
    // Makes parse_options_from return right after this handler, so nothing later on the line is
    // looked at: "--help --scale 99" still prints the help and succeeds.
    options->finished = true;
    return true;
}

static bool apply_version(GAME_OPTIONS *options, const char *, std::string *)
{
    std::printf("krel %s\n", KREL_VERSION);
    options->finished = true;
    return true;
}

// An option that sets what an earlier one set otherwise is refused: which
// of the two was meant cannot be told.
static bool given_twice(const char *name, bool set_before, bool same, std::string *problem)
{
    // A repeat with the same value is harmless: --seed 5 --seed 5 passes, --seed 5 --seed 6 does
    // not. True means refused here, the reverse of what a handler returns, so callers answer it
    // with false.
    if (set_before && !same) {
        *problem = std::string("--") + name + " is given twice with different values";
        return true;
    }
    return false;
}

static bool set_screen(GAME_OPTIONS *options, int screen, std::string *problem)
{
    // SCREEN_LIBRARY_CHOICE stands for no choice yet, so a first choice and a repeat of it both
    // pass.
    if (options->screen != SCREEN_LIBRARY_CHOICE && options->screen != screen) {
        *problem = "--window and --fullscreen cannot go together";
        return false;
    }
    options->screen = screen;
    return true;
}

static bool apply_window(GAME_OPTIONS *options, const char *, std::string *problem)
{
    return set_screen(options, SCREEN_WINDOW, problem);
}

static bool apply_fullscreen(GAME_OPTIONS *options, const char *, std::string *problem)
{
    return set_screen(options, SCREEN_FULLSCREEN, problem);
}

static bool apply_scale(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    unsigned long long n = 0;
    int scale;
    // Both forms end as one int, so the repeat test below also sets auto against a number: --scale
    // 2 --scale auto is refused. read_whole has only an upper limit, hence the separate test that
    // keeps out 0.
    if (std::strcmp(value, "auto") == 0) {
        scale = SCALE_AUTO;
    } else if (read_whole(value, LARGEST_SCALE, &n) && n >= 1) {
        scale = static_cast<int>(n);
    } else {
        *problem = "--scale wants a whole number from 1 to " + std::to_string(LARGEST_SCALE) +
                   " or auto, not '" + std::string(value) + "'";
        return false;
    }
    if (given_twice("scale", options->scale != SCALE_UNSET, options->scale == scale, problem))
        return false;
    options->scale = scale;
    return true;
}

static bool apply_seed(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    unsigned long long n = 0;
    if (!read_whole(value, 4294967295ULL, &n)) {
        *problem =
            "--seed wants a whole number from 0 to 4294967295, not '" + std::string(value) + "'";
        return false;
    }
    if (given_twice("seed", options->seeded, options->seed == n, problem))
        return false;
    // Zero is a seed like any other, so this flag, not the number, says that one was given; main
    // reads it before it takes a seed from the time.
    options->seeded = true;
    options->seed = static_cast<unsigned>(n);
    return true;
}

// The longest a viewer may ask to be behind the players.
static const unsigned long long MOST_WATCH_DELAY_MS = 60000;

// The value of the option called name, as a file name into *file.
static bool take_file_name(const char *name, const char *value, std::string *file,
                           std::string *problem)
{
    // An empty string in *file means that the option was not given, here and in the tests after
    // the scan, so an empty name cannot be stored.
    if (!*value) {
        *problem = std::string("--") + name + " wants a file name, not an empty one";
        return false;
    }
    if (given_twice(name, !file->empty(), *file == value, problem))
        return false;
    *file = value;
    return true;
}

static bool apply_data(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    return take_file_name("data", value, &options->data_file, problem);
}

static bool apply_host(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    // As with --record and --replay below, this test stands in both handlers, since only the
    // second option to be read can see the first.
    if (!options->net_join.empty()) {
        *problem = "--host and --join cannot go together";
        return false;
    }
    // Stays 0 when --host comes without a value, and play_network_game then takes
    // NET_DEFAULT_PORT. The repeat test compares that 0 too, so --host together with --host=5000
    // is refused.
    int port = 0;
    if (value && !parse_port(value, &port)) {
        *problem = "--host wants a port from 1 to 65535, not '" + std::string(value) + "'";
        return false;
    }
    if (given_twice("host", options->net_host, options->net_port == port, problem))
        return false;
    options->net_host = true;
    options->net_port = port;
    return true;
}

static bool apply_join(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    if (options->net_host) {
        *problem = "--host and --join cannot go together";
        return false;
    }
    // Parsed only to refuse a bad address early. What is kept is the text, which play_network_game
    // parses again, so the repeat test compares spellings and not the places meant.
    NET_ADDRESS address;
    if (!parse_join_address(value, &address, problem))
        return false;
    if (given_twice("join", !options->net_join.empty(), options->net_join == value, problem))
        return false;
    options->net_join = value;
    return true;
}

static bool apply_watch(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    // A clash with --host, --join or --replay is not looked for here but after the scan, where the
    // order of the options no longer matters.
    NET_ADDRESS address;
    if (!parse_join_address(value, &address, problem, "--watch"))
        return false;
    if (given_twice("watch", !options->net_watch.empty(), options->net_watch == value, problem))
        return false;
    options->net_watch = value;
    return true;
}

static bool apply_watch_delay(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    unsigned long long ms = 0;
    if (!read_whole(value, MOST_WATCH_DELAY_MS, &ms)) {
        *problem = "--watch-delay wants milliseconds from 0 to " +
                   std::to_string(MOST_WATCH_DELAY_MS) + ", not '" + std::string(value) + "'";
        return false;
    }
    if (given_twice("watch-delay", options->watch_delay_given, options->watch_delay == int(ms),
                    problem))
        return false;
    options->watch_delay = static_cast<int>(ms);
    // 0 is a valid delay, so the check for --watch after the scan needs this flag and cannot go by
    // the number.
    options->watch_delay_given = true;
    return true;
}

// PLAYER=PAD: a player 1 or 2, a pad by number or none.
static bool apply_pad(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    // For "2=5" player_text is "2" and equals + 1 is "5". Without an equals sign the whole value
    // goes into player_text, and good turns false before equals + 1 is ever read.
    const char *equals = std::strchr(value, '=');
    std::string player_text(value, equals ? equals - value : std::strlen(value));
    unsigned long long player = 0, pad = 0;
    bool good = equals && read_whole(player_text.c_str(), 2, &player) && player >= 1;
    bool none = good && std::strcmp(equals + 1, "none") == 0;
    if (good && !none)
        good = read_whole(equals + 1, PAD_HIGHEST, &pad);
    if (!good) {
        *problem = "--pad wants PLAYER=PAD, PLAYER 1 or 2 and PAD a number from 0 to " +
                   std::to_string(PAD_HIGHEST) + " or none, not '" + value + "'";
        return false;
    }
    int mine = options->pad[player - 1];
    // PAD_BY_ORDER marks a player whom no --pad has named yet; giving the same pad again passes.
    if (mine != PAD_BY_ORDER && mine != (none ? PAD_NONE : static_cast<int>(pad))) {
        *problem = "--pad gives Player " + std::to_string(player) + " two pads";
        return false;
    }
    // 2 - player is the other player's index: 1 for Player 1, 0 for Player 2. After "none" pad
    // still holds 0, so that case must be skipped, or --pad 1=none would clash with --pad 2=0.
    // Both players may have none.
    int other = options->pad[2 - player];
    if (!none && other == static_cast<int>(pad)) {
        *problem = "--pad gives pad " + std::to_string(pad) + " to both players";
        return false;
    }
    options->pad[player - 1] = none ? PAD_NONE : static_cast<int>(pad);
    return true;
}

static bool apply_no_port_map(GAME_OPTIONS *options, const char *, std::string *)
{
    // play_network_game reads this only together with net_host, so without --host the option is
    // accepted and changes nothing there.
    options->port_map = false;
    return true;
}

static bool apply_net_stats(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    return take_file_name("net-stats", value, &options->net_stats, problem);
}

static bool apply_input_delay(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    // play_network_game narrows the delay to 16 bits for the handshake, so NET_MAX_INPUT_DELAY
    // must stay within that range.
    unsigned long long n = 0;
    if (!read_whole(value, NET_MAX_INPUT_DELAY, &n)) {
        *problem = "--input-delay wants a whole number of milliseconds from 0 to " +
                   std::to_string(NET_MAX_INPUT_DELAY) + ", not '" + std::string(value) + "'";
        return false;
    }
    options->input_delay = static_cast<int>(n);
    options->input_delay_given = true;
    return true;
}

// P or P:L, a player 1 or 2 and a level 1 to 5.
static bool apply_computer(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    const char *colon = std::strchr(value, ':');
    std::string player_text(value, colon ? colon - value : std::strlen(value));
    // level starts at the default and is read only after a colon: "2" means player 2 at
    // PILOT_DEFAULT_LEVEL, "2:5" means level 5. "2:" is refused, as read_whole takes no empty
    // text.
    unsigned long long player = 0, level = PILOT_DEFAULT_LEVEL;
    bool good = read_whole(player_text.c_str(), 2, &player) && player >= 1;
    if (good && colon)
        good = read_whole(colon + 1, PILOT_HIGHEST_LEVEL, &level) && level >= PILOT_LOWEST_LEVEL;
    if (!good) {
        *problem = "--computer wants P or P:L, P 1 or 2 and L a level from " +
                   std::to_string(PILOT_LOWEST_LEVEL) + " to " +
                   std::to_string(PILOT_HIGHEST_LEVEL) + ", not '" + std::string(value) + "'";
        return false;
    }
    // 0 means that no level was asked for, so 0 must never be accepted as a level. A bare player
    // number counts as the default level when it is compared with an earlier --computer.
    int before = options->computer[player - 1];
    if (before != 0 && before != static_cast<int>(level)) {
        *problem = "--computer gives player " + std::to_string(player) + " two levels";
        return false;
    }
    options->computer[player - 1] = static_cast<int>(level);
    return true;
}

static bool apply_record(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    if (!options->replay_file.empty()) {
        *problem = "--record and --replay cannot go together";
        return false;
    }
    return take_file_name("record", value, &options->record_file, problem);
}

static bool apply_replay(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    if (!options->record_file.empty()) {
        *problem = "--record and --replay cannot go together";
        return false;
    }
    return take_file_name("replay", value, &options->replay_file, problem);
}

// Seconds of game time, whole or with up to three decimals.
static bool apply_until(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    std::string text(value);
    // Without a point, find gives npos and substr takes the whole text. With one, both sides need
    // digits: ".5" and "12." are refused, because read_whole takes no empty text.
    size_t point = text.find('.');
    std::string whole = text.substr(0, point);
    std::string part = point == std::string::npos ? "" : text.substr(point + 1);
    unsigned long long seconds = 0, fraction = 0;
    bool good = read_whole(whole.c_str(), 4294967ULL, &seconds) &&
                (point == std::string::npos ||
                 (part.size() <= 3 && read_whole(part.c_str(), 999, &fraction)));
    if (!good) {
        *problem = "--until wants seconds of game time, such as 12 or 12.5, not '" + text + "'";
        return false;
    }
    // Scales by the number of digits written: "12.5" goes from 5 through 50 to 500 and gives 12500
    // ms, while "12.05" has two digits, is multiplied once and gives 12050 ms. Padding part is
    // what ends the loop.
    while (!part.empty() && part.size() < 3) {
        part += '0';
        fraction *= 10;
    }
    // The check after the scan takes 0 or more as given, so --until 0 needs --replay as well.
    options->until_ms = static_cast<int64_t>(seconds * 1000 + fraction);
    return true;
}

// The same name, or two names of one file.
static bool same_file(const std::string &a, const std::string &b)
{
    // Device and inode together identify a file, so a link or another path to it is recognised. If
    // either stat fails, as for a video that does not exist yet, only the spelling counts.
    struct stat one, other;
    return a == b || (stat(a.c_str(), &one) == 0 && stat(b.c_str(), &other) == 0 &&
                      one.st_dev == other.st_dev && one.st_ino == other.st_ino);
}

// Refused here, before anything is written, when the name's ending asks
// for a format this system cannot encode.
static bool apply_video(GAME_OPTIONS *options, const char *value, std::string *problem)
{
    // A local name keeps options->video_file untouched until the format is accepted. As it starts
    // empty, take_file_name can refuse only an empty value here, and the repeat test has to be
    // made below against the name already kept.
    std::string file;
    if (!take_file_name("video", value, &file, problem))
        return false;
    if (!video_format_for(file, problem))
        return false;
    if (given_twice("video", !options->video_file.empty(), options->video_file == file, problem))
        return false;
    options->video_file = file;
    return true;
}

// A row's value is both the placeholder in the help and the sign that the option takes one;
// nullptr means none. A letter of 0 leaves only the long name. Only --host has an optional value,
// so its handler is the one that must expect null where a value could stand. Row order is help
// order. The ranges and defaults in the help texts are typed by hand and must be kept in step with
// the constants that the handlers test.
const OPTION_ROW option_table[] = {
    {"help", 'h', nullptr, false, "show this help and exit", apply_help},
    {"version", 0, nullptr, false, "show the version and exit", apply_version},
    {"window", 'w', nullptr, false, "play in a window", apply_window},
    {"fullscreen", 'f', nullptr, false, "play full screen at the desktop's size, picture centred",
     apply_fullscreen},
    {"scale", 0, "N", false, "show each game pixel as NxN pixels: 1 to 8, or auto", apply_scale},
    {"seed", 0, "N", false, "seed the random numbers (0 to 4294967295): runs repeat", apply_seed},
    {"data", 0, "FILE", false, "read pictures and sounds from FILE, not krel.dat", apply_data},
    {"host", 0, "PORT", true, "host a network game on UDP PORT (28100); fly Player 1", apply_host},
    {"join", 0, "HOST[:PORT]", false, "join HOST's network game (port 28100); fly Player 2",
     apply_join},
    {"watch", 0, "HOST[:PORT]", false, "watch HOST's network game as a spectator", apply_watch},
    {"watch-delay", 0, "MS", false, "show a watched game MS ms behind (0 to 60000; 1000)",
     apply_watch_delay},
    {"no-port-map", 0, nullptr, false, "with --host, leave the router's port forwarding alone",
     apply_no_port_map},
    {"net-stats", 0, "FILE", false, "keep a network game's figures in FILE, each second",
     apply_net_stats},
    {"input-delay", 0, "MS", false, "delay own controls MS ms (0 to 200) in a network game",
     apply_input_delay},
    {"pad", 0, "P=N", false, "give player P (1 or 2) pad N (0 to 7), or none: P=none", apply_pad},
    {"computer", 0, "P[:L]", false, "the computer flies player P (1 or 2), level L 1 to 5 (3)",
     apply_computer},
    {"record", 0, "FILE", false, "keep the game in FILE, to watch again with --replay",
     apply_record},
    {"replay", 0, "FILE", false, "watch the game kept in FILE", apply_replay},
    {"until", 0, "S", false, "hold the replay at S seconds of game time", apply_until},
    {"video", 0, "FILE", false, "with --replay: write FILE, .webm .mp4 .gif, 50 frames/s",
     apply_video},
};
const int option_count = sizeof option_table / sizeof option_table[0];

// getopt_long hands back the letter of a row that has one, and this
// offset plus the row's index for the others.
const int LONG_ONLY = 256;

std::string options_help()
{
    std::string text = "Usage: krel [OPTION]...\n"
                       "A two-player space duel for one keyboard. With no options the game\n"
                       "opens the library's own 640x480 mode, as ~/.allegrorc sets it.\n\n";
    for (int i = 0; i < option_count; i++) {
        const OPTION_ROW &row = option_table[i];
        // Six characters either way, so the long names line up.
        std::string left = row.letter ? std::string("  -") + row.letter + ", " : "      ";
        left += std::string("--") + row.name;
        if (row.value)
            left += row.value_optional ? std::string("[=") + row.value + "]"
                                       : std::string("=") + row.value;
        // Fills the column to 24 characters, but keeps two blanks after a longer entry: "  -h,
        // --help" grows from 12 to 24, while "      --watch=HOST[:PORT]" grows from 25 to 27 and
        // its text starts further right.
        left.resize(std::max<size_t>(left.size() + 2, 24), ' ');
        text += left + row.help + "\n";
    }
    return text;
}

// An empty problem is one that getopt_long has printed already.
static OPTIONS_RESULT refuse(const std::string &problem)
{
    if (!problem.empty())
        std::fprintf(stderr, "krel: %s\n", problem.c_str());
    std::fprintf(stderr, "Try 'krel --help'.\n");
    return OPTIONS_BAD;
}

OPTIONS_RESULT parse_options(int argc, char **argv, GAME_OPTIONS *options)
{
    return parse_options_from(option_table, option_count, argc, argv, options);
}

// Works in three steps: the table becomes getopt_long's own arrays, each option met is matched
// back to its row and applied, and the finished set is tested for combinations that no single
// handler could judge. The caller chooses the table, but the last step reads the same GAME_OPTIONS
// fields whichever table it is.
OPTIONS_RESULT parse_options_from(const OPTION_ROW *table, int count, int argc, char **argv,
                                  GAME_OPTIONS *options)
{
    std::vector<option> longs;
    std::string letters = "+"; // stop at the first operand: krel takes none
    for (int i = 0; i < count; i++) {
        const OPTION_ROW &row = table[i];
        int has_value = !row.value           ? no_argument
                        : row.value_optional ? optional_argument
                                             : required_argument;
        // Codes from 256 up lie above every character, so a row without a letter cannot be taken
        // for one that has it: --scale, at index 4, gets 260. The search after getopt_long must
        // use this same formula.
        int code = row.letter ? row.letter : LONG_ONLY + i;
        longs.push_back({row.name, has_value, nullptr, code});
        // The suffix tells getopt_long about a short option's value: nothing for none, one colon
        // for required, two for optional. The rows of option_table give "+hwf".
        if (row.letter)
            letters += std::string(1, row.letter) + (has_value == no_argument         ? ""
                                                     : has_value == required_argument ? ":"
                                                                                      : "::");
    }
    // getopt_long has no count for this array and stops at an all-zero row.
    longs.push_back({nullptr, 0, nullptr, 0});

    // getopt_long names the program after argv[0] in its own messages,
    // which may be a whole path; it also reorders what it is given.
    std::vector<char *> args(argv, argv + argc);
    char program_name[] = "krel";
    // Needs an argc of at least 1. The null added next stands where main's own argv has one, at
    // index argc.
    args[0] = program_name;
    args.push_back(nullptr);

    optind = 0; // a fresh scan, also when called again
    opterr = 1;
    for (;;) {
        int code = getopt_long(argc, args.data(), letters.c_str(), longs.data(), nullptr);
        if (code == -1)
            break;
        int row = -1;
        for (int i = 0; i < count && row < 0; i++)
            if (code == (table[i].letter ? table[i].letter : LONG_ONLY + i))
                row = i;
        // getopt_long answers an unknown option or a missing value with '?', which matches no row
        // as long as none takes it as its letter.
        if (row < 0)
            return refuse("");
        // Null for an option without a value, and for --host when no =PORT is joined to it. For
        // "--host 5000" the step below takes "5000" and moves optind past it, so that the scan
        // does not stop there as at an operand.
        const char *value = optarg;
        // getopt_long takes an optional value only as --name=VALUE; take
        // the next word too, as long as it is not itself an option.
        if (table[row].value_optional && !value && optind < argc && args[optind][0] != '-')
            value = args[optind++];
        std::string problem;
        if (!table[row].apply(options, value, &problem))
            return refuse(problem);
        // Options ahead of --help have been applied by now, so a bad one there is refused before
        // the help is reached.
        if (options->finished)
            return OPTIONS_DONE;
    }
    // The scan stops at the first word that is no option: in "--window extra --help" it ends at
    // "extra", --help is not reached, and the line is refused.
    if (optind < argc)
        return refuse("unexpected argument '" + std::string(args[optind]) + "'");
    // Only a replay has a game time to hold at, whichever came first.
    if (options->until_ms >= 0 && options->replay_file.empty())
        return refuse("--until goes with --replay");
    // These rules wait for the end of the scan because --replay, --scale or --window may come
    // after --video. The missing replay is refused first, so same_file gets two names that are not
    // empty.
    if (!options->video_file.empty()) {
        if (options->replay_file.empty())
            return refuse("--video goes with --replay");
        if (options->screen != SCREEN_LIBRARY_CHOICE)
            return refuse("--video opens no window: leave out --window and --fullscreen");
        if (options->scale == SCALE_AUTO)
            return refuse("--video has no desktop to fit: give --scale a number");
        if (same_file(options->video_file, options->replay_file))
            return refuse("--video would write over the recording it plays");
    }
    // The same condition as network_game_wanted, by which main chooses the network game; the two
    // must agree for the rules below to fit the game that starts.
    bool network = options->net_host || !options->net_join.empty();
    bool watching = !options->net_watch.empty();
    // main looks at replay_file before net_watch, so without this refusal a line with both would
    // play the replay and drop the watching silently.
    if (watching && (network || !options->replay_file.empty()))
        return refuse("--watch goes with neither --host, --join nor --replay");
    if (watching && (options->computer[0] || options->computer[1]))
        return refuse("--computer has no ship to fly while watching");
    if (!watching && options->watch_delay_given)
        return refuse("--watch-delay goes with --watch");
    // Watching is enough for --net-stats, while --input-delay below needs --host or --join.
    if (!network && !watching && !options->net_stats.empty())
        return refuse("--net-stats is for a network game: give --host, --join or --watch too");
    if (!network && options->input_delay_given)
        return refuse("--input-delay is for a network game: give --host or --join too");
    return OPTIONS_PLAY;
}
