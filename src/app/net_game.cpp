#include "app/net_game.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <allegro.h>

#include "app/commands.h"
#include "app/frame.h"
#include "app/net_frame.h"
#include "app/pause.h"
#include "app/startup.h"
#include "core/clock.h"
#include "core/controls.h"
#include "core/hash.h"
#include "net/link.h"
#include "net/rollback.h"
#include "objects/motion.h"
#include "pilot/pilot.h"
#include "portmap/port_map.h"
#include "replay/net_recorder.h"
#include "replay/recorder.h"
#include "screen/backdrop.h"
#include "screen/dirty.h"
#include "screen/explosion_frames.h"
#include "screen/scale.h"

void make_shared_scenery(unsigned seed)
{
    std::srand(seed);
    free_explosion_frames();
    make_explosion_frames();
    make_backdrop();
    show_whole_buffer();
}

void show_network_wait(const std::string &text, const std::vector<std::string> &more)
{
    clear(double_buffer);
    textout_centre_ex(double_buffer, font, text.c_str(), GAME_W / 2, GAME_H / 2, 255, -1);
    int y = GAME_H / 2 + 2 * text_height(font);
    for (const std::string &line : more) {
        textout_centre_ex(double_buffer, font, line.c_str(), GAME_W / 2, y, 255, -1);
        y += 2 * text_height(font);
    }
    show_whole_buffer();
}

namespace {

// The router's word on the host's port, on the waiting screen as it
// comes and on standard output once it is final. Asked for once the
// link waits, when the port is this game's: never for a port another
// game holds, whose mapping this one would take away at its end.
struct HOST_PORT_MAP {
    int port = 0; // 0: not asked for
    PORT_MAP_NEWS news;
    ~HOST_PORT_MAP()
    {
        stop_port_map();
    }
    void poll(const std::string &waiting, const std::vector<std::string> &addresses)
    {
        if (port) {
            start_port_map(port);
            port = 0;
        }
        if (!poll_port_map(&news))
            return;
        std::vector<std::string> lines = port_map_lines(news);
        std::vector<std::string> shown = addresses;
        shown.insert(shown.end(), lines.begin(), lines.end());
        show_network_wait(waiting, shown);
        if (news.state == PORT_MAP_ASKING)
            return;
        for (const std::string &line : lines)
            std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
};

// Where the other player can find this machine, on the waiting screen
// and on standard output.
std::vector<std::string> address_lines(int port)
{
    std::vector<std::string> here = local_addresses(port);
    std::string line;
    for (const std::string &a : here)
        line += (line.empty() ? "" : ", ") + a;
    if (line.empty())
        return {};
    return {"This machine: " + line};
}

} // namespace

// The file is made before anyone joins; what only the handshake says is
// filled in once the game starts.
static bool open_record(const char *argv0, const GAME_OPTIONS &options, RECORD_HEADER *header)
{
    header->version = KREL_VERSION;
    if (!file_crc(game_data_path(argv0, options), &header->data_crc, &header->data_size)) {
        std::fprintf(stderr, "krel: the resource file cannot be read for the recording\n");
        return false;
    }
    std::string problem;
    if (!open_network_recording(options.record_file, &problem)) {
        std::fprintf(stderr, "krel: %s\n", problem.c_str());
        return false;
    }
    return true;
}

bool network_game_wanted(const GAME_OPTIONS &options)
{
    return options.net_host || !options.net_join.empty();
}

int play_network_game(const char *argv0, const GAME_OPTIONS &options)
{
    NET_ADDRESS address;
    address.port = options.net_port ? options.net_port : NET_DEFAULT_PORT;
    std::string problem;
    if (!options.net_join.empty() && !parse_join_address(options.net_join, &address, &problem)) {
        std::fprintf(stderr, "krel: %s\n", problem.c_str());
        return 1;
    }
    // The host keeps its game in memory for whoever comes to watch.
    bool record_game = options.net_host || !options.record_file.empty();
    RECORD_HEADER record;
    if (record_game && !open_record(argv0, options, &record))
        return 1;

    NET_HELLO mine;
    mine.version = KREL_VERSION;
    mine.data_hash = file_hash(game_data_path(argv0, options));
    mine.angle_hash = angle_tables_hash();
    mine.input_delay = static_cast<uint16_t>(options.input_delay);
    if (options.net_host)
        mine.seed = options.seeded ? options.seed : std::random_device{}();
    int asked = std::max(options.computer[0], options.computer[1]);
    mine.pilot_level = static_cast<unsigned char>(asked ? asked : PILOT_DEFAULT_LEVEL);

    std::string waiting = options.net_host
                              ? "Waiting for the other player on port " +
                                    std::to_string(address.port) + " (Esc gives up)"
                              : "Joining " + address.host + ":" + std::to_string(address.port);
    std::vector<std::string> addresses;
    if (options.net_host)
        addresses = address_lines(address.port);
    show_network_wait(waiting, addresses);
    if (options.net_host) {
        std::printf("%s\n", waiting.c_str());
        for (const std::string &line : addresses)
            std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    HOST_PORT_MAP port_map;
    if (options.net_host && options.port_map)
        port_map.port = address.port;
    NET_GAME game;
    game.local = options.net_host ? 0 : 1;
    game.remote = 1 - game.local;
    NET_HELLO theirs;
    auto still_waiting = [&] {
        port_map.poll(waiting, addresses);
        return !command_held(COMMAND_QUIT) && !quit_game;
    };
    int opened = open_link(&game.link, address, mine, &theirs, still_waiting, &problem);
    if (opened <= 0) {
        finish_network_recording(false);
        if (opened < 0)
            std::fprintf(stderr, "%s\n", problem.c_str());
        return opened < 0 ? 1 : 0;
    }
    unsigned seed = options.net_host ? mine.seed : theirs.seed;
    // Either player may ask to hold controls back; both machines must use
    // one delay, and the longer one is what the one who asked needs.
    int input_delay = std::max(mine.input_delay, theirs.input_delay);

    // The game clock is the network game's from here on.
    remove_int(tick);
    make_shared_scenery(seed);
    // The local player flies with either side's keys and whichever pad
    // was chosen; the other seat is the network's.
    PLAYER_SEAT &seat = player_seats[game.local];
    PLAYER_SEAT &far_seat = player_seats[game.remote];
    seat.key_sets = KEY_SET_PLAYER1 | KEY_SET_PLAYER2;
    if (seat.pad < 0)
        seat.pad = far_seat.pad;
    // The other ship is not this machine's to fly, so --computer for
    // either player means this one's.
    seat.computer_level =
        options.computer[game.local] || options.computer[game.remote] ? mine.pilot_level : 0;
    far_seat = {0, -1, 0};
    game.computer_level = mine.pilot_level;
    game.remote_pilot_level = theirs.pilot_level;
    NET_SESSION &session = game.session;
    uint32_t now = net_now_ms();
    start_session(&session, input_delay, now);
    if (start_rollback(game.local, seed, input_delay) != 0) {
        end_session(&session, 1, "krel: out of memory for the network game", LEAVE_QUIT);
        flush_outbox(&game);
        std::fprintf(stderr, "%s\n", session.line);
        finish_network_recording(false);
        return 1;
    }
    if (record_game) {
        record.seed = seed;
        record.side = game.local;
        record.levels[game.local] = mine.pilot_level;
        record.levels[game.remote] = theirs.pilot_level;
        record.input_delay = static_cast<uint32_t>(input_delay);
        start_network_recording(record);
    }
    if (options.net_host)
        game.link.stream = &recording_bytes();
    restart_pace(&game.pace, now, 0);
    game.pace.follows = !options.net_host;
    game.started_at = now;
    game.stats_path = options.net_stats;
    release_all_controls();

    int result = 0;
    while (session.status < 0 && result == 0)
        result = run_network_frame(&game);
    end_session(&session, result, nullptr, LEAVE_QUIT);
    flush_outbox(&game);
    if (session.line)
        std::fprintf(stderr, "%s\n", session.line);
    finish_network_recording(session.status == 0);
    // Spectators get a moment to hear the end.
    close_link(&game.link, game.link.viewers.empty() ? 0 : 1000);
    write_network_stats(&game, net_now_ms());
    stop_rollback();
    return session.status;
}
