// The command line: what each form sets, how bad ones are refused, and
// that --help, the manual page and the README list the same options.
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <allegro.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/options.h"
#include "app/screen_plan.h"
#include "app/window.h"

namespace {

// What one parse gave: its verdict, the options it filled in and what it printed on either stream.
// The options start from their defaults, so a field that no word touched can be checked as well.
struct RUN {
    OPTIONS_RESULT result;
    GAME_OPTIONS options;
    std::string out;
    std::string err;
};

// Parses words as the arguments of a command line and captures both output streams. It uses the
// real option table unless a test passes its own, together with the number of its rows.
RUN run(std::vector<std::string> words, const OPTION_ROW *table = option_table,
        int count = option_count)
{
    // The program's name is a full path, yet the messages are expected to begin with a plain
    // "krel:", so the path must not get into them.
    words.insert(words.begin(), "/usr/lib/krel/krel");
    // The pointers are taken after the insert above, as growing words could move its strings and
    // leave them dangling. The parser gets pointers to writable characters, as main does, and
    // words lives until run returns.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    // As in main, argv ends with a null pointer that argc does not count, which is why the count
    // passed below is words.size() and not argv.size().
    argv.push_back(nullptr);

    RUN r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.result =
        parse_options_from(table, count, static_cast<int>(words.size()), argv.data(), &r.options);
    // Text that stdio still holds in its buffer belongs to this run and has to reach the capture
    // before it is collected.
    std::fflush(stdout);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Puts options into one line of text, so that a failed comparison prints both sides readably. A
// field written here is compared in each valid case, which also catches an option that changes
// something it should not; a new field has to be added here to be compared.
std::string describe(const GAME_OPTIONS &o)
{
    std::ostringstream text;
    text << "screen " << o.screen << ", scale " << o.scale << ", seeded " << o.seeded << ", seed "
         << o.seed << ", data '" << o.data_file << "', pads " << o.pad[0] << " " << o.pad[1]
         << ", host " << o.net_host << " port " << o.net_port << ", join '" << o.net_join
         << "', stats '" << o.net_stats << "', input delay " << o.input_delay << " "
         << o.input_delay_given << ", computer " << o.computer[0] << " " << o.computer[1]
         << ", replay '" << o.replay_file << "', video '" << o.video_file << "'"
         << ", watch '" << o.net_watch << "' delay " << o.watch_delay << " " << o.watch_delay_given;
    return text.str();
}

// The defaults with one change applied, so that a case names just the fields that its words should
// alter. It takes a plain function pointer, which a lambda converts to as long as it captures
// nothing.
GAME_OPTIONS with(void (*change)(GAME_OPTIONS *))
{
    GAME_OPTIONS o;
    change(&o);
    return o;
}

TEST(Options, EachValidFormSetsItsField)
{
    const struct {
        // The words after the program's name, one string for each as a shell would split them, so
        // a value may hold spaces or start with a dash.
        std::vector<std::string> words;
        GAME_OPTIONS expected;
    } cases[] = {
        {{}, GAME_OPTIONS()},
        {{"--window"}, with([](GAME_OPTIONS *o) { o->screen = SCREEN_WINDOW; })},
        {{"-w"}, with([](GAME_OPTIONS *o) { o->screen = SCREEN_WINDOW; })},
        {{"--win"}, with([](GAME_OPTIONS *o) { o->screen = SCREEN_WINDOW; })},
        {{"--fullscreen"}, with([](GAME_OPTIONS *o) { o->screen = SCREEN_FULLSCREEN; })},
        {{"-f"}, with([](GAME_OPTIONS *o) { o->screen = SCREEN_FULLSCREEN; })},
        {{"--scale", "1"}, with([](GAME_OPTIONS *o) { o->scale = 1; })},
        {{"--scale=8"}, with([](GAME_OPTIONS *o) { o->scale = 8; })},
        {{"--scale", "auto"}, with([](GAME_OPTIONS *o) { o->scale = SCALE_AUTO; })},
        {{"--seed", "0"}, with([](GAME_OPTIONS *o) { o->seeded = true; })},
        {{"--seed=4294967295"}, with([](GAME_OPTIONS *o) {
             // The largest seed that 32 bits hold. The flag seeded goes with it because 0 is a
             // seed like others: in the case above, "--seed 0" changes the flag alone, and the
             // value could not tell it from no seed at all.
             o->seeded = true;
             o->seed = 4294967295u;
         })},
        {{"--data", "/elsewhere/my.dat"},
         with([](GAME_OPTIONS *o) { o->data_file = "/elsewhere/my.dat"; })},
        {{"--data=-odd name.dat"}, with([](GAME_OPTIONS *o) { o->data_file = "-odd name.dat"; })},
        {{"--pad", "1=0"}, with([](GAME_OPTIONS *o) { o->pad[0] = 0; })},
        {{"--pad=2=7"}, with([](GAME_OPTIONS *o) { o->pad[1] = 7; })},
        {{"--pad", "1=none"}, with([](GAME_OPTIONS *o) { o->pad[0] = PAD_NONE; })},
        {{"--pad", "1=none", "--pad", "2=none"}, with([](GAME_OPTIONS *o) {
             // Both players may go without a pad, whereas one numbered pad for both is refused
             // among the bad cases below.
             o->pad[0] = PAD_NONE;
             o->pad[1] = PAD_NONE;
         })},
        {{"--pad", "1=1", "--pad", "2=0"}, with([](GAME_OPTIONS *o) {
             // The player's number less one is the index, so "1=1" puts pad 1 into pad[0] and
             // "2=0" puts pad 0 into pad[1].
             o->pad[0] = 1;
             o->pad[1] = 0;
         })},
        {{"--host"}, with([](GAME_OPTIONS *o) { o->net_host = true; })},
        {{"--host", "5000"}, with([](GAME_OPTIONS *o) {
             // The port is optional but may come as a word of its own, without an equals sign.
             o->net_host = true;
             o->net_port = 5000;
         })},
        {{"--host=65535", "-w"}, with([](GAME_OPTIONS *o) {
             // The highest port there is; 65536 is refused below. The option after it must still
             // be read.
             o->net_host = true;
             o->net_port = 65535;
             o->screen = SCREEN_WINDOW;
         })},
        {{"--host", "-w"}, with([](GAME_OPTIONS *o) {
             // A word that starts with a dash is not taken for the optional port: net_port keeps
             // its default and -w does its own work.
             o->net_host = true;
             o->screen = SCREEN_WINDOW;
         })},
        {{"--join", "far.example"}, with([](GAME_OPTIONS *o) { o->net_join = "far.example"; })},
        {{"--join=10.0.0.2:1"}, with([](GAME_OPTIONS *o) { o->net_join = "10.0.0.2:1"; })},
        {{"--join", "h", "--net-stats", "net.txt"}, with([](GAME_OPTIONS *o) {
             o->net_join = "h";
             o->net_stats = "net.txt";
         })},
        {{"--watch", "10.0.0.2:5000", "--net-stats", "net.txt"}, with([](GAME_OPTIONS *o) {
             o->net_watch = "10.0.0.2:5000";
             o->net_stats = "net.txt";
         })},
        {{"--watch=h", "--watch-delay", "0"}, with([](GAME_OPTIONS *o) {
             // A delay of 0 is a real choice, so watch_delay_given records that the option was
             // used, whatever its value.
             o->net_watch = "h";
             o->watch_delay = 0;
             o->watch_delay_given = true;
         })},
        {{"--watch-delay=60000", "--watch", "h", "--record", "w.krec"}, with([](GAME_OPTIONS *o) {
             // The delay comes before the --watch that it needs, so whether the two go together
             // can be judged only once the whole line has been read. 60000 is the longest delay
             // accepted.
             o->net_watch = "h";
             o->watch_delay = 60000;
             o->watch_delay_given = true;
             o->record_file = "w.krec";
         })},
        {{"--input-delay", "200", "--host"}, with([](GAME_OPTIONS *o) {
             // Here too the option stands before the --host that permits it. 200 is the top of the
             // range, and 201 is refused below.
             o->net_host = true;
             o->input_delay = 200;
             o->input_delay_given = true;
         })},
        {{"--host", "--input-delay=0"}, with([](GAME_OPTIONS *o) {
             // 0 is also the default of input_delay, so the flag is all that changes.
             o->net_host = true;
             o->input_delay_given = true;
         })},
        {{"--computer", "2"}, with([](GAME_OPTIONS *o) { o->computer[1] = 3; })},
        {{"--computer=1:5"}, with([](GAME_OPTIONS *o) { o->computer[0] = 5; })},
        {{"--computer", "1:1", "--computer", "2:4"}, with([](GAME_OPTIONS *o) {
             // In P:L the player P picks the index P - 1 and L is the level stored there: "2:4"
             // sets computer[1] to 4. With P alone the level is 3, as the case "--computer 2"
             // expects.
             o->computer[0] = 1;
             o->computer[1] = 4;
         })},
        // The same thing said twice is no conflict.
        {{"-w", "--window", "-ww"}, with([](GAME_OPTIONS *o) { o->screen = SCREEN_WINDOW; })},
        {{"--seed", "5", "--seed=5"}, with([](GAME_OPTIONS *o) {
             // The two spellings give the same value, and the value is what counts. Two different
             // seeds are refused below.
             o->seeded = true;
             o->seed = 5;
         })},
        {{"--computer", "2:3", "--computer", "2"},
         with([](GAME_OPTIONS *o) { o->computer[1] = 3; })},
        {{"--replay", "r.krec", "--video", "game.webm", "--scale", "2"}, with([](GAME_OPTIONS *o) {
             // A video may be scaled, but by a number: "auto" is refused with --video, as no
             // desktop is there to fit.
             o->replay_file = "r.krec";
             o->video_file = "game.webm";
             o->scale = 2;
         })},
        {{"--video=out/Game.MP4", "--replay=r.krec", "--video", "out/Game.MP4"},
         with([](GAME_OPTIONS *o) {
             // The ending is matched without regard to case, while the name itself is kept as
             // typed. The order of --video and --replay does not matter, and naming the same video
             // twice is no conflict.
             o->replay_file = "r.krec";
             o->video_file = "out/Game.MP4";
         })},
        {{"-w", "--scale", "2", "--seed", "77"}, with([](GAME_OPTIONS *o) {
             o->screen = SCREEN_WINDOW;
             o->scale = 2;
             o->seeded = true;
             o->seed = 77;
         })},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &word : c.words)
            shown += word + " ";
        SCOPED_TRACE("krel " + shown);
        RUN r = run(c.words);
        EXPECT_EQ(OPTIONS_PLAY, r.result);
        EXPECT_EQ(describe(c.expected), describe(r.options));
        EXPECT_FALSE(r.options.finished);
        // A command line that is accepted prints nothing on either stream.
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", r.err);
    }
}

TEST(Options, BadOnesNameTheProblemThenPointAtHelp)
{
    // Ranges are tried one step beyond their ends: scale 0 and 9, port 0 and 65536, computer level
    // 0 and 6, input delay 201, watch delay 60001. For --seed, "+5", " 5" and "-1" are refused
    // although C's strtoul would take all three, and 4294967296 is the first number too large for
    // 32 bits.
    const struct {
        // Some rows turn on how words are split. In "--scale=" followed by "2" the empty text
        // after the equals sign is the value, and the next word is not fetched in its place. "--s"
        // could begin more than one option, whereas "--win" above fits just one. In the last row
        // the bad value stands before --help, so it is reported and the help is not shown.
        std::vector<std::string> words;
        std::string first_line; // the start of it, for the library's messages
    } cases[] = {
        {{"--scale", "0"}, "krel: --scale wants a whole number from 1 to 8 or auto, not '0'"},
        {{"--scale", "9"}, "krel: --scale wants a whole number from 1 to 8 or auto, not '9'"},
        {{"--scale", "x"}, "krel: --scale wants a whole number from 1 to 8 or auto, not 'x'"},
        {{"--scale=", "2"}, "krel: --scale wants a whole number from 1 to 8 or auto, not ''"},
        {{"--scale", "-1"}, "krel: --scale wants a whole number from 1 to 8 or auto, not '-1'"},
        {{"--scale", "2.0"}, "krel: --scale wants a whole number from 1 to 8 or auto, not '2.0'"},
        {{"--seed", "-1"}, "krel: --seed wants a whole number from 0 to 4294967295, not '-1'"},
        {{"--seed", "99999999999"},
         "krel: --seed wants a whole number from 0 to 4294967295, not '99999999999'"},
        {{"--seed", "4294967296"},
         "krel: --seed wants a whole number from 0 to 4294967295, not '4294967296'"},
        {{"--seed", "+5"}, "krel: --seed wants a whole number from 0 to 4294967295, not '+5'"},
        {{"--seed", " 5"}, "krel: --seed wants a whole number from 0 to 4294967295, not ' 5'"},
        {{"--data", ""}, "krel: --data wants a file name, not an empty one"},
        {{"--pad", "1"},
         "krel: --pad wants PLAYER=PAD, PLAYER 1 or 2 and PAD a number from 0 "
         "to 7 or none, not '1'"},
        {{"--pad", "3=0"}, "krel: --pad wants PLAYER=PAD"},
        {{"--pad", "0=0"}, "krel: --pad wants PLAYER=PAD"},
        {{"--pad", "=0"}, "krel: --pad wants PLAYER=PAD"},
        {{"--pad", "1="}, "krel: --pad wants PLAYER=PAD"},
        {{"--pad", "1=8"}, "krel: --pad wants PLAYER=PAD"},
        {{"--pad", "1=-1"}, "krel: --pad wants PLAYER=PAD"},
        {{"--pad", "1=x"}, "krel: --pad wants PLAYER=PAD"},
        {{"--pad", "1=nonesuch"}, "krel: --pad wants PLAYER=PAD"},
        {{"--pad", "1=0=1"}, "krel: --pad wants PLAYER=PAD"},
        {{"--pad", "1=0", "--pad", "2=0"}, "krel: --pad gives pad 0 to both players"},
        {{"--host", "0"}, "krel: --host wants a port from 1 to 65535, not '0'"},
        {{"--host=65536"}, "krel: --host wants a port from 1 to 65535, not '65536'"},
        {{"--host", "port"}, "krel: --host wants a port from 1 to 65535, not 'port'"},
        {{"--join", "h:0"}, "krel: --join wants HOST or HOST:PORT with a port from 1 to 65535"},
        {{"--join", ":28100"}, "krel: --join wants the other machine's name or address"},
        {{"--host", "--join", "h"}, "krel: --host and --join cannot go together"},
        {{"--join", "h", "--host"}, "krel: --host and --join cannot go together"},
        {{"--join"}, "krel: option '--join' requires an argument"},
        {{"--watch", "::1"},
         "krel: --watch speaks IPv4 only: give a name or an IPv4 address, not '::1'"},
        {{"--watch", "h:70000"},
         "krel: --watch wants HOST or HOST:PORT with a port from 1 to 65535"},
        {{"--watch", ":1"}, "krel: --watch wants the other machine's name or address"},
        {{"--watch", "a", "--watch", "b"}, "krel: --watch is given twice"},
        {{"--watch", "h", "--join", "h"},
         "krel: --watch goes with neither --host, --join nor --replay"},
        {{"--host", "--watch", "h"}, "krel: --watch goes with neither --host, --join nor --replay"},
        {{"--watch", "h", "--replay", "r"},
         "krel: --watch goes with neither --host, --join nor --replay"},
        {{"--watch", "h", "--computer", "1"}, "krel: --computer has no ship to fly while watching"},
        {{"--watch", "h", "--input-delay", "5"}, "krel: --input-delay is for a network game"},
        {{"--watch-delay", "500"}, "krel: --watch-delay goes with --watch"},
        {{"--watch", "h", "--watch-delay", "60001"},
         "krel: --watch-delay wants milliseconds from 0 to 60000, not '60001'"},
        {{"--watch", "h", "--watch-delay", "1s"}, "krel: --watch-delay wants milliseconds"},
        {{"--window", "--fullscreen"}, "krel: --window and --fullscreen cannot go together"},
        {{"--record", "a", "--replay", "b"}, "krel: --record and --replay cannot go together"},
        {{"--replay", "b", "--record", "a"}, "krel: --record and --replay cannot go together"},
        {{"--until", "3"}, "krel: --until goes with --replay"},
        // Refused before the replay is read or any file is begun.
        {{"--video", "v.webm"}, "krel: --video goes with --replay"},
        {{"--replay", "b", "--video", "v.avi"},
         "krel: --video wants a file name ending in .webm, .mp4 or .gif, not 'v.avi'"},
        {{"--replay", "b", "--video", "webm"}, "krel: --video wants a file name ending in"},
        {{"--replay", "b", "--video", "v.gif.part"}, "krel: --video wants a file name ending in"},
        {{"--replay", "b", "--video="}, "krel: --video wants a file name, not an empty one"},
        {{"--replay", "b", "--video", "a.gif", "--video", "b.gif"}, "krel: --video is given twice"},
        {{"--replay", "b", "--video", "v.mp4", "--window"},
         "krel: --video opens no window: leave out --window and --fullscreen"},
        {{"-f", "--replay", "b", "--video", "v.mp4"}, "krel: --video opens no window"},
        {{"--replay", "game.gif", "--video", "game.gif"},
         "krel: --video would write over the recording it plays"},
        {{"--replay", "b", "--video", "v.gif", "--scale", "auto"},
         "krel: --video has no desktop to fit: give --scale a number"},
        {{"--replay", "b", "--until", "3.1415"},
         "krel: --until wants seconds of game time, such as 12 or 12.5, not '3.1415'"},
        {{"--fullscreen", "-w"}, "krel: --window and --fullscreen cannot go together"},
        {{"-wf"}, "krel: --window and --fullscreen cannot go together"},
        {{"--seed", "1", "--seed", "2"}, "krel: --seed is given twice with different values"},
        {{"--seed", "0", "--seed", "1"}, "krel: --seed is given twice"},
        {{"--scale", "3", "--scale", "2"}, "krel: --scale is given twice with different values"},
        {{"--scale", "auto", "--scale", "8"}, "krel: --scale is given twice"},
        {{"--data", "a.dat", "--data", "b.dat"}, "krel: --data is given twice"},
        {{"--net-stats", "a", "--net-stats=b"}, "krel: --net-stats is given twice"},
        {{"--host", "--host", "5000"}, "krel: --host is given twice"},
        {{"--join", "a", "--join", "b"}, "krel: --join is given twice"},
        {{"--pad", "1=0", "--pad", "1=1"}, "krel: --pad gives Player 1 two pads"},
        {{"--pad", "2=none", "--pad", "2=1"}, "krel: --pad gives Player 2 two pads"},
        {{"--computer", "2:1", "--computer", "2"}, "krel: --computer gives player 2 two levels"},
        {{"--net-stats="}, "krel: --net-stats wants a file name, not an empty one"},
        // Figures and a delay of a network game in a game on one machine
        // would be silently ignored.
        {{"--net-stats", "net.txt"},
         "krel: --net-stats is for a network game: give --host, --join or --watch too"},
        {{"--input-delay", "20"},
         "krel: --input-delay is for a network game: give --host or --join too"},
        {{"--host", "--input-delay", "201"},
         "krel: --input-delay wants a whole number of milliseconds from 0 to 200, not '201'"},
        {{"--host", "--input-delay", "-5"}, "krel: --input-delay wants a whole number"},
        {{"--host", "--input-delay", "1.5"}, "krel: --input-delay wants a whole number"},
        {{"--computer", "3"},
         "krel: --computer wants P or P:L, P 1 or 2 and L a level from 1 "
         "to 5, not '3'"},
        {{"--computer", "0"}, "krel: --computer wants P or P:L"},
        {{"--computer", "1:0"}, "krel: --computer wants P or P:L"},
        {{"--computer", "1:6"}, "krel: --computer wants P or P:L"},
        {{"--computer", "1:"}, "krel: --computer wants P or P:L"},
        {{"--computer", ":3"}, "krel: --computer wants P or P:L"},
        {{"--computer", "1:3:3"}, "krel: --computer wants P or P:L"},
        {{"--computer", "one"}, "krel: --computer wants P or P:L"},
        {{"--computer", ""}, "krel: --computer wants P or P:L"},
        {{"--computer"}, "krel: option '--computer' requires an argument"},
        {{"--scale"}, "krel: option '--scale' requires an argument"},
        {{"--bogus"}, "krel: unrecognized option '--bogus'"},
        {{"-x"}, "krel: invalid option -- 'x'"},
        {{"--window=yes"}, "krel: option '--window' doesn't allow an argument"},
        {{"--s", "2"}, "krel: option '--s' is ambiguous"},
        {{"stray"}, "krel: unexpected argument 'stray'"},
        {{"--window", "stray", "--scale", "2"}, "krel: unexpected argument 'stray'"},
        {{"--scale", "9", "--help"},
         "krel: --scale wants a whole number from 1 to 8 or auto, not '9'"},
    };
    for (const auto &c : cases) {
        // Each word is shown in quotes, so that an empty word or one with a leading space can be
        // seen in a failure's trace.
        std::string shown;
        for (const std::string &word : c.words)
            shown += "'" + word + "' ";
        SCOPED_TRACE("krel " + shown);
        RUN r = run(c.words);
        EXPECT_EQ(OPTIONS_BAD, r.result);
        EXPECT_EQ("", r.out);
        // The first newline parts the message from the hint. Without one there is nothing to cut,
        // so the test stops with the raw text.
        size_t end = r.err.find('\n');
        ASSERT_NE(std::string::npos, end) << r.err;
        // Compares only as much of the line as the case spells out: "krel: --pad wants PLAYER=PAD"
        // checks the first 28 characters. The smaller of the two lengths keeps the cut inside the
        // first line, so an expected text longer than the message fails instead of running into
        // the hint.
        EXPECT_EQ(c.first_line, r.err.substr(0, std::min(end, c.first_line.size()))) << r.err;
        // The hint has to be all that follows, which also proves that the message took one line
        // and that one problem was reported.
        EXPECT_EQ("Try 'krel --help'.\n", r.err.substr(end + 1));
    }
}

// The mode asked for and the scale shown, from the options and the
// desktop's size (0 x 0: not known).
// Renamed over the recording, a video would lose the game it was made of,
// also when the two names are a link and the file it points at.
TEST(Options, TheVideoIsNeverTheRecordingUnderAnotherName)
{
    // mkstemp writes the name it chose over the six X's, so this has to be an array that can be
    // changed and not a pointer to a literal.
    char name[] = "/tmp/krel_options_testXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // The file is wanted for its name alone; it stays on disk, empty, for the link to point at.
    close(fd);
    // The link gets the ending .webm because --video checks that too, and the refusal must come
    // from the shared file and not from the ending. As text the two names differ, so comparing
    // strings would not find the clash.
    std::string recording = name, link = recording + ".webm";
    ASSERT_EQ(0, symlink(recording.c_str(), link.c_str()));
    RUN r = run({"--replay", recording, "--video", link});
    // This removes the link and leaves the recording. The second run repeats the same words with
    // no file behind the video's name and has to be accepted, which shows that the first refusal
    // came from the link.
    std::remove(link.c_str());
    RUN apart = run({"--replay", recording, "--video", link});
    std::remove(recording.c_str());
    EXPECT_EQ(OPTIONS_BAD, r.result);
    EXPECT_EQ(0u, r.err.find("krel: --video would write over the recording it plays")) << r.err;
    EXPECT_EQ(OPTIONS_PLAY, apart.result) << apart.err;
}

TEST(Options, ScaleIsCappedAtWhatFitsTheDesktop)
{
    const int AUTO = GFX_AUTODETECT, WINDOWED = GFX_AUTODETECT_WINDOWED,
              FULL = GFX_AUTODETECT_FULLSCREEN;
    const struct {
        std::vector<std::string> words;
        // The picture is 640x480 times the scale, and the largest scale is the smaller of the
        // whole quotients. On 1920x1080, 1920 / 640 is 3 but 1080 / 480 is 2, so 2 it is;
        // 2000x1500 gives 3 both ways. A desktop of 0 x 0 sets no limit, so scale 8 stays and asks
        // for 5120x3840.
        int desktop_w, desktop_h;
        // In a window, w and h are the scaled picture: 1280x960 at scale 2. In full screen they
        // are the desktop's own size, 1920x1080 at the same scale. Without --fullscreen the scale
        // does not fall below 1, even on a desktop of 320x200.
        int card, w, h, scale;
        // Expected when the scale asked for had to be lowered. The cases with "auto" or without
        // --scale expect no note, as no wish of the player was overruled.
        std::string note;
        // Full screen needs 640x480 at least, and one side falling short is enough: 600x480 fails
        // on its width, 800x400 on its height. The loop does not compare the card, size and scale
        // of such a row.
        bool refused;
    } cases[] = {
        {{}, 800, 600, AUTO, 640, 480, 1, "", false},
        {{}, 320, 200, AUTO, 640, 480, 1, "", false},
        {{"--window"}, 800, 600, WINDOWED, 640, 480, 1, "", false},
        {{"--window", "--scale", "8"},
         800,
         600,
         WINDOWED,
         640,
         480,
         1,
         "krel: --scale 8 does not fit the 800x600 desktop; scale 1 instead",
         false},
        {{"--window", "--scale", "3"},
         1920,
         1080,
         WINDOWED,
         1280,
         960,
         2,
         "krel: --scale 3 does not fit the 1920x1080 desktop; scale 2 instead",
         false},
        {{"--window", "--scale", "2"}, 1280, 960, WINDOWED, 1280, 960, 2, "", false},
        {{"--window", "--scale", "8"}, 0, 0, WINDOWED, 5120, 3840, 8, "", false},
        {{"--scale", "2"},
         800,
         600,
         AUTO,
         640,
         480,
         1,
         "krel: --scale 2 does not fit the 800x600 desktop; scale 1 instead",
         false},
        {{"--scale", "auto"}, 2000, 1500, AUTO, 1920, 1440, 3, "", false},
        {{"--scale", "auto"}, 800, 600, AUTO, 640, 480, 1, "", false},
        {{"--fullscreen"}, 1920, 1080, FULL, 1920, 1080, 2, "", false},
        {{"--fullscreen", "--scale", "1"}, 1920, 1080, FULL, 1920, 1080, 1, "", false},
        {{"--fullscreen", "--scale", "4"},
         1920,
         1080,
         FULL,
         1920,
         1080,
         2,
         "krel: --scale 4 does not fit the 1920x1080 desktop; scale 2 instead",
         false},
        {{"--fullscreen"}, 640, 480, FULL, 640, 480, 1, "", false},
        {{"--fullscreen"}, 600, 480, 0, 0, 0, 1, "", true},
        {{"--fullscreen"}, 800, 400, 0, 0, 0, 1, "", true},
        {{"--fullscreen", "--scale", "2"}, 320, 240, 0, 0, 0, 1, "", true},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &word : c.words)
            shown += word + " ";
        SCOPED_TRACE("krel " + shown + "on " + std::to_string(c.desktop_w) + "x" +
                     std::to_string(c.desktop_h));
        RUN r = run(c.words);
        // Parsing accepts any scale from 1 to 8 without looking at the desktop. Whether it fits is
        // settled by plan_screen, so a scale that is too large must still get through here.
        ASSERT_EQ(OPTIONS_PLAY, r.result);
        SCREEN_PLAN plan = plan_screen(r.options, c.desktop_w, c.desktop_h);
        EXPECT_EQ(c.refused, !plan.refusal.empty()) << plan.refusal;
        if (c.refused) {
            EXPECT_NE(std::string::npos, plan.refusal.find("--fullscreen needs a desktop of at "
                                                           "least 640x480"))
                << plan.refusal;
            // A refused plan has no mode to compare.
            continue;
        }
        EXPECT_EQ(c.card, plan.card);
        EXPECT_EQ(c.w, plan.w);
        EXPECT_EQ(c.h, plan.h);
        EXPECT_EQ(c.scale, plan.scale);
        EXPECT_EQ(c.note, plan.note);
    }
    GAME_OPTIONS none;
    // Parsing no words leaves the same defaults, so a plain start should not need the desktop's
    // size.
    EXPECT_FALSE(screen_plan_needs_desktop(none)) << "no options ask the desktop nothing";
}

TEST(Options, TheWindowTitleSaysWhatRuns)
{
    const struct {
        // A window, a recording or a computer player leaves the plain title. It changes for a
        // network game and for watching, where --watch gets a title of its own and not the one
        // --replay has.
        std::vector<std::string> words;
        std::string title;
    } cases[] = {
        {{}, "krel"},
        {{"--window", "--computer", "2"}, "krel"},
        {{"--record", "game.krr"}, "krel"},
        {{"--host"}, "krel - network game"},
        {{"--join", "far.example"}, "krel - network game"},
        {{"--replay", "game.krr"}, "krel - watching"},
        {{"--watch", "far.example"}, "krel - watching a network game"},
    };
    for (const auto &c : cases) {
        RUN r = run(c.words);
        ASSERT_EQ(OPTIONS_PLAY, r.result) << r.err;
        EXPECT_EQ(c.title, window_title(r.options));
    }
}

// The version that CMakeLists.txt gives the project, read from there.
std::string project_version()
{
    std::ifstream file(KREL_SOURCE_DIR "/CMakeLists.txt");
    std::stringstream text;
    text << file.rdbuf();
    std::smatch match;
    // The match refers to characters inside this string, so the text needs a variable that lives
    // as long as the match does.
    std::string s = text.str();
    // No match, or a file that could not be read, gives an empty string. A test that builds an
    // expected text from the version should first check that it is not empty.
    if (!std::regex_search(s, match, std::regex(R"(project\(krel VERSION ([0-9.]+))")))
        return "";
    return match[1];
}

TEST(Options, HelpAndVersionAnswerOnStandardOutputAndEndThere)
{
    // --version ends the parsing where it stands, so the bad scale behind it must raise no
    // complaint. The same holds for --help and "--bogus" below.
    RUN version = run({"--version", "--scale", "9"});
    EXPECT_EQ(OPTIONS_DONE, version.result);
    ASSERT_NE("", project_version());
    EXPECT_EQ("krel " + project_version() + "\n", version.out);
    EXPECT_EQ("", version.err);

    for (const char *form : {"--help", "-h"}) {
        SCOPED_TRACE(form);
        RUN help = run({form, "--bogus"});
        EXPECT_EQ(OPTIONS_DONE, help.result);
        // The help printed is the very text that options_help() returns, so the later test that
        // reads options_help() covers what a user sees.
        EXPECT_EQ(options_help(), help.out);
        EXPECT_EQ("", help.err);
        std::istringstream lines(help.out);
        std::string line;
        while (std::getline(lines, line))
            EXPECT_LE(line.size(), 80u) << "too wide for a terminal: " << line;
    }
}

// The value that keep_value was last given. A missing value is kept as "(none)", which sets it
// apart from an empty one.
std::string last_value;
// Stands in for a real option's function: it accepts whatever it gets, so that only the way the
// words were split decides the outcome.
bool keep_value(GAME_OPTIONS *, const char *value, std::string *)
{
    last_value = value ? value : "(none)";
    return true;
}
// Sets a field that the test can look at, to show that the word after --host was read as an option
// of its own.
bool set_window(GAME_OPTIONS *options, const char *, std::string *)
{
    options->screen = SCREEN_WINDOW;
    return true;
}

TEST(Options, OptionalValueComesAfterAnEqualsSignOrAsTheNextWord)
{
    // A small table of its own tests how an optional value is found, apart from what the real
    // --host demands of a port. The true in the first row marks the value as optional; a null
    // value name means that the option takes none.
    const OPTION_ROW table[] = {
        {"host", 0, "PORT", true, "serve a game", keep_value},
        {"window", 'w', nullptr, false, "play in a window", set_window},
    };
    const struct {
        std::vector<std::string> words;
        std::string value;
        bool window;
    } cases[] = {
        {{"--host"}, "(none)", false},
        {{"--host=7000"}, "7000", false},
        {{"--host", "7000"}, "7000", false},
        {{"--host", "7000", "-w"}, "7000", true},
        {{"--host", "--window"}, "(none)", true},
        {{"--host", "-w"}, "(none)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words.size() > 1 ? c.words[0] + " " + c.words[1] : c.words[0]);
        // Neither a value nor "(none)", so a function that was never called cannot pass for one
        // called without a value.
        last_value = "not applied";
        // The 2 is the number of rows in the table above and has to change with it.
        RUN r = run(c.words, table, 2);
        EXPECT_EQ(OPTIONS_PLAY, r.result) << r.err;
        EXPECT_EQ(c.value, last_value);
        EXPECT_EQ(c.window, r.options.screen == SCREEN_WINDOW);
    }
}

// Long name -> short letter (or 0) of every option that a text lists.
typedef std::map<std::string, char> LISTED;

// Reads "--name" and "-x" from text, where a backslash may stand before
// each dash, as in the manual page's source.
void read_listed(std::string text, LISTED *listed)
{
    // Undoes the manual page's markup: with this and the next line, "\fB\-w\fR, \fB\-\-window\fR"
    // turns into "-w, --window". Text from the README or from --help goes through both unchanged
    // unless it holds such backslashes.
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    std::smatch match;
    // An optional short letter, something that is neither a word character nor a dash, then the
    // long name. In "-w, --window" the groups hold "w" and "window"; in "`-w`, `--window`" the
    // quotes and the comma are the separator. The character before the match may be neither a dash
    // nor part of a word, so two dashes inside a word start no option.
    std::regex form(R"((?:^|[^-\w])(?:-(\w)[^-\w]+)?--([a-z][a-z0-9-]*))");
    // Each search begins where the last match ended, so a line with several options gives them
    // all. Without a short form the letter is 0, as in the option table; a name met again takes
    // the later letter.
    for (auto it = text.cbegin(); std::regex_search(it, text.cend(), match, form);
         it = match[0].second)
        (*listed)[match[2]] = match[1].matched ? match[1].str()[0] : 0;
}

// The lines of a file under the source directory, wherever the test is started from. A file that
// cannot be read fails the test and gives no lines, and the caller goes on with an empty list.
std::vector<std::string> source_lines(const std::string &name)
{
    std::ifstream file(std::string(KREL_SOURCE_DIR) + "/" + name);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(file.good()) << "cannot read " << name;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(file, line))
        lines.push_back(line);
    return lines;
}

// The tag line of every entry of the manual page's OPTIONS section.
LISTED manual_options()
{
    LISTED listed;
    std::vector<std::string> lines = source_lines("packaging/krel.6");
    bool inside = false;
    // The tag is the line after .TP, so a .TP at the very end of the file has no tag to read and
    // is passed over.
    for (size_t i = 0; i < lines.size(); i++) {
        // Each .SH line opens or closes the section, so entries under other headings are not taken
        // for options.
        if (lines[i].rfind(".SH", 0) == 0)
            inside = lines[i] == ".SH OPTIONS";
        else if (inside && lines[i].rfind(".TP", 0) == 0 && i + 1 < lines.size())
            read_listed(lines[i + 1], &listed);
    }
    return listed;
}

// The first cell of each row of the table under the README's Options
// heading.
LISTED readme_options()
{
    LISTED listed;
    bool inside = false;
    // Rows count only if their first cell starts with a dash in backquotes, which leaves out the
    // table's heading and its ruler. The search for the closing bar starts at 1 to pass the
    // opening one, and the text is cut there, so options named in a description do not count.
    for (const std::string &line : source_lines("README.md")) {
        // A heading of any depth ends the section unless it is the Options heading itself, so a
        // table under a subheading is not read.
        if (line.rfind("#", 0) == 0)
            inside = line == "## Options";
        else if (inside && line.rfind("| `-", 0) == 0)
            read_listed(line.substr(0, line.find('|', 1)), &listed);
    }
    return listed;
}

// The left column of --help.
LISTED help_options()
{
    LISTED listed;
    std::istringstream lines(options_help());
    std::string line;
    while (std::getline(lines, line)) {
        // Option lines are indented, so a line that starts at column 0 is skipped, as is an empty
        // one, for which start is npos. The left column ends at the first two spaces after start:
        // "  -w, --window  play" is cut before "play", which keeps options mentioned in the
        // descriptions out of the list.
        size_t start = line.find_first_not_of(' ');
        if (start > 0 && start != std::string::npos && line[start] == '-')
            read_listed(line.substr(0, line.find("  ", start)), &listed);
    }
    return listed;
}

// An option as failure messages show it: "-w, --window" with a letter, "--seed" when the letter is
// 0.
std::string shown(const std::string &name, char letter)
{
    return letter ? std::string("-") + letter + ", --" + name : "--" + name;
}

// Compares a text's options with option_table in both directions: first for rows that the text
// lacks or gives another letter, then for names that the table does not have. where names the
// text, and how tells whoever added an option what to do there. ADD_FAILURE does not end the test,
// so one run reports all the differences.
void expect_same_as_table(const LISTED &listed, const char *where, const char *how)
{
    for (int i = 0; i < option_count; i++) {
        const OPTION_ROW &row = option_table[i];
        auto found = listed.find(row.name);
        if (found == listed.end())
            ADD_FAILURE() << where << " does not list " << shown(row.name, row.letter)
                          << ", which option_table has: " << how;
        else if (found->second != row.letter)
            ADD_FAILURE() << where << " lists " << shown(found->first, found->second)
                          << " but option_table has " << shown(row.name, row.letter);
    }
    // Catches an option that was renamed or taken out of the table but is still described in the
    // text.
    for (const auto &entry : listed) {
        bool known = false;
        for (int i = 0; i < option_count; i++)
            known = known || entry.first == option_table[i].name;
        if (!known)
            ADD_FAILURE() << where << " lists " << shown(entry.first, entry.second)
                          << ", which option_table (src/app/options.cpp) lacks";
    }
}

TEST(Options, HelpManualPageAndReadmeListTheTablesOptions)
{
    // Each text is held against the table and not against the others, so a failure names the one
    // that has to change.
    expect_same_as_table(help_options(), "--help", "options_help() prints every row");
    expect_same_as_table(manual_options(), "packaging/krel.6",
                         "add a .TP entry with it under .SH OPTIONS");
    expect_same_as_table(readme_options(), "README.md",
                         "add a row starting | `--name VALUE` | to the table under "
                         "## Options");

    // The manual page's header names the version too.
    std::vector<std::string> manual = source_lines("packaging/krel.6");
    // The check below reads the first line, which must exist.
    ASSERT_FALSE(manual.empty());
    // The quotes are part of what is searched for: the closing one keeps a longer version number
    // that merely starts the same from passing.
    EXPECT_NE(std::string::npos, manual[0].find("\"krel " + project_version() + "\""))
        << "packaging/krel.6's .TH line should carry the version in CMakeLists.txt";
}

} // namespace
