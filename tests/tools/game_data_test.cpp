// The built krel.dat as the game uses it: the right type at every
// position, pictures that survive being turned, colours that read right
// and sounds that neither clip nor click.
#include <allegro.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "data/resource_check.h"
#include "data/resources.h"

namespace {

DATAFILE *built_data()
{
    // Loaded on the first call and shared by all later ones, so tests must treat the contents as
    // read-only: a change made in one would be seen by the next.
    static DATAFILE *data = load_datafile(KREL_DATA_PATH);
    return data;
}

BITMAP *picture(int index)
{
    // The cast is unchecked, so the index must be that of a bitmap entry. The pause and respawn
    // pictures are RLE sprites and are read separately.
    return (BITMAP *)built_data()[index].dat;
}

const RGB *palette()
{
    return (const RGB *)built_data()[GAME_PAL].dat;
}

double brightness(int c)
{
    const RGB &p = palette()[c];
    // Allegro palette components run from 0 to 63 and the three weights add up to 1, so the result
    // lies between 0 for black and 1 for full white.
    return (0.299 * p.r + 0.587 * p.g + 0.114 * p.b) / 63.0;
}

int visible_pixels(BITMAP *b)
{
    // Counts everything but colour 0, which sprite drawing leaves out.
    int n = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            n += getpixel(b, x, y) != 0;
    return n;
}

double mean_brightness(BITMAP *b)
{
    double sum = 0;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (int c = getpixel(b, x, y)) {
                sum += brightness(c);
            }
    // Dividing by the visible pixels alone keeps the size of the transparent border out of the
    // mean. A picture without visible pixels gives 0 / 0, a NaN, which fails the comparisons made
    // with it.
    return sum / visible_pixels(b);
}

// Width of the visible pixels' bounding box, the longer side.
int visible_extent(BITMAP *b)
{
    // The box starts inside out, so the first visible pixel sets all four edges. A picture with
    // none gives a negative extent, which fails a minimum check.
    int x0 = b->w, x1 = -1, y0 = b->h, y1 = -1;
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (getpixel(b, x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    return std::max(x1 - x0 + 1, y1 - y0 + 1);
}

TEST(GameData, PassesTheGameCheckAndHoldsEveryPositionsType)
{
    std::string reason;
    EXPECT_EQ(0, check_datafile(KREL_DATA_PATH, &reason)) << reason;
    ASSERT_NE(nullptr, built_data());
    for (int i = 0; i < GAME_DATA_COUNT; i++) {
        // Must stop the test here, because nothing may be read past the end marker.
        ASSERT_NE(DAT_END, built_data()[i].type) << "file ends before entry " << i;
        EXPECT_NE(nullptr, built_data()[i].dat) << i;
        // A position for which expected_type gives 0 has its type left unchecked; it must still
        // exist and hold data.
        if (expected_type(i)) {
            EXPECT_EQ(expected_type(i), built_data()[i].type) << "entry " << i;
        }
    }
}

// The game saves and restores only a turned picture's own box, so nothing
// may be drawn outside it at any heading.
TEST(GameData, TurnedPicturesStayInsideTheirBoxAtEveryHeading)
{
    for (int index :
         {SHIP1_PIC, SHIP1_THRUST_PIC, SHIP2_PIC, SHIP2_THRUST_PIC, SHOT2_PIC, SHOT2_FADE_PIC}) {
        BITMAP *b = picture(index);
        // The picture goes in the middle of an area three times its size, which leaves room on
        // every side for stray pixels to land and be seen. For a 32 by 32 picture the area is 96
        // by 96 and the box covers 32 to 63 both ways.
        BITMAP *area = create_bitmap_ex(8, b->w * 3, b->h * 3);
        for (int heading = 0; heading < 256; heading++) {
            clear_to_color(area, 0);
            // Allegro divides a full turn into 256 steps, so headings 0 to 255 cover the circle
            // once.
            rotate_sprite(area, b, b->w, b->h, itofix(heading));
            for (int y = 0; y < area->h; y++)
                for (int x = 0; x < area->w; x++) {
                    bool inside = x >= b->w && x < 2 * b->w && y >= b->h && y < 2 * b->h;
                    if (!inside && getpixel(area, x, y)) {
                        // FAIL leaves the test at the first stray pixel. The position is given
                        // relative to the picture's box, so a negative number means left of it or
                        // above it.
                        FAIL() << "entry " << index << " at heading " << heading << " draws at "
                               << x - b->w << "," << y - b->h;
                    }
                }
        }
        destroy_bitmap(area);
    }
}

TEST(GameData, ShipsHaveTheirSizesAndFlamesOnlyBehind)
{
    const struct {
        // The extents are in pixels and apply to the longer side of what is visible, not to the
        // bitmap with its border.
        int idle, thrust, min_extent, max_extent;
    } ships[] = {{SHIP1_PIC, SHIP1_THRUST_PIC, 22, 28}, {SHIP2_PIC, SHIP2_THRUST_PIC, 29, 35}};
    for (const auto &s : ships) {
        BITMAP *idle = picture(s.idle), *thrust = picture(s.thrust);
        SCOPED_TRACE("entry " + std::to_string(s.idle));
        // Both pictures must have the same size for the pixel by pixel comparison below to make
        // sense.
        ASSERT_EQ(idle->w, thrust->w);
        ASSERT_EQ(idle->h, thrust->h);
        EXPECT_GE(visible_extent(idle), s.min_extent);
        EXPECT_LE(visible_extent(idle), s.max_extent);
        int changed = 0;
        for (int y = 0; y < idle->h; y++)
            for (int x = 0; x < idle->w; x++)
                if (getpixel(idle, x, y) != getpixel(thrust, x, y)) {
                    changed++;
                    // The left half counts as the rear, so an unturned ship points right. With an
                    // odd width the middle column belongs to the front: for 33 pixels, changes are
                    // allowed at x from 0 to 15.
                    EXPECT_LT(x, idle->w / 2) << "changed at " << x << "," << y;
                }
        // The difference in visible pixels counts only what the flame adds to the outline, while
        // changed also counts pixels that merely get another colour. The two limits therefore
        // catch different faults in the drawing.
        EXPECT_GE(visible_pixels(thrust) - visible_pixels(idle), 6) << "flame too small";
        EXPECT_GE(changed, 10);
    }
}

// Explosions are told apart from everything else on the field by their
// colours alone, so what moves during play must not borrow them.
TEST(GameData, ShipsAndShotsLeaveTheExplosionColoursAlone)
{
    for (int index : {SHIP1_PIC, SHIP1_THRUST_PIC, SHIP2_PIC, SHIP2_THRUST_PIC, SHOT1_PIC,
                      SHOT1_FADE_PIC, SHOT2_PIC, SHOT2_FADE_PIC}) {
        BITMAP *b = picture(index);
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++) {
                int c = getpixel(b, x, y);
                // 228 to 241 is the ramp whose brightness the palette test checks; the two ranges
                // must stay in step.
                EXPECT_FALSE(c >= 228 && c <= 241) << "entry " << index << " at " << x << "," << y;
            }
    }
}

TEST(GameData, FadingShotsAreDimmer)
{
    for (auto pair :
         {std::make_pair(SHOT1_PIC, SHOT1_FADE_PIC), std::make_pair(SHOT2_PIC, SHOT2_FADE_PIC)}) {
        double bright = mean_brightness(picture(pair.first));
        double faded = mean_brightness(picture(pair.second));
        // The faded shot must be under 80 percent of the normal one: if that averages 0.5, the
        // faded one must stay below 0.4. The fixed floor below keeps it from fading into the black
        // background.
        EXPECT_LT(faded, bright * 0.8) << "entry " << pair.second;
        EXPECT_GT(faded, 0.15) << "entry " << pair.second << " is too dark to see";
    }
}

TEST(GameData, DecorationsAreDistinctAndSized)
{
    // Relies on the decoration indexes following one another without gaps from DECOR_00 to
    // DECOR_11.
    for (int i = DECOR_00; i <= DECOR_11; i++) {
        BITMAP *b = picture(i);
        SCOPED_TRACE("entry " + std::to_string(i));
        // The lower limit applies to the shorter side and the upper one to the longer side, so
        // both sides lie between 16 and 120.
        EXPECT_GE(std::min(b->w, b->h), 16);
        EXPECT_LE(std::max(b->w, b->h), 120);
        EXPECT_GT(visible_pixels(b), 60) << "hardly anything to see";
        EXPECT_LT(visible_pixels(b), b->w * b->h) << "nothing transparent around it";
        // Comparing only with earlier decorations covers each pair once and never a picture with
        // itself.
        for (int j = DECOR_00; j < i; j++) {
            BITMAP *o = picture(j);
            // Different sizes already make two pictures distinct. Otherwise the loops stop at the
            // first pixel that differs.
            bool same = o->w == b->w && o->h == b->h;
            for (int y = 0; same && y < b->h; y++)
                for (int x = 0; same && x < b->w; x++)
                    same = getpixel(o, x, y) == getpixel(b, x, y);
            EXPECT_FALSE(same) << "same as entry " << j;
        }
    }
}

TEST(GameData, TextPicturesFitWhereTheGameDrawsThem)
{
    // These two entries are RLE sprites, not bitmaps, so they need their own cast instead of
    // picture().
    RLE_SPRITE *pause = (RLE_SPRITE *)built_data()[PAUSE_PIC].dat;
    RLE_SPRITE *respawn = (RLE_SPRITE *)built_data()[RESPAWN_PIC].dat;
    EXPECT_LE(pause->w, 640);
    EXPECT_LE(pause->h, 480);
    EXPECT_GE(pause->w, 200) << "large enough to notice";
    EXPECT_LE(respawn->w, 640);
    EXPECT_LE(respawn->h, 100);
    EXPECT_GE(respawn->h, 8);
}

TEST(GameData, PaletteGivesTheGamesOwnColoursTheirLooks)
{
    const RGB *p = palette();
    EXPECT_EQ(0, p[0].r + p[0].g + p[0].b) << "space is black";
    // Each step compares with the colour before it, so this covers 242 to 247 and demands a strict
    // rise; two equal neighbours fail.
    for (int c = 243; c <= 247; c++)
        EXPECT_GT(brightness(c), brightness(c - 1)) << "stars from dim to bright at " << c;
    for (int c = 229; c <= 241; c++)
        EXPECT_GT(brightness(c), brightness(c - 1)) << "explosion ramp at " << c;
    EXPECT_GT(p[228].r, 3 * p[228].g) << "the ramp starts deep red";
    EXPECT_GT(brightness(241), 0.9) << "and ends near white";
    // 235 reads as red-orange and 239 as yellow on the health bars.
    EXPECT_GT(p[235].r, 55);
    // Green between a quarter and three fifths of red gives the orange cast. With red at 60, green
    // must lie from 16 to 35.
    EXPECT_GT(p[235].g, p[235].r / 4);
    EXPECT_LT(p[235].g, p[235].r * 3 / 5);
    // Yellow needs green close to red and little blue. With red at 60 and green at 50, green
    // passes its limit of 45 and blue must stay below 25.
    EXPECT_GT(p[239].g, p[239].r * 3 / 4);
    EXPECT_LT(p[239].b, p[239].g / 2);
    EXPECT_GT(p[252].g, 2 * p[252].r) << "clear green";
    EXPECT_GT(p[252].g, 2 * p[252].b);
    // Both players' colours legible on black and told apart at a glance.
    EXPECT_GT(brightness(163), 0.5);
    EXPECT_GT(brightness(250), 0.5);
    const RGB &a = p[163], &b = p[250];
    // Adds up the differences of the three components, at most 189. Two colours that differ by 20
    // in each reach exactly 60 and still fail.
    EXPECT_GT(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 60);
}

struct SOUND_CASE {
    int index;
    double min_seconds, max_seconds;
};

double seconds(const SAMPLE *s)
{
    // len counts samples, so 11025 of them at 22050 per second last half a second.
    return (double)s->len / s->freq;
}

// Sample value -1..1 of a mono 8- or 16-bit unsigned sample.
double level(const SAMPLE *s, unsigned long i)
{
    // Unsigned samples rest at the middle of their range, so 128 and 32768 both become 0. The
    // lowest value gives -1 and the highest just under 1.
    if (s->bits == 8)
        return (((const unsigned char *)s->data)[i] - 128) / 128.0;
    return (((const unsigned short *)s->data)[i] - 32768) / 32768.0;
}

// The loudness-weighted mean frequency: for a tone of frequency f the
// step from sample to sample is 2 pi f / rate times its level.
double mean_frequency(const SAMPLE *s)
{
    double steps = 0, levels = 0;
    // Starts at 1 because each step needs the sample before it. Squaring makes loud passages count
    // for more than quiet ones.
    for (unsigned long i = 1; i < s->len; i++) {
        double d = level(s, i) - level(s, i - 1);
        steps += d * d;
        levels += level(s, i) * level(s, i);
    }
    // Solves that relation for f. A root ratio of 0.1 at 22050 samples per second gives 0.1 *
    // 22050 / 6.283, about 351 Hz. It is close only for tones well below the sample rate, and a
    // silent sample would divide by zero.
    return std::sqrt(steps / levels) * s->freq / (2 * M_PI);
}

TEST(GameData, SoundsPlayCleanly)
{
    // The limits are the shortest and longest duration in seconds.
    const SOUND_CASE cases[] = {
        {SND_FIRE1, 0.05, 0.35}, {SND_FIRE2, 0.15, 0.7}, {SND_EXPLOSION, 0.8, 1.6}};
    for (const SOUND_CASE &c : cases) {
        const SAMPLE *s = (const SAMPLE *)built_data()[c.index].dat;
        SCOPED_TRACE("entry " + std::to_string(c.index));
        EXPECT_FALSE(s->stereo);
        EXPECT_TRUE(s->bits == 8 || s->bits == 16);
        EXPECT_GE(s->freq, 11025);
        EXPECT_GE(seconds(s), c.min_seconds);
        EXPECT_LE(seconds(s), c.max_seconds);
        double peak = 0;
        for (unsigned long i = 0; i < s->len; i++)
            peak = std::max(peak, std::fabs(level(s, i)));
        // Stays a little short of full scale, since a peak at the limit suggests that the wave was
        // cut off there.
        EXPECT_LT(peak, 0.95) << "clips";
        EXPECT_GT(peak, 0.5) << "too quiet";
        // A sound that begins or ends away from the resting level makes the output jump, which is
        // heard as a click. Under 0.01 allows one step either way in 8 bits and 327 in 16 bits.
        EXPECT_LT(std::fabs(level(s, 0)), 0.01) << "clicks at the start";
        EXPECT_LT(std::fabs(level(s, s->len - 1)), 0.01) << "clicks at the end";
    }
    // Player 2's shot is the deeper one.
    EXPECT_GT(mean_frequency((const SAMPLE *)built_data()[SND_FIRE1].dat),
              2 * mean_frequency((const SAMPLE *)built_data()[SND_FIRE2].dat));
}

} // namespace
