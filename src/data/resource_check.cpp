/*
 * Judges a file by what the game needs, through three rules that walk_datafile calls during its
 * walk. enough_entries sees the entry count, right_type an entry's type before its contents are
 * read, and usable_entry the facts gathered from those contents. The last two find the wanted type
 * by position, and a rule that returns nonzero ends the walk with its text in *reason.
 */
#include "data/resource_check.h"

#include <allegro.h>

#include "data/datafile_walk.h"
#include "data/resources.h"

// The type the game casts each position's dat to; 0 where it reads nothing.
static const int position_types[] = {
    DAT_SAMPLE,                                     // SND_EXPLOSION
    0,                                              // unused
    DAT_PALETTE,                                    // GAME_PAL
    DAT_BITMAP, DAT_BITMAP,                         // SHOT1_PIC, SHOT1_FADE_PIC
    DAT_SAMPLE,                                     // SND_FIRE1
    DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, // SHIP2_PIC ... SHOT2_FADE_PIC
    DAT_SAMPLE,                                     // SND_FIRE2
    DAT_RLE_SPRITE, DAT_RLE_SPRITE,                 // PAUSE_PIC, RESPAWN_PIC
    // DECOR_00 ... DECOR_11
    DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP,
    DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP, DAT_BITMAP,
    DAT_BITMAP, // SHIP1_PIC, SHIP1_THRUST_PIC
};
// A position added to the enum without a type in this table stops the build.
static_assert(sizeof position_types / sizeof position_types[0] == GAME_DATA_COUNT,
              "one type for every position the game reads");

int expected_type(int index)
{
    // A file may hold more entries than the game reads. Those get 0 here, and right_type then
    // accepts them whatever they are.
    if (index < 0 || index >= GAME_DATA_COUNT)
        return 0;
    return position_types[index];
}

static std::string entry_name(int index)
{
    return "entry " + std::to_string(index);
}

static int enough_entries(int entries, std::string *reason)
{
    if (entries >= GAME_DATA_COUNT)
        return 0;
    *reason = "file holds " + std::to_string(entries) + " entries, expected at least " +
              std::to_string(GAME_DATA_COUNT);
    return -1;
}

static int right_type(int index, int type, std::string *reason)
{
    int wanted = expected_type(index);
    if (!wanted || type == wanted)
        return 0;
    *reason =
        entry_name(index) + " is " + describe_type(type) + ", expected " + describe_type(wanted);
    return -1;
}

// Pictures go straight into the 8-bit buffer; a sample of frequency 0
// never moves on and would hold its voice for good.
static int usable_entry(int index, const ENTRY_FACTS *facts, std::string *reason)
{
    // right_type has already accepted this entry, so a nonzero wanted is also its real type, and
    // the facts tested below are the ones its walker filled in.
    int wanted = expected_type(index);
    // An old 4-bit picture passes, because its walker reports the 8 bits the loader unpacks it to.
    if ((wanted == DAT_BITMAP || wanted == DAT_RLE_SPRITE) && facts->bits != 8) {
        *reason = entry_name(index) + " is " + describe_type(facts->type) + " of colour depth " +
                  std::to_string(facts->bits) + ", expected 8";
        return -1;
    }
    // set_palette reads 256 colours of 0-63 from whatever the loader kept.
    if (wanted == DAT_PALETTE && facts->size < PAL_SIZE * 4) {
        *reason = entry_name(index) + " holds " + std::to_string(facts->size) +
                  " bytes for a palette, which needs " + std::to_string(PAL_SIZE * 4);
        return -1;
    }
    if (wanted == DAT_PALETTE && facts->top > 63) {
        *reason = entry_name(index) + " is a palette with a component of " +
                  std::to_string(facts->top) + ", above 63";
        return -1;
    }
    if (wanted == DAT_SAMPLE && (facts->freq == 0 || facts->length == 0)) {
        *reason = entry_name(index) + " is a sample of frequency " + std::to_string(facts->freq) +
                  " and length " + std::to_string(facts->length) + ", which plays nothing";
        return -1;
    }
    return 0;
}

// Filled by position, so the order must stay that of WALK_RULES: count, type, entry.
static const WALK_RULES krel_rules = {enough_entries, right_type, usable_entry};

int check_datafile(const char *path, std::string *reason)
{
    // The rules write to *reason without testing it, so this string stands in when the caller
    // passes null.
    std::string ignored;
    return walk_datafile(path, &krel_rules, reason ? reason : &ignored);
}
