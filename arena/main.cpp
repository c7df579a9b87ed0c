// krel_arena: every pair of pilots, both ways round, plays a stretch of
// game time from a fixed seed; prints the kills of each side, kills per
// minute and a 95 % interval for the share of kills.
#include <allegro.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "baselines.h"
#include "core/platform.h"
#include "data/resource_path.h"
#include "data/resources.h"
#include "match.h"
#include "objects/motion.h"
#include "objects/object.h"

struct OPTIONS {
    double minutes = 30;
    uint32_t seed = 1;
    int jobs = 1;
    // A larger value makes play_match read controls and step the world less often; parse_options
    // turns down values below 1.
    double frame_ms = 1;    // a frame every this many ms of game time
    std::string record_dir; // one replay a match there; empty: none
    std::vector<std::string> pilots;
};

// Hands back 2 for main to return, so a bad command line can be told from a failed run, which
// exits with 1.
static int usage()
{
    std::fprintf(
        stderr,
        "usage: krel_arena [--minutes M] [--seed N] [--jobs N] [--frame-ms MS] [--record DIR]\n"
        "                  [PILOT PILOT...]\n"
        "pilots: sitter weaver chaser leadchaser circler kiter200 kiter400 kiter450\n"
        "        level1 ... level5 (all when none are named)\n");
    return 2;
}

// A flag given last, without its value, falls through to the pilot lookup, matches no name and
// fails the parse. Text where a number belongs reads as 0, which the final check rejects for
// minutes, jobs and frame length, while 0 is an accepted seed.
static bool parse_options(int argc, char **argv, OPTIONS *o)
{
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--minutes") == 0 && i + 1 < argc)
            o->minutes = std::atof(argv[++i]);
        else if (std::strcmp(arg, "--seed") == 0 && i + 1 < argc)
            o->seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(arg, "--jobs") == 0 && i + 1 < argc)
            o->jobs = std::atoi(argv[++i]);
        else if (std::strcmp(arg, "--frame-ms") == 0 && i + 1 < argc)
            o->frame_ms = std::atof(argv[++i]);
        else if (std::strcmp(arg, "--record") == 0 && i + 1 < argc && *argv[i + 1])
            o->record_dir = argv[++i];
        else if (find_arena_pilot(arg))
            o->pilots.push_back(arg);
        else
            return false;
    }
    if (o->pilots.empty())
        for (int i = 0; i < arena_pilot_count; i++)
            o->pilots.push_back(arena_pilots[i].name);
    // Two pilots are the least that make a pairing, since main pairs different places in this
    // list.
    return o->minutes > 0 && o->jobs > 0 && o->frame_ms >= 1 && o->pilots.size() >= 2;
}

// The pilots point into the arena_pilots table, so print_habits can tell them apart by address.
// The result stays zero until play_all has collected the match.
struct PAIRING {
    const ARENA_PILOT *first; // flies Player 1's fighter
    const ARENA_PILOT *second;
    MATCH_RESULT result;
};

// Wilson's interval for a share of n trials.
static void share_interval(double wins, double n, double *low, double *high)
{
    // With no kills at all nothing is known about the share, so the interval is the whole range;
    // this also keeps n out of the divisions below.
    if (n <= 0) {
        *low = 0;
        *high = 1;
        return;
    }
    // The normal distribution holds 95 % of its weight within 1.96 standard deviations of the
    // mean.
    const double z = 1.96;
    double p = wins / n;
    double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
    // For 8 wins of 10, p is 0.8, centre 0.717 and half 0.227, giving 0.490 to 0.943. The centre
    // is drawn toward one half, so 10 of 10 still gives an interval, 0.722 to 1, and not a single
    // point.
    double half = z * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n);
    *low = centre - half;
    *high = centre + half;
}

// Runs the pairings in up to jobs child processes at once: the game's
// objects are one global world, so each match needs a process.
static void play_all(std::vector<PAIRING> *pairings, uint32_t ms, uint32_t seed, int jobs,
                     double frame_ms, const std::string &record_dir, const RECORD_HEADER &header)
{
    // The parent's hold on one child: the process to wait for, the read end of its pipe, and the
    // place in pairings where its result goes.
    struct RUNNING {
        pid_t pid;
        int fd;
        size_t index;
    };
    std::vector<RUNNING> running;
    size_t next = 0;
    // Goes on until every pairing has been started and every child collected; each round fills the
    // free places, then waits for one child.
    while (next < pairings->size() || !running.empty()) {
        while (next < pairings->size() && int(running.size()) < jobs) {
            int fds[2];
            if (pipe(fds) != 0) {
                std::perror("krel_arena: pipe");
                std::exit(1);
            }
            pid_t pid = fork();
            if (pid < 0) {
                std::perror("krel_arena: fork");
                std::exit(1);
            }
            if (pid == 0) {
                close(fds[0]);
                PAIRING &p = (*pairings)[next];
                std::string path;
                if (!record_dir.empty())
                    path = record_dir + "/" + std::to_string(next + 1) + "-" + p.first->name + "-" +
                           p.second->name + ".krec";
                MATCH_RESULT r = play_match(*p.first, *p.second, ms, seed, path, header, frame_ms);
                // The result crosses the pipe as raw bytes, so MATCH_RESULT must hold plain values
                // only: a pointer or a string in it would mean nothing in the parent.
                ssize_t written = write(fds[1], &r, sizeof r);
                // Leaves without running the exit handlers copied from the parent, Allegro's among
                // them, and without flushing the parent's buffered output a second time.
                _exit(written == ssize_t(sizeof r) ? 0 : 1);
            }
            // The parent must drop its write end before reading: otherwise a child that died
            // without writing would leave the read below waiting for ever instead of seeing the
            // end of the pipe. Closing it before the next fork also keeps later children from
            // inheriting it.
            close(fds[1]);
            running.push_back({pid, fds[0], next++});
        }
        // Children are collected in the order they started, so a long match holds up the next
        // start even when a later one is done. Results are stored by index, and the tables come
        // out in the same order for any number of jobs.
        RUNNING r = running.front();
        running.erase(running.begin());
        MATCH_RESULT result;
        ssize_t got = read(r.fd, &result, sizeof result);
        close(r.fd);
        int status = 0;
        waitpid(r.pid, &status, 0);
        // A result counts only if it arrived whole and the child ended normally with status 0; one
        // failed match ends the whole run, as the tables need them all.
        if (got != ssize_t(sizeof result) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "krel_arena: a match failed\n");
            std::exit(1);
        }
        (*pairings)[r.index].result = result;
    }
}

// Each pilot's handling over all its matches, flying either ship.
static void print_habits(const std::vector<PAIRING> &pairings)
{
    std::printf("\n| pilot | ship | idle share | thrust flips/s | turn flips/s |\n"
                "|---|---|---|---|---|\n");
    for (int i = 0; i < arena_pilot_count; i++) {
        const ARENA_PILOT &pilot = arena_pilots[i];
        for (int side = 0; side < 2; side++) {
            // The counts are summed before dividing, so each match weighs by the time flown and
            // not as one equal part.
            CONTROL_HABITS sum = {};
            for (const PAIRING &p : pairings) {
                if ((side == 0 ? p.first : p.second) != &pilot)
                    continue;
                const CONTROL_HABITS &h = p.result.habits[side];
                sum.flying_ms += h.flying_ms;
                sum.idle_ms += h.idle_ms;
                sum.thrust_flips += h.thrust_flips;
                sum.turn_flips += h.turn_flips;
            }
            // Skips pilots that were not named or never flew this ship, and keeps zero out of the
            // divisions below.
            if (sum.flying_ms == 0)
                continue;
            double seconds = sum.flying_ms / 1000.0;
            std::printf("| %s | %s | %.3f | %.2f | %.2f |\n", pilot.name.c_str(),
                        side == 0 ? "fighter" : "cruiser", sum.idle_ms / double(sum.flying_ms),
                        sum.thrust_flips / seconds, sum.turn_flips / seconds);
        }
    }
}

// The game data, objects and trig tables are set up once, before play_all forks, so every child
// starts with its own copy of them ready.
int main(int argc, char **argv)
{
    OPTIONS options;
    if (!parse_options(argc, argv, &options))
        return usage();
    // SYSTEM_NONE starts Allegro without a screen or input devices, enough for loading the data
    // file.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "krel_arena: the library could not start\n");
        return 1;
    }
    set_color_depth(8);
    std::string path = resource_path(executable_path(argv[0]));
    game_data = load_datafile(path.c_str());
    if (!game_data) {
        std::fprintf(stderr, "krel_arena: could not open %s\n", path.c_str());
        return 1;
    }
    if (init_objects() != 0)
        return 1;
    init_trig_tables();

    std::vector<PAIRING> pairings;
    // Each ordered pair is a match of its own, since the two ships differ: three pilots make six
    // matches. Places are compared, not names, so a pilot named twice also plays against itself.
    for (size_t i = 0; i < options.pilots.size(); i++)
        for (size_t j = 0; j < options.pilots.size(); j++)
            if (i != j)
                pairings.push_back(
                    {find_arena_pilot(options.pilots[i]), find_arena_pilot(options.pilots[j]), {}});
    uint32_t ms = static_cast<uint32_t>(options.minutes * 60000);
    RECORD_HEADER header;
    header.version = KREL_VERSION;
    // The data file's checksum and size go only into recordings, so without them the file is not
    // read again. Seed and levels are filled in by each match on its own copy of the header.
    if (!options.record_dir.empty() && !file_crc(path, &header.data_crc, &header.data_size)) {
        std::fprintf(stderr, "krel_arena: could not read %s\n", path.c_str());
        return 1;
    }
    play_all(&pairings, ms, options.seed, options.jobs, options.frame_ms, options.record_dir,
             header);

    std::printf("krel_arena: %.1f minutes of game time a match, seed %u", options.minutes,
                options.seed);
    if (options.frame_ms > 1)
        std::printf(", a frame every %g ms", options.frame_ms);
    std::printf("\n\n");
    std::printf("| Player 1 (fighter) | Player 2 (cruiser) | kills P1 | kills P2 "
                "| kills/min P1 | kills/min P2 | P1 share | 95 %% interval "
                "| game s per CPU s |\n|---|---|---|---|---|---|---|---|---|\n");
    double game = 0, cpu = 0;
    for (const PAIRING &p : pairings) {
        const MATCH_RESULT &r = p.result;
        double total = r.kills[0] + r.kills[1];
        double low, high;
        share_interval(r.kills[0], total, &low, &high);
        double minutes = r.game_seconds / 60;
        // With no kills the share prints as 0.5, beside an interval of 0 to 1.
        std::printf("| %s | %s | %d | %d | %.2f | %.2f | %.3f | %.3f - %.3f | %.0f |\n",
                    p.first->name.c_str(), p.second->name.c_str(), r.kills[0], r.kills[1],
                    r.kills[0] / minutes, r.kills[1] / minutes,
                    total > 0 ? r.kills[0] / total : 0.5, low, high,
                    r.game_seconds / r.cpu_seconds);
        game += r.game_seconds;
        // CPU time is measured inside each child and added up here, so the final speed is for one
        // core however many jobs ran.
        cpu += r.cpu_seconds;
    }
    print_habits(pairings);
    std::printf("\nAll matches: %.0f s of game time in %.1f s of CPU time, %.0f game s per "
                "CPU s on one core\n",
                game, cpu, game / cpu);
    free_objects();
    unload_datafile(game_data);
    return 0;
}
