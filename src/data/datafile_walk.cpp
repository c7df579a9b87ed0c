/*
 * Follows a datafile from its outer packfile header to its last entry and returns nonzero at the
 * first check that fails. walk_datafile picks the format by magic number; for the chunked one,
 * walk_entries reads each entry's type, walk_chunk frames its contents and unpacks them if need
 * be, and walk_payload hands them to the walker for that type. A nested datafile leads back into
 * walk_entries one level deeper. One WALK, with the unpacking budget and the reason text, is
 * shared by the whole walk, and reading moves a SOURCE forward, so fields must be taken in file
 * order.
 */
#include "data/datafile_walk.h"
#include <allegro.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "data/lzss_unpack.h"
#include "data/old_datafile_walk.h"
#include "data/walk_payloads.h"
#include "data/walk_source.h"

static int walk_entries(WALK *w, SOURCE *s, int depth, const WALK_RULES *rules);

static int walk_nested_file(WALK *w, SOURCE *s, ENTRY_FACTS *, int depth)
{
    // depth belongs to the datafile that holds this entry, 0 at the top, so the deepest one walked
    // has depth MAX_DEPTH. The limit bounds the recursion.
    if (depth >= MAX_DEPTH)
        return refuse(w,
                      s->where + " nests datafiles more than " + number_text(MAX_DEPTH) + " deep");
    // The caller's rules speak of top-level positions, so nested entries are walked without any.
    return walk_entries(w, s, depth + 1, nullptr);
}

static int walk_raw(WALK *w, SOURCE *s, ENTRY_FACTS *, int)
{
    return skip_bytes(w, s, s->left);
}

// The object types that load_datafile parses (the palette is ours: the
// loader keeps it raw); it keeps every other type as raw bytes.
struct PAYLOAD_WALKER {
    int type;
    int (*walk)(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int depth);
};

static const PAYLOAD_WALKER payload_walkers[] = {
    {DAT_FILE, walk_nested_file}, {DAT_FONT, walk_font},        {DAT_SAMPLE, walk_sample},
    {DAT_MIDI, walk_midi},        {DAT_BITMAP, walk_bitmap},    {DAT_RLE_SPRITE, walk_rle_sprite},
    {DAT_C_SPRITE, walk_bitmap},  {DAT_XC_SPRITE, walk_bitmap}, {DAT_PALETTE, walk_palette},
};

static int walk_payload(WALK *w, SOURCE *s, int type, int depth, ENTRY_FACTS *facts)
{
    for (const PAYLOAD_WALKER &p : payload_walkers)
        if (p.type == type)
            return p.walk(w, s, facts, depth);
    // Types without a row, such as DAT_PATCH or DAT_FLI, are skipped as raw bytes.
    return walk_raw(w, s, facts, depth);
}

// An entry's contents lie in a chunk of their own: two sizes, the packed
// one (which the loader ignores) and the unpacked one, negative when the
// contents are LZSS-packed, and then the contents.
static int walk_chunk(WALK *w, SOURCE *parent, int type, int depth, ENTRY_FACTS *facts)
{
    uint32_t packed_size, raw_size;
    if (read_ml(w, parent, &packed_size) || read_ml(w, parent, &raw_size))
        return -1;
    // The sign carries the packing: 0xFFFFFF9C reads as -100, which means packed contents that
    // unpack to 100 bytes.
    long size = (int32_t)raw_size;
    bool packed = size < 0;
    if (packed)
        size = -size;
    if (size > MAX_ENTRY_BYTES)
        return refuse(w, parent->where + " claims " + number_text(size) + " bytes");
    // The contents get a SOURCE of their own with size bytes left, which keeps a payload's reads
    // apart from the entry that follows.
    SOURCE contents = {parent->f, parent->memory, size, parent->where, parent->where, false};
    std::vector<unsigned char> unpacked;
    if (packed) {
        // Grown as it unpacks, so that a forged size costs nothing.
        if (take_budget(w, size))
            return -1;
        UNPACKER u;
        start_unpacker(&u);
        while ((long)unpacked.size() < size) {
            unsigned char byte;
            if (unpack_byte(w, parent, &u, &byte))
                return -1;
            unpacked.push_back(byte);
        }
        // Taken only after the loop, because push_back may move the bytes while the vector grows.
        contents.memory = unpacked.data();
        // Allegro's unpacker stopped inside a copy does not report the end.
        contents.open_end = u.copied;
    } else {
        if (size > parent->left)
            return refuse(w, parent->where + " runs past the end of " + parent->holder);
        // contents already holds the old memory pointer, so the parent can step past the chunk
        // here. When both read from the packfile, the reads through contents move it instead.
        parent->left -= size;
        if (parent->memory)
            parent->memory += size;
    }
    if (walk_payload(w, &contents, type, depth, facts))
        return -1;
    // A payload may end before its chunk does. Skipping the rest brings an unpacked chunk's
    // packfile to the next entry.
    return skip_bytes(w, &contents, contents.left);
}

// Properties come before their object: "prop", an ID, a size and a text.
static int read_type(WALK *w, SOURCE *s, int *type)
{
    // The loop ends at the first value that is not DAT_PROPERTY, which is the object's type.
    // Exactly MAX_PROPERTIES properties still pass; one more is refused.
    for (int properties = 0;; properties++) {
        uint32_t raw, id, size;
        if (read_ml(w, s, &raw))
            return -1;
        *type = (int32_t)raw;
        if (*type != DAT_PROPERTY)
            return 0;
        if (properties == MAX_PROPERTIES)
            return refuse(w, s->where + " has more than " + number_text(MAX_PROPERTIES) +
                                 " properties");
        if (read_ml(w, s, &id) || read_ml(w, s, &size))
            return -1;
        // size is unsigned, so a negative size in the file counts as a huge one and is refused
        // here.
        if (size > MAX_PROPERTY_BYTES)
            return refuse(w,
                          s->where + " has a property of " + number_text((int32_t)size) + " bytes");
        if (skip_bytes(w, s, size))
            return -1;
    }
}

static int walk_entries(WALK *w, SOURCE *s, int depth, const WALK_RULES *rules)
{
    uint32_t raw;
    if (read_ml(w, s, &raw))
        return -1;
    int count = (int32_t)raw;
    if (count < 0 || count > MAX_ENTRIES)
        return refuse(w,
                      (depth ? s->holder : "file") + " claims " + number_text(count) + " entries");
    // Rules are asked as early as they can be: the count before any entry, a type before its
    // contents, and the facts once the contents have been walked.
    if (rules && rules->count && rules->count(count, w->reason))
        return -1;
    for (int c = 0; c < count; c++) {
        // Names the entry for messages: "entry 3" at the top, and "entry 3/0" for the first entry
        // of a datafile nested in it.
        s->where = (depth ? s->holder + "/" : "entry ") + number_text(c);
        int type;
        if (read_type(w, s, &type))
            return -1;
        // The loader looks this type up among its free slots and calls
        // their empty load function.
        if (type == DAT_END)
            return refuse(w, s->where + " has the end marker (-1) as its type");
        if (rules && rules->type && rules->type(c, type, w->reason))
            return -1;
        // Facts that the payload's walker does not fill in stay 0 for the entry rule.
        ENTRY_FACTS facts = {type, 0, 0, 0, 0, 0};
        if (walk_chunk(w, s, type, depth, &facts))
            return -1;
        if (rules && rules->entry && rules->entry(c, &facts, w->reason))
            return -1;
    }
    return 0;
}

// A packed file's own LZSS stream starts with the same unset window bytes.
static int check_packed_start(WALK *w, const char *path)
{
    // F_READ shows the file's bytes without unpacking them, and a handle of its own leaves the
    // caller's reading position alone.
    PACKFILE *raw = pack_fopen(path, F_READ);
    if (!raw)
        return refuse(w, std::string("cannot open ") + path + ": " + std::strerror(*allegro_errno));
    SOURCE in = {raw, nullptr, LONG_MAX, "the header", "the file", false};
    uint32_t magic;
    int result = read_ml(w, &in, &magic);
    // Other magic numbers pass here, since only F_PACK_MAGIC announces a compressed stream.
    if (!result && magic == F_PACK_MAGIC) {
        UNPACKER u;
        start_unpacker(&u);
        unsigned char byte;
        // Once MAX_COPY bytes are out, the unset part of the window has been overwritten, so the
        // check can stop. A shorter stream ends at pack_feof.
        while (!result && u.produced < MAX_COPY && !pack_feof(raw))
            result = unpack_byte(w, &in, &u, &byte);
    }
    pack_fclose(raw);
    return result;
}

// The library reports a read that fails (a directory, a bad disk) as a
// wrong magic number; this tells the two apart. Empty when reads succeed.
static std::string read_error(const char *path)
{
    // On Linux a directory opens for reading without complaint, and the failure shows only in
    // fread.
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return std::strerror(errno);
    char magic[4];
    errno = 0;
    size_t got = std::fread(magic, 1, sizeof(magic), f);
    // A short read alone just means a small file; ferror tells a failed read from that.
    int error = got < sizeof(magic) && std::ferror(f) ? errno : 0;
    std::fclose(f);
    return error ? std::strerror(error) : "";
}

int walk_datafile(const char *path, const WALK_RULES *rules, std::string *reason)
{
    WALK w = {MAX_UNPACKED_BYTES, reason};
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f) {
        // Saved first, because the calls in read_error may change the error number.
        int open_error = *allegro_errno;
        std::string error = open_error == EDOM ? read_error(path) : "";
        if (!error.empty())
            return refuse(&w, std::string("cannot read ") + path + ": " + error);
        if (open_error == EDOM)
            return refuse(&w, "not a packfile: it starts with neither \"slh!\" nor \"slh.\"");
        return refuse(&w, std::string("cannot open ") + path + ": " + std::strerror(open_error));
    }
    // Allegro accepts names like "file.dat#object" and then opens a chunk inside the datafile.
    if (f->normal.flags & PACKFILE_FLAG_CHUNK) {
        pack_fclose(f);
        return refuse(&w, std::string(path) + " names an object inside a datafile, not a file");
    }
    SOURCE top = {f, nullptr, LONG_MAX, "the header", "the file", false};
    // Set only when its read succeeds, so each branch below tests result first.
    uint32_t magic;
    // Runs before the first read from top, since the magic number and all that follows come
    // through that outer stream.
    int result = check_packed_start(&w, path);
    if (!result)
        result = read_ml(&w, &top, &magic);
    // The loader stops after the last entry and never reads what follows.
    if (!result && (int32_t)magic == OLD_DAT_MAGIC)
        result = walk_old_entries(&w, &top, rules);
    else if (!result && (int32_t)magic == DAT_MAGIC)
        result = walk_entries(&w, &top, 0, rules);
    else if (!result)
        result = refuse(&w, "not a datafile: its packfile holds neither \"ALL.\" nor \"all.\"");
    pack_fclose(f);
    return result;
}

std::string describe_type(int type)
{
    static const struct {
        int type;
        const char *words;
    } names[] = {
        {DAT_FILE, "a nested datafile"},
        {DAT_DATA, "binary data"},
        {DAT_FONT, "a font"},
        {DAT_SAMPLE, "a sample"},
        {DAT_MIDI, "a MIDI tune"},
        {DAT_PATCH, "a MIDI patch"},
        {DAT_FLI, "an FLI animation"},
        {DAT_BITMAP, "a bitmap"},
        {DAT_RLE_SPRITE, "a run-length sprite"},
        {DAT_C_SPRITE, "a compiled sprite"},
        {DAT_XC_SPRITE, "a mode-X compiled sprite"},
        {DAT_PALETTE, "a palette"},
    };
    for (const auto &name : names)
        if (name.type == type)
            return name.words;
    // An unlisted type is read as four characters, high byte first: 0x41424344 gives 'ABCD'. One
    // unprintable byte turns the whole type into hexadecimal.
    std::string id;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Being unsigned, c stays within the range isprint accepts even for bytes above 127.
        unsigned char c = (unsigned)type >> shift & 0xFF;
        if (!std::isprint(c)) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", (unsigned)type);
            return std::string("an object of type ") + hex;
        }
        id += (char)c;
    }
    return "an object of type '" + id + "'";
}
