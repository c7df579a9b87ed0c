/*
 * Walks the entries of an old-format datafile in one pass over a single SOURCE. For each entry,
 * walk_old_entries looks its number up in old_kinds, puts the resulting type to the type rule,
 * runs the row's walker and then offers the collected facts to the entry rule. No chunk marks
 * where an entry ends, so a walker must consume exactly its object's bytes, or the next type is
 * read from the wrong place.
 */
#include "data/old_datafile_walk.h"

#include "data/walk_payloads.h"

// The format before chunks: a 16-bit count, then each object as a 16-bit
// type of that format's own numbering and its contents, sized by their
// own fields alone.
static int walk_old_block(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    uint32_t size;
    if (read_ml(w, s, &size))
        return -1;
    // The comparison is unsigned, so a size with its top bit set fails too; the message shows it
    // as negative.
    if (size > (uint32_t)MAX_ENTRY_BYTES)
        return refuse(w, s->where + " claims " + number_text((int32_t)size) + " bytes");
    return skip_bytes(w, s, size);
}

static int walk_old_font(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    return walk_fixed_font(w, s, 8, OLD_FONT_CHARACTERS);
}

static int walk_old_proportional_font(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    return walk_proportional_font(w, s, OLD_FONT_CHARACTERS);
}

// The old sprites carry a word the loader skips before their picture.
static int walk_old_sprite(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int bits)
{
    int ignored;
    if (read_mw(w, s, &ignored))
        return -1;
    return walk_picture(w, s, facts, bits);
}

static int walk_old_rle_sprite(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int)
{
    // No depth is read from the file here, unlike in walk_rle_sprite, so 8 is passed in.
    return walk_rle_body(w, s, facts, 8);
}

struct OLD_KIND {
    int old_type;
    int type; // what the loader makes of it
    int (*walk)(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int argument);
    // Bits per pixel for pictures and the number of colours for palettes; the other walkers ignore
    // it.
    int argument;
};

static const OLD_KIND old_kinds[] = {
    {1, DAT_FONT, walk_old_font, 0},
    {8, DAT_FONT, walk_old_font, 0},
    {9, DAT_FONT, walk_old_proportional_font, 0},
    {2, DAT_BITMAP, walk_picture, 4},
    {3, DAT_BITMAP, walk_picture, 8},
    {10, DAT_BITMAP, walk_picture, 8},
    {4, DAT_BITMAP, walk_old_sprite, 4},
    {5, DAT_BITMAP, walk_old_sprite, 8},
    {6, DAT_PALETTE, walk_old_palette, 16},
    {7, DAT_PALETTE, walk_old_palette, PAL_SIZE},
    {11, DAT_PALETTE, walk_old_palette, PAL_SIZE},
    {12, DAT_SAMPLE, walk_sample, 0},
    {13, DAT_MIDI, walk_midi, 0},
    {14, DAT_RLE_SPRITE, walk_old_rle_sprite, 0},
    {15, DAT_FLI, walk_old_block, 0},
    {16, DAT_C_SPRITE, walk_picture, 8},
    {17, DAT_XC_SPRITE, walk_picture, 8},
};

static const OLD_KIND *old_kind(int old_type)
{
    // Numbers outside the table are walked as a 32-bit size and that many bytes. It is static
    // because its address is returned.
    static const OLD_KIND data = {0, DAT_DATA, walk_old_block, 0};
    for (const OLD_KIND &k : old_kinds)
        if (k.old_type == old_type)
            return &k;
    return &data;
}

int walk_old_entries(WALK *w, SOURCE *s, const WALK_RULES *rules)
{
    int count;
    if (read_mw(w, s, &count))
        return -1;
    if (rules && rules->count && rules->count(count, w->reason))
        return -1;
    for (int c = 0; c < count; c++) {
        s->where = "entry " + number_text(c);
        int old_type;
        if (read_mw(w, s, &old_type))
            return -1;
        const OLD_KIND *kind = old_kind(old_type);
        // The rule gets the DAT_ type and not the old number, so one set of rules serves both
        // formats.
        if (rules && rules->type && rules->type(c, kind->type, w->reason))
            return -1;
        ENTRY_FACTS facts = {kind->type, 0, 0, 0, 0, 0};
        if (kind->walk(w, s, &facts, kind->argument))
            return -1;
        if (rules && rules->entry && rules->entry(c, &facts, w->reason))
            return -1;
    }
    return 0;
}
