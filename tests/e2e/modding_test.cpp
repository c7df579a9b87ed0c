// Resource files made by players: a ship drawn with ImageMagick and built
// in with krel_makedat --from, a picture replaced with Allegro's own dat
// utility, and a file of forms the library loads; the game plays each,
// and its F12 picture shows what the player drew.
#include <allegro.h>

#include <cstdio>
#include <sstream>

#include "data/resources.h"
#include "harness.h"
#include "scene.h"

namespace e2e {
namespace {

const int START_MS = 20000;
const int WAIT_MS = 10000;

// A picture file in the shot's colour indices, 0 where it is black.
struct PICTURE {
    BITMAP *indices = nullptr;
};

class ModdingTest : public KrelTest {
  protected:
    void SetUp() override
    {
        game_colour(0); // starts Allegro in this process, for its bitmaps
        start_x();
        mod_dir = root.make_dir("mod");
    }

    void TearDown() override
    {
        if (picture.indices)
            destroy_bitmap(picture.indices);
    }

    ToolResult tool(const std::vector<std::string> &argv)
    {
        return run_tool(argv, x->display(), 60000);
    }

    // Plays, takes an F12 picture of the start of play, quits; the
    // picture's path, or "" when there was none.
    std::string play_and_shoot(const GameOptions &options)
    {
        std::remove((work_dir + "/krel0.bmp").c_str());
        launch(options);
        EXPECT_TRUE(game->wait_for_frames(START_MS)) << game->out() << game->err();
        game->key_down("F12");
        bool shot =
            wait_until([&] { return read_file(work_dir + "/krel0.bmp").size() > 300000; }, WAIT_MS);
        game->key_up("F12");
        game->key_down("Escape");
        EXPECT_TRUE(game->wait_exit(WAIT_MS));
        game->key_up("Escape");
        EXPECT_EQ(0, game->exit_code()) << game->err();
        return shot ? work_dir + "/krel0.bmp" : "";
    }

    // Reads a picture file through ImageMagick's pixel listing, taking each
    // colour as the index that the palette of the shot gives it.
    void read_picture(const std::string &path, const Bmp8 &shot)
    {
        ToolResult listing = tool({KREL_CONVERT, path, "txt:-"});
        ASSERT_EQ(0, listing.status) << path;
        std::istringstream lines(listing.out);
        std::string line;
        std::getline(lines, line);
        int w = 0, h = 0;
        ASSERT_EQ(2, std::sscanf(line.c_str(), "# ImageMagick pixel enumeration: %d,%d", &w, &h));
        picture.indices = create_bitmap_ex(8, w, h);
        clear_bitmap(picture.indices);
        while (std::getline(lines, line)) {
            int px, py, r, g, b;
            ASSERT_EQ(5, std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &px, &py, &r, &g, &b));
            uint32_t rgb = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
            if (rgb == 0)
                continue;
            // Six bits a channel are widened to eight in more than one way.
            int index = 1;
            while (index < 256 && !same_colour(shot.palette[index], rgb, 2))
                index++;
            ASSERT_LT(index, 256) << "not a game colour at " << px << "," << py;
            putpixel(picture.indices, px, py, index);
        }
    }

    // Whether the shot shows the picture turned by heading about (cx, cy)
    // as the game draws ships: every opaque pixel in its colour.
    bool shot_shows(const Bmp8 &shot, BITMAP *indices, int cx, int cy, int heading)
    {
        BITMAP *drawn = create_bitmap_ex(8, 2 * indices->w, 2 * indices->h);
        clear_bitmap(drawn);
        rotate_sprite(drawn, indices, indices->w - indices->w / 2, indices->h - indices->h / 2,
                      itofix(heading));
        int opaque = 0, matching = 0;
        for (int y = 0; y < drawn->h; y++)
            for (int x = 0; x < drawn->w; x++) {
                int index = getpixel(drawn, x, y);
                if (!index)
                    continue;
                opaque++;
                int sx = cx - indices->w + x, sy = cy - indices->h + y;
                matching += same_colour(shot.palette[shot.at(sx, sy)], shot.palette[index]);
            }
        destroy_bitmap(drawn);
        return opaque > 100 && matching == opaque;
    }

    std::string mod_dir;
    PICTURE picture;
};

// A round ship of three colours of the exported palette, nose to the
// right, drawn without smoothing so that every pixel is a palette colour.
std::vector<std::string> draw_ship(const std::string &pal_file, const std::string &target)
{
    std::istringstream jasc(read_file(pal_file));
    std::string line;
    std::vector<std::string> colour(256);
    for (int n = 0; std::getline(jasc, line); n++)
        if (n >= 3 && n - 3 < 256) {
            int r, g, b;
            std::sscanf(line.c_str(), "%d %d %d", &r, &g, &b);
            colour[n - 3] = "rgb(" + std::to_string(r) + "," + std::to_string(g) + "," +
                            std::to_string(b) + ")";
        }
    return {KREL_CONVERT,
            "-size",
            "27x27",
            "xc:black",
            "+antialias",
            "-fill",
            colour[252],
            "-draw",
            "circle 13,13 13,3",
            "-fill",
            colour[163],
            "-draw",
            "rectangle 14,11 24,15",
            "-fill",
            colour[253],
            "-draw",
            "rectangle 8,8 10,10",
            target};
}

TEST_F(ModdingTest, AShipDrawnInAnImageEditorReplacesTheBuiltOne)
{
    std::string art = mod_dir + "/art", out = mod_dir + "/mine.dat";
    ToolResult exported = tool({KREL_MAKEDAT, "--export", art, build_data()});
    ASSERT_EQ(0, exported.status) << exported.out;
    std::remove((art + "/25-SHIP1_PIC.bmp").c_str());
    ToolResult drawn =
        tool(draw_ship(art + "/02-GAME_PAL.pal", "PNG24:" + art + "/25-SHIP1_PIC.png"));
    ASSERT_EQ(0, drawn.status) << drawn.out;
    ToolResult built = tool({KREL_MAKEDAT, "--from", art, out});
    ASSERT_EQ(0, built.status) << built.out;

    GameOptions with_option;
    with_option.args = {"--data", out};
    GameOptions beside_program;
    copy_file(out, game_dir + "/krel.dat");
    for (const GameOptions *options : {&with_option, &beside_program}) {
        SCOPED_TRACE(options->args.empty() ? "krel.dat replaced" : "--data");
        std::string shot_path = play_and_shoot(*options);
        ASSERT_NE("", shot_path);
        Bmp8 shot;
        ASSERT_TRUE(load_bmp8(shot_path, &shot));
        keep(shot.to_image(), options->args.empty() ? "beside" : "data");
        if (!picture.indices)
            read_picture(art + "/25-SHIP1_PIC.png", shot);
        EXPECT_TRUE(shot_shows(shot, picture.indices, SHIP1_X, SHIP1_Y, SHIP1_HEADING))
            << "the drawn ship is not where Player 1 starts";
        EXPECT_FALSE(
            shows_turned_picture(shot.to_image(), SHIP1_PIC, SHIP1_X, SHIP1_Y, SHIP1_HEADING))
            << "the built ship still shows";
        EXPECT_TRUE(
            shows_turned_picture(shot.to_image(), SHIP2_PIC, SHIP2_X, SHIP2_Y, SHIP2_HEADING))
            << "Player 2's ship changed too";
    }
}

// The way the README shows: the object gets a new file, and an update
// that keeps every object at its position (-n0) reads it. The picture is
// an 8-bit BMP in the game's colours, Player 2's ship as exported, which
// dat takes as it is.
TEST_F(ModdingTest, DatReplacesAPictureWithoutMovingTheOthers)
{
    std::string art = mod_dir + "/art", data = mod_dir + "/krel.dat";
    ASSERT_EQ(0, tool({KREL_MAKEDAT, "--export", art, build_data()}).status);
    copy_file(build_data(), data);
    ToolResult named =
        tool({KREL_DAT, "-n0", data, "SHIP1_PIC", "ORIG=" + art + "/06-SHIP2_PIC.bmp"});
    ASSERT_EQ(0, named.status) << named.out;
    ToolResult updated = tool({KREL_DAT, "-n0", "-bpp", "8", "-u", data, "SHIP1_PIC"});
    ASSERT_EQ(0, updated.status) << updated.out;

    GameOptions options;
    options.args = {"--data", data};
    std::string shot_path = play_and_shoot(options);
    ASSERT_NE("", shot_path);
    Bmp8 shot;
    ASSERT_TRUE(load_bmp8(shot_path, &shot));
    Image seen = shot.to_image();
    keep(seen, "dat");
    EXPECT_TRUE(shows_turned_picture(seen, SHIP2_PIC, SHIP1_X, SHIP1_Y, SHIP1_HEADING))
        << "Player 1 does not fly the new picture";
    EXPECT_FALSE(shows_turned_picture(seen, SHIP1_PIC, SHIP1_X, SHIP1_Y, SHIP1_HEADING));
    EXPECT_TRUE(shows_turned_picture(seen, SHIP2_PIC, SHIP2_X, SHIP2_Y, SHIP2_HEADING));
}

// The build's krel.dat in the format before chunks ("all."), packed.
void write_old_format(const std::string &path)
{
    DATAFILE *data = load_datafile(build_data().c_str());
    ASSERT_NE(nullptr, data);
    PACKFILE *f = pack_fopen(path.c_str(), F_WRITE_PACKED);
    ASSERT_NE(nullptr, f);
    int count = 0;
    while (data[count].type != DAT_END)
        count++;
    pack_mputl(DAT_ID('a', 'l', 'l', '.'), f);
    pack_mputw(count, f);
    for (int i = 0; i < count; i++) {
        const DATAFILE &d = data[i];
        if (d.type == DAT_SAMPLE) {
            const SAMPLE *sample = (const SAMPLE *)d.dat;
            pack_mputw(12, f);
            pack_mputw(sample->bits, f);
            pack_mputw(sample->freq, f);
            pack_mputl(sample->len, f);
            for (unsigned long n = 0; n < sample->len; n++)
                pack_iputw(((const unsigned short *)sample->data)[n], f);
        } else if (d.type == DAT_PALETTE) {
            pack_mputw(11, f);
            for (int c = 0; c < PAL_SIZE; c++) {
                const RGB &rgb = ((const RGB *)d.dat)[c];
                pack_putc(rgb.r * 4, f);
                pack_putc(rgb.g * 4, f);
                pack_putc(rgb.b * 4, f);
            }
        } else if (d.type == DAT_BITMAP) {
            BITMAP *b = (BITMAP *)d.dat;
            pack_mputw(10, f);
            pack_mputw(b->w, f);
            pack_mputw(b->h, f);
            for (int y = 0; y < b->h; y++)
                pack_fwrite(b->line[y], b->w, f);
        } else if (d.type == DAT_RLE_SPRITE) {
            const RLE_SPRITE *sprite = (const RLE_SPRITE *)d.dat;
            pack_mputw(14, f);
            pack_mputw(sprite->w, f);
            pack_mputw(sprite->h, f);
            pack_mputl(sprite->size, f);
            pack_fwrite(sprite->dat, sprite->size, f);
        } else {
            pack_mputw(0, f);
            pack_mputl(d.size, f);
            pack_fwrite(d.dat, d.size, f);
        }
    }
    ASSERT_EQ(0, pack_fclose(f));
    unload_datafile(data);
}

// What the library loads and the check once refused: the older format,
// an older Allegro's proportional font at entry 1, bytes after the last entry.
TEST_F(ModdingTest, FormsTheLibraryLoadsPlay)
{
    std::string art = mod_dir + "/art", out = mod_dir + "/older.dat", old = mod_dir + "/old.dat";
    write_old_format(old);
    std::string font = {'\xFF', '\xFF'}; // a negative height: proportional
    for (int c = 0; c < 224; c++)
        font += std::string{0, 4, 0, 6} + std::string(24, char(c % 7 ? 253 : 0));
    root.make_dir("mod/art");
    write_file(art + "/01-OLD_FONT.bin", font);
    write_file(art + "/manifest.txt", "1 OLD_FONT FONT 01-OLD_FONT.bin\n");
    ToolResult built = tool({KREL_MAKEDAT, "--from", art, out});
    ASSERT_EQ(0, built.status) << built.out;
    write_file(out, read_file(out) + "bytes no loader reads");

    for (const std::string &file : {out, old}) {
        SCOPED_TRACE(file);
        GameOptions options;
        options.args = {"--data", file};
        std::string shot_path = play_and_shoot(options);
        ASSERT_NE("", shot_path);
        EXPECT_EQ("", game->err());
        Bmp8 shot;
        ASSERT_TRUE(load_bmp8(shot_path, &shot));
        Image seen = shot.to_image();
        EXPECT_TRUE(shows_turned_picture(seen, SHIP1_PIC, SHIP1_X, SHIP1_Y, SHIP1_HEADING));
        EXPECT_TRUE(shows_turned_picture(seen, SHIP2_PIC, SHIP2_X, SHIP2_Y, SHIP2_HEADING));
    }
}

} // namespace
} // namespace e2e
