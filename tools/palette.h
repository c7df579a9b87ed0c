// The game's 256 colours: named indices and shade ramps that every picture
// draws with, and the palette itself.
#ifndef KREL_TOOLS_PALETTE_H
#define KREL_TOOLS_PALETTE_H

#include <allegro.h>

// Colours the game itself draws with.
enum {
    COLOR_SPACE = 0,        // empty space, transparent in every picture
    COLOR_STAR_FIRST = 242, // dimmest star
    COLOR_STAR_LAST = 247,  // brightest star
    COLOR_FIRE_FIRST = 228, // explosion ramp: deep red ...
    COLOR_FIRE_LAST = 241,  // ... to near-white
    COLOR_BAR_LOW = 235,    // red-orange
    COLOR_BAR_MIDDLE = 239, // yellow
    COLOR_BAR_HIGH = 252,   // green
    COLOR_PLAYER1_TEXT = 163,
    COLOR_PLAYER2_TEXT = 250,
    COLOR_WHITE = 253,
    COLOR_INK = 254,  // near-black outline that still is not space
    COLOR_GLASS = 255 // bright canopy highlight
};

// A run of shades from dark to bright.
struct RAMP {
    int first;
    int count;
};

// The ramps the art is painted from.
extern const RAMP RAMP_GREY;    // metal, rock, moons
extern const RAMP RAMP_BLUE;    // oceans, ice giants
extern const RAMP RAMP_GREEN;   // land
extern const RAMP RAMP_FLAME;   // engine flames, lava: like fire, but not
                                // the explosions' own colours
extern const RAMP RAMP_TAN;     // deserts, asteroids
extern const RAMP RAMP_RUST;    // the red planet
extern const RAMP RAMP_GOLD;    // gas giant bands and rings
extern const RAMP RAMP_VIOLET;  // galaxy arms, nebula
extern const RAMP RAMP_ROSE;    // nebula glow
extern const RAMP RAMP_ICE;     // comets, bolts, Player 1's engine
extern const RAMP RAMP_PLAYER2; // Player 2's hull, magenta
extern const RAMP RAMP_PLAYER1; // Player 1's hull, azure
extern const RAMP RAMP_HOT;     // shell cores, flames of Player 2
extern const RAMP RAMP_GLOW;    // star light, galaxy core: warm white
extern const RAMP RAMP_TEAL;    // ice giants
extern const RAMP RAMP_FIRE;    // the explosion ramp
extern const RAMP RAMP_STAR;    // the star tones

// The palette index of shade t (0 darkest .. 1 brightest) of a ramp.
int ramp_color(const RAMP &ramp, double t);

// The ramp that holds index c, or null for the single named colours.
const RAMP *ramp_of(int c);

// Fills pal with the game's colours (components 0..63).
void make_game_palette(PALETTE pal);

// Perceived brightness 0..1 of a palette entry.
double color_brightness(const PALETTE pal, int c);

#endif
