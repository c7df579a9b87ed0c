// krel_duel_log: one match of two pilots, telling how each ship was lost
// and what became of each of the cruiser's shells, for finding out what
// a pilot loses to. Run by hand:
//   krel_duel_log [--minutes M] [--seed N] [--trace N] FIGHTER CRUISER
// --trace N tells the last 1.5 s before each of the first N losses of the
// cruiser to bolts while the fighter flies, a line each 50 ms. Of two
// shots that meet, the older is spent and the younger flies on, hurt:
// that tells which bolt stopped a shell, and the bolts a shell ate.
#include <allegro.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/seats.h"
#include "baselines.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/platform.h"
#include "data/resource_path.h"
#include "data/resources.h"
#include "match.h"
#include "objects/motion.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/world_step.h"
#include "pilot/pilot.h"
#include "pilot/predict.h"

struct SEEN {
    const OBJECT *obj;
    int kind;
    int32_t x, y, hp;
    uint32_t born;
    int angle;
};

struct SHIP_PLACE {
    bool present;
    int32_t x, y;
    int angle;
};

// The two ships at each ms, to tell how they stood when a shot left.
static std::vector<SHIP_PLACE> places[2];

static double distance(const SHIP_PLACE &a, const SHIP_PLACE &b)
{
    double dx = field_offset(a.x, b.x, FIELD_PERIOD_X), dy = field_offset(a.y, b.y, FIELD_PERIOD_Y);
    return std::sqrt(dx * dx + dy * dy) / 10;
}

// Degrees off a's nose at which b lies, 0..180.
static int bearing(const SHIP_PLACE &a, const SHIP_PLACE &b)
{
    double dx = field_offset(a.x, b.x, FIELD_PERIOD_X), dy = field_offset(a.y, b.y, FIELD_PERIOD_Y);
    int gap = heading_gap(a.angle, heading_along(dx, dy));
    return std::abs(gap) * 360 / 256;
}

static std::vector<SEEN> look()
{
    std::vector<SEEN> all;
    for (OBJECT *o = object_list.first; o; o = o->next)
        all.push_back({o, o->kind, o->x, o->y, o->hit_points, o->born, o->angle});
    return all;
}

static bool still_there(const std::vector<SEEN> &after, const SEEN &s)
{
    for (const SEEN &a : after)
        if (a.obj == s.obj && a.born == s.born && a.kind == s.kind)
            return true;
    return false;
}

// Whether the shot lost hit points this ms: of two shots that meet, the
// younger is hurt and flies on.
static bool hurt_now(const std::vector<SEEN> &before, const SEEN &a)
{
    for (const SEEN &b : before)
        if (b.obj == a.obj && b.born == a.born && b.kind == a.kind)
            return a.hp < b.hp;
    return false;
}

static const char *band(double d)
{
    return d < 100 ? "<100" : d < 200 ? "100-200" : d < 300 ? "200-300" : ">=300";
}

int main(int argc, char **argv)
{
    double minutes = 30;
    uint32_t seed = 1;
    int trace = 0; // losses with the fighter flying told ms by ms
    const ARENA_PILOT *pilots[2] = {nullptr, nullptr};
    int n = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
            trace = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (n < 2 && find_arena_pilot(argv[i]))
            pilots[n++] = find_arena_pilot(argv[i]);
        else
            n = 3;
    }
    if (n != 2) {
        std::fprintf(stderr,
                     "usage: krel_duel_log [--minutes M] [--seed N] [--trace N] FIGHTER CRUISER\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(8);
    std::string path = resource_path(executable_path(argv[0]));
    game_data = load_datafile(path.c_str());
    if (!game_data || init_objects() != 0)
        return 1;
    init_trig_tables();

    begin_match(pilots, seed);
    create_starting_ships();

    uint32_t ms = uint32_t(minutes * 60000);
    for (int p = 0; p < 2; p++)
        places[p].assign(ms + 2, SHIP_PLACE{});
    // The cruiser's shells' fates, and its losses.
    std::map<std::string, int> shells, losses, bands_bolt, bands_trade;
    int bolt_hits_after_gone = 0, bolt_hits = 0;
    uint32_t fighter_lost_at = 0;
    bool fighter_gone = false;
    int bolt_hits_this_life = 0;
    uint32_t cruiser_born = 0;
    double life_ms = 0;
    int lives = 0;
    std::map<int, int> bearing_hist; // bolt deaths with the fighter there, 30 degree bands
    std::map<int, int> fire_dist_hist, stop_dist_hist;
    // The bolt that stopped a shell, by how long after the shell it left.
    std::map<int, int> stopper_later_hist;
    int bolts_eaten = 0; // bolts spent on a younger shell
    int traced = 0;
    std::vector<int> hps(ms + 2, 0);
    std::vector<char> fired(ms / 50 + 2, 0);
    for (uint32_t t = 1; t <= ms; t++) {
        game_clock = t;
        read_match_controls(pilots);
        std::vector<SEEN> before = look();
        OBJECT *s1 = ship1, *s2 = ship2;
        int32_t hp1 = s1 ? s1->hit_points : 0, hp2 = s2 ? s2->hit_points : 0;
        if (s2 && !cruiser_born) {
            cruiser_born = t;
            bolt_hits_this_life = 0;
        }
        step_world(t);
        std::vector<SEEN> after = look();
        hps[t] = ship2 ? ship2->hit_points : 0;
        for (const SEEN &a : after)
            if (a.kind == OBJ_SHOT2 && a.born == t)
                fired[t / 50] = 1;
        for (int p = 0; p < 2; p++) {
            OBJECT *s = p ? ship2 : ship1;
            places[p][t] = s ? SHIP_PLACE{true, s->x, s->y, s->angle} : SHIP_PLACE{};
        }
        // Shots gone this ms.
        std::vector<SEEN> gone1, gone2;
        for (const SEEN &b : before)
            if (!still_there(after, b)) {
                if (b.kind == OBJ_SHOT1)
                    gone1.push_back(b);
                if (b.kind == OBJ_SHOT2)
                    gone2.push_back(b);
            }
        for (const SEEN &a : after)
            if (a.kind == OBJ_SHOT2 && hurt_now(before, a))
                bolts_eaten++;
        bool cruiser_hurt = s2 && ship2 == s2 && s2->hit_points < hp2;
        for (const SEEN &shell : gone2) {
            // A shell out of life fades; one that meets a bolt first is
            // spent on it, the bolt flying on.
            const char *fate;
            if (t - shell.born > 1200)
                fate = s1 ? "missed" : "missed, fighter gone";
            else if (s1 && s1->hit_points < hp1)
                fate = "hit";
            else
                fate = "stopped by a bolt";
            if (std::strcmp(fate, "stopped by a bolt") == 0) {
                // The hurt bolt nearest to where the shell was.
                const SEEN *stopper = nullptr;
                double nearest = 0;
                for (const SEEN &a : after) {
                    if (a.kind != OBJ_SHOT1 || !hurt_now(before, a))
                        continue;
                    double d = distance(SHIP_PLACE{true, a.x, a.y, 0},
                                        SHIP_PLACE{true, shell.x, shell.y, 0});
                    if (!stopper || d < nearest) {
                        stopper = &a;
                        nearest = d;
                    }
                }
                if (stopper)
                    stopper_later_hist[(int(stopper->born) - int(shell.born)) / 100 * 100]++;
            }
            shells[fate]++;
            shells["all"]++;
            if (std::strcmp(fate, "hit") == 0 || std::strcmp(fate, "stopped by a bolt") == 0) {
                uint32_t f = shell.born;
                if (f < places[0].size() && places[0][f].present && places[1][f].present) {
                    double d = distance(places[1][f], places[0][f]);
                    (fate[0] == 'h' ? fire_dist_hist : stop_dist_hist)[int(d / 50) * 50]++;
                }
            }
        }
        if (cruiser_hurt || (s2 && !ship2 && s2->hit_points < hp2)) {
            bool bolt = !gone1.empty();
            if (bolt) {
                bolt_hits += int(gone1.size());
                bolt_hits_this_life += int(gone1.size());
                if (!s1)
                    bolt_hits_after_gone += int(gone1.size());
            }
        }
        // The fighter lost: remember when, to tell trades.
        if (s1 && !ship1) {
            fighter_lost_at = t;
            fighter_gone = true;
        }
        if (ship1)
            fighter_gone = false;
        if (s2 && !ship2) {
            // Lost at this update; the last damage came at or before it.
            lives++;
            life_ms += t - cruiser_born;
            cruiser_born = 0;
            SHIP_PLACE me = places[1][t - 1], foe = places[0][t - 1];
            bool rammed = s1 && s1->hit_points <= 0 && !ship1;
            const char *cause;
            if (rammed || (fighter_gone && fighter_lost_at + 2 >= t && gone1.empty()))
                cause = "ram";
            else if (fighter_gone)
                cause = "bolt, fighter already gone (trade)";
            else
                cause = "bolt, fighter flying";
            if (!fighter_gone && traced < trace) {
                traced++;
                std::printf("death at %u:\n", t);
                for (uint32_t k = t > 1500 ? t - 1500 : 1; k < t; k += 50) {
                    const SHIP_PLACE &c = places[1][k], &f = places[0][k];
                    if (!c.present || !f.present)
                        continue;
                    std::printf("  -%4u d %3.0f cruiser sees fighter at %3d deg, fighter sees "
                                "cruiser at %3d deg, hp %d%s\n",
                                t - k, distance(c, f), bearing(c, f), bearing(f, c), hps[k],
                                fired[k / 50] ? " SHELL" : "");
                }
            }
            losses[cause]++;
            losses["all"]++;
            if (foe.present) {
                double d = distance(me, foe);
                bands_bolt[std::string(cause) + " " + band(d)]++;
                if (std::strcmp(cause, "bolt, fighter flying") == 0)
                    bearing_hist[bearing(me, foe) / 30 * 30]++;
            } else if (fighter_gone) {
                SHIP_PLACE lf = places[0][fighter_lost_at - 1];
                bands_trade[std::string("trade, apart when fighter lost ") +
                            band(distance(me, lf))]++;
                bands_trade["trade, ms from fighter lost to cruiser lost, <200"] +=
                    t - fighter_lost_at < 200;
                bands_trade["trade, ms ... 200-500"] +=
                    t - fighter_lost_at >= 200 && t - fighter_lost_at < 500;
                bands_trade["trade, ms ... >=500"] += t - fighter_lost_at >= 500;
            }
        }
    }
    std::printf("%s (fighter) %d : %d %s (cruiser), %.0f minutes, seed %u\n",
                pilots[0]->name.c_str(), kills1, kills2, pilots[1]->name.c_str(), minutes, seed);
    std::printf("\ncruiser losses:\n");
    for (auto &e : losses)
        std::printf("  %-45s %d\n", e.first.c_str(), e.second);
    for (auto &e : bands_bolt)
        std::printf("  %-45s %d\n", e.first.c_str(), e.second);
    for (auto &e : bands_trade)
        std::printf("  %-45s %d\n", e.first.c_str(), e.second);
    std::printf("  fighter off the cruiser's nose at a bolt death with it flying (deg band):");
    for (auto &e : bearing_hist)
        std::printf(" %d:%d", e.first, e.second);
    std::printf("\n  bolts that struck %d, %d of them with the fighter gone\n", bolt_hits,
                bolt_hits_after_gone);
    std::printf("  mean cruiser life %.1f s\n", lives ? life_ms / lives / 1000 : 0);
    std::printf("\ncruiser shells:\n");
    for (auto &e : shells)
        std::printf("  %-45s %d\n", e.first.c_str(), e.second);
    std::printf("  hits by distance when fired (px band):");
    for (auto &e : fire_dist_hist)
        std::printf(" %d:%d", e.first, e.second);
    std::printf("\n  stopped by distance when fired (px band):");
    for (auto &e : stop_dist_hist)
        std::printf(" %d:%d", e.first, e.second);
    std::printf("\n  stopped by a bolt fired this long after the shell (ms band):");
    for (auto &e : stopper_later_hist)
        std::printf(" %d:%d", e.first, e.second);
    std::printf("\n  bolts spent on a younger shell %d\n", bolts_eaten);
    return 0;
}
