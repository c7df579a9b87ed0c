// Entry 1 is not read by the game; it holds the credits, so that anyone
// opening the file learns where its contents come from.
#include "game_resources.h"

#include <cstdio>
#include <cstring>

#include "data/resources.h"
#include "decor_art.h"
#include "palette.h"
#include "ship_art.h"
#include "shot_art.h"
#include "sound_synth.h"
#include "text_art.h"

namespace {

// Makes the objects of the game's datafile and frees them again. make_game_resources puts each
// object at the position that its constant gives, and the small helpers wrap a picture or sound
// with its type and name. The vector's entries hold plain pointers to what they own, and
// free_resource picks the way to free one from its type, so type and way of allocation must agree.
const char credits[] = "krel " KREL_VERSION "\n"
                       "Every picture, sound and colour in this file was drawn, synthesized\n"
                       "and computed by the krel build itself (tools/ in the sources).\n";

const int CREDITS = 1;

// The entry takes over b. size stays 0 because the writer reads the dimensions from the bitmap
// itself.
DATAFILE_OBJECT bitmap_object(const char *name, BITMAP *b)
{
    return {DAT_BITMAP, name, b, 0};
}

// get_rle_sprite makes a compressed copy, so the bitmap is done with here and the entry owns just
// the sprite.
DATAFILE_OBJECT rle_object(const char *name, BITMAP *b)
{
    RLE_SPRITE *sprite = get_rle_sprite(b);
    destroy_bitmap(b);
    return {DAT_RLE_SPRITE, name, sprite, 0};
}

DATAFILE_OBJECT sample_object(const char *name, SAMPLE *s)
{
    return {DAT_SAMPLE, name, s, 0};
}

} // namespace

std::vector<DATAFILE_OBJECT> make_game_resources()
{
    // A position that is not filled below keeps a null object, which write_datafile refuses.
    std::vector<DATAFILE_OBJECT> o(GAME_DATA_COUNT);
    RGB *pal = new RGB[PAL_SIZE];
    make_game_palette(pal);

    o[SND_EXPLOSION] = sample_object("SND_EXPLOSION", make_explosion_sound());
    o[CREDITS] = {DAT_DATA, "CREDITS", credits, (long)std::strlen(credits)};
    o[GAME_PAL] = {DAT_PALETTE, "GAME_PAL", pal, 0};
    o[SHOT1_PIC] = bitmap_object("SHOT1_PIC", make_shot1_picture(false));
    o[SHOT1_FADE_PIC] = bitmap_object("SHOT1_FADE_PIC", make_shot1_picture(true));
    o[SND_FIRE1] = sample_object("SND_FIRE1", make_laser_sound());
    o[SHIP2_PIC] = bitmap_object("SHIP2_PIC", make_ship2_picture(false));
    o[SHIP2_THRUST_PIC] = bitmap_object("SHIP2_THRUST_PIC", make_ship2_picture(true));
    o[SHOT2_PIC] = bitmap_object("SHOT2_PIC", make_shot2_picture(false));
    o[SHOT2_FADE_PIC] = bitmap_object("SHOT2_FADE_PIC", make_shot2_picture(true));
    o[SND_FIRE2] = sample_object("SND_FIRE2", make_cannon_sound());
    o[PAUSE_PIC] = rle_object("PAUSE_PIC", make_pause_picture());
    o[RESPAWN_PIC] = rle_object("RESPAWN_PIC", make_respawn_picture());
    for (int n = 0; n < DECORATION_COUNT; n++) {
        // The buffer can be used again for each decoration because the entry keeps its name as a
        // std::string. Number 8 becomes DECOR_08_COMET.
        char name[64];
        std::snprintf(name, sizeof name, "DECOR_%02d_%s", n, decoration_name(n));
        o[DECOR_00 + n] = bitmap_object(name, make_decoration(n));
    }
    o[SHIP1_PIC] = bitmap_object("SHIP1_PIC", make_ship1_picture(false));
    o[SHIP1_THRUST_PIC] = bitmap_object("SHIP1_THRUST_PIC", make_ship1_picture(true));
    return o;
}

void free_resource(DATAFILE_OBJECT *o)
{
    if (!o->raw) {
        switch (o->type) {
        case DAT_BITMAP:
            destroy_bitmap((BITMAP *)o->object);
            break;
        case DAT_RLE_SPRITE:
            destroy_rle_sprite((RLE_SPRITE *)o->object);
            break;
        case DAT_SAMPLE:
            destroy_sample((SAMPLE *)o->object);
            break;
        case DAT_PALETTE:
            delete[](RGB *) o->object;
            break;
        }
    }
    // Clears the pointer in the entry, so nothing can reach the freed object through it.
    o->object = nullptr;
}

void free_game_resources(std::vector<DATAFILE_OBJECT> *objects)
{
    for (DATAFILE_OBJECT &o : *objects)
        free_resource(&o);
    objects->clear();
}
