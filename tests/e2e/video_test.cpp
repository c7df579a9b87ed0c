// Replays written as video files by the real program, with no display,
// read back with ffmpeg's own tools: their streams, their pictures
// against the replay's own, and their sound.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/controls.h"
#include "data/resources.h"
#include "harness.h"
#include "net/snapshot.h"
#include "objects/motion.h"
#include "objects/object.h"
#include "objects/ship.h"
#include "objects/world_step.h"
#include "replay/frame_log.h"
#include "replay/player.h"
#include "replay/record_file.h"
#include "replay/recorder.h"

namespace e2e {
namespace {

const int WAIT_MS = 10000;
// Writing a video is meant to take a fraction of the game's time; the
// bound leaves room for a loaded machine.
const int VIDEO_WAIT_MS = 120000;
const int FPS = 50;

// One stream as ffprobe reads it, field by field.
using FIELDS = std::map<std::string, std::string>;

std::vector<FIELDS> compact_lines(const std::string &text)
{
    std::vector<FIELDS> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        FIELDS fields;
        std::istringstream parts(line);
        std::string part;
        while (std::getline(parts, part, '|')) {
            size_t equals = part.find('=');
            if (equals != std::string::npos)
                fields[part.substr(0, equals)] = part.substr(equals + 1);
        }
        if (!fields.empty())
            lines.push_back(fields);
    }
    return lines;
}

double psnr(const Image &a, const Image &b)
{
    if (a.w != b.w || a.h != b.h)
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); i++)
        for (int shift = 0; shift < 24; shift += 8) {
            double d = double((a.pixels[i] >> shift) & 255) - double((b.pixels[i] >> shift) & 255);
            sum += d * d;
        }
    double mse = sum / (3.0 * double(a.pixels.size()));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

Image enlarged(const Image &image, int scale)
{
    Image big;
    big.w = image.w * scale;
    big.h = image.h * scale;
    big.pixels.resize(size_t(big.w) * size_t(big.h));
    for (int y = 0; y < big.h; y++)
        for (int x = 0; x < big.w; x++)
            big.pixels[size_t(y) * size_t(big.w) + size_t(x)] = image.at(x / scale, y / scale);
    return big;
}

bool exists(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// A sound the scripted game made: its game time and pan.
struct HEARD {
    uint32_t ms;
    int pan;
};
std::vector<HEARD> heard_in_game;
uint32_t game_ms_now;

// Not the clock: a read of it here would be recorded as the game's.
void note_sound(int, int x)
{
    heard_in_game.push_back({game_ms_now, std::clamp(sound_pan(x), 0, 255)});
}

// Records, in this process as the arena does, ms of a game in which
// Player 1 fires one volley at each of fire_at and nobody else does a
// thing, with a pause recorded at pause_at; the sounds it made go into
// heard_in_game.
bool record_scripted_game(const std::string &path, uint32_t ms,
                          const std::vector<uint32_t> &fire_at, uint32_t pause_at)
{
    game_colour(0); // the library up, for the resource file
    if (!game_data)
        game_data = load_datafile(build_data().c_str());
    if (!game_data || init_objects() != 0)
        return false;
    init_trig_tables();
    RECORD_HEADER header;
    header.version = KREL_VERSION;
    header.seed = 3;
    header.random_from_seed = true;
    if (!file_crc(build_data(), &header.data_crc, &header.data_size))
        return false;
    seed_shared_random(header.seed);
    reset_seats();
    kills1 = kills2 = 0;
    game_clock = 0;
    std::string problem;
    if (!start_recording(path, header, &problem))
        return false;
    create_starting_ships();
    const unsigned char none[2] = {0, 0};
    end_recorded_frame(none, 0);
    record_clock_reset();
    heard_in_game.clear();
    void (*speaker)(int, int) = game_sound;
    game_sound = note_sound;
    for (uint32_t t = 1; t <= ms; t++) {
        game_clock = t;
        game_ms_now = t;
        record_live_reads();
        bool firing = false;
        for (uint32_t at : fire_at)
            firing |= t >= at && t < at + 15;
        player_controls[0].held = firing ? CONTROL_FIRE : 0;
        player_controls[1].held = 0;
        record_world_reads();
        step_world(t);
        unsigned char held[2] = {player_controls[0].held, 0};
        end_recorded_frame(held, t == pause_at ? RECORDED_PAUSE : 0);
    }
    game_sound = speaker;
    finish_recording(true);
    free_objects();
    return true;
}

class VideoTest : public KrelTest {
  protected:
    // The arena's match of two pilots for seconds of game time, kept as
    // it keeps every match.
    std::string arena_match(const std::string &first, const std::string &second, double seconds)
    {
        std::string arena = build_program();
        arena = arena.substr(0, arena.rfind('/')) + "/krel_arena";
        std::string dir = root.make_dir("matches");
        char minutes[32];
        std::snprintf(minutes, sizeof minutes, "%.5f", seconds / 60);
        ToolResult played =
            run_tool({arena, "--minutes", minutes, "--seed", "5", "--record", dir, first, second},
                     "", 60000);
        EXPECT_EQ(0, played.status) << played.out;
        return dir + "/1-" + first + "-" + second + ".krec";
    }

    // krel --replay recording --video out, with no display at all.
    Game &write_video(const std::string &recording, const std::string &out,
                      const std::vector<std::string> &more = {})
    {
        GameOptions options;
        options.with_display = false;
        options.args = {"--replay", recording, "--video", out};
        options.args.insert(options.args.end(), more.begin(), more.end());
        Game &g = launch(options);
        EXPECT_TRUE(g.wait_exit(VIDEO_WAIT_MS)) << g.out() << g.err();
        return g;
    }

    std::vector<FIELDS> streams(const std::string &video)
    {
        ToolResult probed = run_tool({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                      "stream=codec_type,codec_name,width,height,nb_read_frames",
                                      "-of", "compact=p=0", video},
                                     "", 60000);
        EXPECT_EQ(0, probed.status) << video;
        return compact_lines(probed.out);
    }

    double duration(const std::string &video)
    {
        ToolResult probed = run_tool(
            {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", video},
            "", 60000);
        EXPECT_EQ(0, probed.status) << video;
        return std::atof(probed.out.c_str());
    }

    // Picture n of the video, decoded by ffmpeg into 8-bit RGB.
    Image picture(const std::string &video, int n, int w, int h)
    {
        std::string raw = work_dir + "/picture.rgb";
        std::remove(raw.c_str());
        ToolResult decoded =
            run_tool({"ffmpeg", "-v", "error", "-i", video, "-vf",
                      "select=eq(n\\," + std::to_string(n) + ")", "-vsync", "0", "-frames:v", "1",
                      "-f", "rawvideo", "-pix_fmt", "rgb24", "-y", raw},
                     "", 60000);
        EXPECT_EQ(0, decoded.status) << video;
        std::string bytes = read_file(raw);
        Image image;
        if (bytes.size() != size_t(w) * size_t(h) * 3) {
            ADD_FAILURE() << "picture " << n << " of " << video << ": " << bytes.size() << " bytes";
            return image;
        }
        image.w = w;
        image.h = h;
        for (size_t i = 0; i < bytes.size(); i += 3)
            image.pixels.push_back(uint32_t(uint8_t(bytes[i])) << 16 |
                                   uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]));
        return image;
    }

    // The sound track at 48 kHz, left and right in turn.
    std::vector<int16_t> sound(const std::string &video)
    {
        std::string raw = work_dir + "/sound.s16";
        std::remove(raw.c_str());
        ToolResult decoded = run_tool({"ffmpeg", "-v", "error", "-i", video, "-vn", "-f", "s16le",
                                       "-ac", "2", "-ar", "48000", "-y", raw},
                                      "", 60000);
        EXPECT_EQ(0, decoded.status) << video;
        std::string bytes = read_file(raw);
        std::vector<int16_t> samples(bytes.size() / 2);
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] =
                int16_t(uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1])) << 8);
        return samples;
    }

    static int peak(const std::vector<int16_t> &samples)
    {
        int most = 0;
        for (int16_t s : samples)
            most = std::max(most, std::abs(int(s)));
        return most;
    }

    // What the replay itself shows held at seconds, as its F12 saves it.
    Image replay_picture(const std::string &recording, const std::string &seconds)
    {
        start_x();
        run_tool({"xset", "r", "off"}, x->display());
        GameOptions options;
        options.args = {"--replay", recording, "--until", seconds};
        Game &g = launch(options);
        EXPECT_TRUE(g.wait_for_frames(2 * WAIT_MS)) << g.out() << g.err();
        EXPECT_TRUE(
            wait_until([&] { return g.out().find("held at") != std::string::npos; }, 4 * WAIT_MS))
            << g.out();
        g.hold("F12", 1);
        Bmp8 bmp;
        EXPECT_TRUE(wait_until([&] { return load_bmp8(work_dir + "/krel0.bmp", &bmp); }, WAIT_MS));
        g.key_down("Escape");
        EXPECT_TRUE(g.wait_exit(WAIT_MS));
        g.key_up("Escape");
        return bmp.to_image();
    }
};

// A 10 s battle in each format: the streams ffprobe finds, 501 pictures
// (0 s to 10 s inclusive, 20 ms apart) of the asked size, the sound of
// the shots, and picture 200 against the replay's own picture at 4 s:
// the GIF, which keeps the game's palette, equal to the pixel; the lossy
// ones at a PSNR of at least 30 dB, and closer to it than the pictures
// half a second either side are. --until 5 ends the last one at 5 s.
TEST_F(VideoTest, TenSecondsOfBattleInEachFormat)
{
    std::string recording = arena_match("level4", "chaser", 10);
    Image at4 = replay_picture(recording, "4");
    keep(at4, "replay-at-4");
    ASSERT_EQ(640, at4.w);
    const struct {
        const char *name;
        const char *video_codec;
        const char *audio_codec; // null: no sound in the format
        int scale;
        bool exact;
        double seconds;
    } cases[] = {
        {"battle.webm", "vp8", "opus", 1, false, 10.02},
        {"battle.mp4", "h264", "aac", 1, false, 10.02},
        {"battle.gif", "gif", nullptr, 1, true, 10.02},
        {"big.gif", "gif", nullptr, 2, true, 5.0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = work_dir + "/" + c.name;
        std::vector<std::string> more = {"--scale", std::to_string(c.scale)};
        if (c.seconds == 5.0)
            more.insert(more.end(), {"--until", "5"});
        Game &g = write_video(recording, out, more);
        ASSERT_EQ(0, g.exit_code()) << g.out() << g.err();
        EXPECT_NE(std::string::npos, g.out().find("krel: wrote " + out)) << g.out();
        EXPECT_EQ(std::string::npos, g.err().find("video:")) << "a progress line off a terminal";

        std::vector<FIELDS> found = streams(out);
        ASSERT_EQ(c.audio_codec ? 2u : 1u, found.size());
        const FIELDS &video = found[0]["codec_type"] == "video" ? found[0] : found.back();
        EXPECT_EQ(c.video_codec, video.at("codec_name"));
        int w = 640 * c.scale, h = 480 * c.scale;
        EXPECT_EQ(std::to_string(w), video.at("width"));
        EXPECT_EQ(std::to_string(h), video.at("height"));
        EXPECT_EQ(std::to_string(int(std::lround(c.seconds * FPS))), video.at("nb_read_frames"));
        // Within two pictures: a sound track may run a frame of its own past.
        EXPECT_NEAR(c.seconds, duration(out), 0.05);

        Image shown = picture(out, 4 * FPS, w, h);
        keep(shown, std::string(c.name) + "-at-4");
        Image expected = enlarged(at4, c.scale);
        if (c.exact) {
            EXPECT_EQ(0, pixels_unlike(expected, shown));
            EXPECT_GT(pixels_unlike(expected, picture(out, 4 * FPS + 1, w, h)), 0)
                << "the picture 20 ms later is the same: the game stands still";
        } else {
            double right = psnr(expected, shown);
            EXPECT_GE(right, 30.0);
            EXPECT_GT(right, psnr(expected, picture(out, 4 * FPS - FPS / 2, w, h)) + 3);
            EXPECT_GT(right, psnr(expected, picture(out, 4 * FPS + FPS / 2, w, h)) + 3);
        }
        if (c.audio_codec) {
            const FIELDS &audio = found[0]["codec_type"] == "audio" ? found[0] : found.back();
            EXPECT_EQ(c.audio_codec, audio.at("codec_name"));
            std::vector<int16_t> heard = sound(out);
            EXPECT_NEAR(c.seconds, heard.size() / 2 / 48000.0, 0.05);
            EXPECT_GT(peak(heard), 3000) << "the shots are not heard";
        }
    }
}

// Nobody fires or dies: the sound track is there and silent (every
// sample below -60 dB of full scale, for the codec's own noise).
TEST_F(VideoTest, AGameWithoutSoundsHasASilentTrack)
{
    std::string recording = arena_match("sitter", "sitter", 3);
    for (const char *name : {"quiet.webm", "quiet.mp4"}) {
        SCOPED_TRACE(name);
        std::string out = work_dir + "/" + name;
        Game &g = write_video(recording, out);
        ASSERT_EQ(0, g.exit_code()) << g.err();
        std::vector<int16_t> heard = sound(out);
        EXPECT_NEAR(3.02, heard.size() / 2 / 48000.0, 0.05);
        EXPECT_LT(peak(heard), 33);
    }
}

// A person's game with a pause: the video holds the pause picture for a
// second of its own time, then the game goes on, so it is a second
// longer than the game.
TEST_F(VideoTest, ARecordedPauseIsHeldForASecond)
{
    start_x();
    run_tool({"xset", "r", "off"}, x->display());
    std::string recording = work_dir + "/paused.krec";
    GameOptions options;
    options.args = {"--record", recording, "--seed", "9", "--computer", "2:3"};
    Game &g = launch(options);
    ASSERT_TRUE(g.wait_for_frames(2 * WAIT_MS)) << g.out() << g.err();
    g.hold("Up", 300);
    g.hold("p", 50); // held for some frames, as the game reads P at a frame
    ASSERT_TRUE(wait_until([&] { return shows_pause_picture(g.capture()); }, WAIT_MS));
    g.hold("a", 1);
    ASSERT_TRUE(wait_until([&] { return !shows_pause_picture(g.capture()); }, WAIT_MS));
    g.hold("Left", 300);
    g.key_down("Escape");
    ASSERT_TRUE(g.wait_exit(WAIT_MS));
    g.key_up("Escape");
    RECORDING kept;
    std::string problem;
    ASSERT_TRUE(read_recording(recording, &kept, &problem)) << problem;
    ASSERT_TRUE(kept.ended);

    std::string out = work_dir + "/paused.gif";
    Game &v = write_video(recording, out);
    ASSERT_EQ(0, v.exit_code()) << v.out() << v.err();
    // The game's last moment, then one picture 20 ms on at most.
    double game_seconds = kept.second_ends.back() / 1000.0;
    int pictures = std::atoi(streams(out).at(0).at("nb_read_frames").c_str());
    EXPECT_NEAR(game_seconds + 1.0, pictures / double(FPS), 0.05);
    int paused = 0;
    for (int n = 0; n < pictures; n += 5)
        paused += shows_pause_picture(picture(out, n, 640, 480));
    EXPECT_NEAR(10, paused, 1) << "every fifth picture of the second held shows the pause";
}

// Each sound starts in the track at its game time, a second later once a
// pause has been held, with its sides as loud as its pan says.
TEST_F(VideoTest, SoundsLandAtTheirTimesAndPansAndAPauseDelaysThem)
{
    std::string recording = work_dir + "/volleys.krec";
    const uint32_t PAUSE_AT = 1500;
    ASSERT_TRUE(record_scripted_game(recording, 4000, {400, 1200, 2400, 3300}, PAUSE_AT));
    ASSERT_EQ(4u, heard_in_game.size()) << "one sound a volley";
    std::string out = work_dir + "/volleys.webm";
    Game &g = write_video(recording, out);
    ASSERT_EQ(0, g.exit_code()) << g.out() << g.err();
    std::vector<int16_t> track = sound(out);
    EXPECT_NEAR(4.02 + 1.0, track.size() / 2 / 48000.0, 0.05);
    for (const HEARD &h : heard_in_game) {
        uint32_t ms = h.ms + (h.ms >= PAUSE_AT ? 1000 : 0);
        SCOPED_TRACE(testing::Message() << "the sound at " << h.ms << " ms, pan " << h.pan);
        size_t from = size_t(ms - 50) * 48, to = size_t(ms + 150) * 48;
        ASSERT_LE(2 * to, track.size());
        size_t onset = to;
        double side[2] = {0, 0};
        for (size_t i = from; i < to; i++) {
            if (onset == to && std::max(std::abs(track[2 * i]), std::abs(track[2 * i + 1])) > 300)
                onset = i;
            if (i >= size_t(ms) * 48)
                for (int c = 0; c < 2; c++)
                    side[c] += std::abs(double(track[2 * i + size_t(c)]));
        }
        EXPECT_NEAR(double(ms), onset / 48.0, 3.0);
        EXPECT_NEAR(double(h.pan) / 255.0, side[1] / (side[0] + side[1]), 0.03);
    }
}

// The pictures of a video, one checksum each, as ffmpeg decodes them.
std::vector<std::string> picture_sums(const std::string &video)
{
    ToolResult sums =
        run_tool({"ffmpeg", "-v", "error", "-i", video, "-pix_fmt", "rgb24", "-f", "framemd5", "-"},
                 "", 60000);
    EXPECT_EQ(0, sums.status) << video;
    std::vector<std::string> found;
    std::istringstream in(sums.out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            found.push_back(line.substr(line.rfind(',') + 1));
    return found;
}

// Both players of a network game over the loopback record it, and one
// pauses: the two files make the same video, picture for picture up to
// where the first of them ends, with the pause held for 50 pictures.
TEST_F(VideoTest, BothRecordingsOfANetworkGameMakeOneVideo)
{
    start_x();
    OtherMachine &other = add_machine();
    ASSERT_TRUE(other.x->ok());
    std::string port = std::to_string(40000 + getpid() % 20000);
    std::string files[2] = {work_dir + "/host.krec", other.work_dir + "/joiner.krec"};
    GameOptions host;
    host.args = {"--host", port, "--record", files[0], "--computer", "1:4", "--seed", "4"};
    Game &h = launch(host);
    GameOptions join;
    join.args = {"--join", "127.0.0.1:" + port, "--record", files[1], "--computer", "2:3"};
    Game &j = launch_on(other, join);
    ASSERT_TRUE(h.wait_for_frames(2 * WAIT_MS)) << h.err();
    ASSERT_TRUE(j.wait_for_frames(2 * WAIT_MS)) << j.err();
    auto chunks = [](const std::string &path) {
        RECORDING kept;
        std::string problem;
        return read_recording(path, &kept, &problem) ? kept.seconds.size() : 0;
    };
    ASSERT_TRUE(wait_until([&] { return chunks(files[0]) >= 8; }, 4 * WAIT_MS));
    h.hold("p", 50);
    ASSERT_TRUE(wait_until(
        [&] { return shows_pause_picture(h.capture()) && shows_pause_picture(j.capture()); },
        WAIT_MS));
    h.hold("x", 50);
    ASSERT_TRUE(wait_until(
        [&] { return !shows_pause_picture(h.capture()) && !shows_pause_picture(j.capture()); },
        WAIT_MS));
    size_t had = chunks(files[0]);
    ASSERT_TRUE(wait_until([&] { return chunks(files[0]) >= had + 8; }, 4 * WAIT_MS));
    j.key_down("Escape");
    ASSERT_TRUE(j.wait_exit(WAIT_MS));
    j.key_up("Escape");
    ASSERT_TRUE(h.wait_exit(WAIT_MS));

    std::vector<std::string> sums[2];
    for (int side = 0; side < 2; side++) {
        std::string out = work_dir + "/side" + std::to_string(side) + ".gif";
        Game &v = write_video(files[side], out);
        EXPECT_EQ(0, v.exit_code()) << v.out() << v.err();
        sums[side] = picture_sums(out);
    }
    size_t common = std::min(sums[0].size(), sums[1].size());
    ASSERT_GT(common, 200u);
    // The last picture of the shorter one may be of a moment the other
    // passed by between two of its pictures.
    for (size_t n = 0; n + 1 < common; n++)
        ASSERT_EQ(sums[0][n], sums[1][n]) << "picture " << n;
    size_t longest = 0, run = 0, held_at = 0;
    for (size_t n = 1; n < common; n++) {
        run = sums[0][n] == sums[0][n - 1] ? run + 1 : 0;
        if (run + 1 > longest) {
            longest = run + 1;
            held_at = n;
        }
    }
    EXPECT_EQ(50u, longest);
    EXPECT_TRUE(shows_pause_picture(picture(work_dir + "/side0.gif", int(held_at), 640, 480)));
}

// Nothing is left that looks like a video when it cannot be written: a
// folder that is not there, a disk that fills up (a small tmpfs in a
// mount namespace of the test's own, gone with it), a SIGTERM midway.
TEST_F(VideoTest, AFailedVideoLeavesNoFileAndSaysWhy)
{
    std::string recording = arena_match("level5", "level3", 60);
    {
        std::string out = work_dir + "/missing/v.webm";
        Game &g = write_video(recording, out);
        EXPECT_EQ(1, g.exit_code());
        EXPECT_NE(std::string::npos, g.err().find("krel: " + out + " cannot be written"))
            << g.err();
    }
    if (geteuid() == 0) {
        std::string full = root.make_dir("full");
        GameOptions options;
        options.with_display = false;
        options.wrapper = {
            "unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=256k none \"$0\" && exec \"$@\"",
            full};
        options.args = {"--replay", recording, "--video", full + "/v.webm"};
        Game &g = launch(options);
        ASSERT_TRUE(g.wait_exit(VIDEO_WAIT_MS));
        EXPECT_EQ(1, g.exit_code());
        EXPECT_NE(std::string::npos, g.err().find("No space left on device")) << g.err();
    }
    {
        std::string out = work_dir + "/stopped.webm";
        GameOptions options;
        options.with_display = false;
        options.args = {"--replay", recording, "--video", out, "--scale", "2"};
        Game &g = launch(options);
        ASSERT_TRUE(wait_until([&] { return exists(work_dir + "/.stopped.webm.part"); }, WAIT_MS));
        kill(g.pid(), SIGTERM);
        ASSERT_TRUE(g.wait_exit(WAIT_MS));
        EXPECT_EQ(1, g.exit_code());
        EXPECT_NE(std::string::npos, g.err().find("stopped; " + out + " is not written"))
            << g.err();
    }
    std::string left = run_tool({"ls", "-A", work_dir}, "").out;
    EXPECT_EQ(std::string::npos, left.find(".webm")) << left;
}

} // namespace
} // namespace e2e
