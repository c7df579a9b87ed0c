// libFuzzer target: bytes taken for a resource file go through the check,
// and whatever it passes through load_datafile, a little drawing and
// unload_datafile. Any crash, hang or sanitizer report is a hole in the check.
#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "data/datafile_walk.h"
#include "data/resource_check.h"

static std::string input_path;
static BITMAP *canvas;

static void remove_input()
{
    unlink(input_path.c_str());
    rmdir(input_path.substr(0, input_path.rfind('/')).c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        abort();
    set_color_depth(8);
    canvas = create_bitmap(64, 64);
    char shm_dir[] = "/dev/shm/krel-fuzz-XXXXXX";
    char tmp_dir[] = "/tmp/krel-fuzz-XXXXXX";
    const char *dir = mkdtemp(shm_dir);
    if (!dir)
        dir = mkdtemp(tmp_dir);
    if (!dir || !canvas)
        abort();
    input_path = std::string(dir) + "/input.dat";
    std::atexit(remove_input);
    return 0;
}

// What the walk saw at the top level, to hold the loaded file against.
static std::vector<ENTRY_FACTS> walked;

static int record_entry(int, const ENTRY_FACTS *facts, std::string *)
{
    walked.push_back(*facts);
    return 0;
}

static const WALK_RULES recording = {nullptr, nullptr, record_entry};

// The loader must have read the same entries as the walk.
static void compare_with_walk(const DATAFILE *data)
{
    size_t count = 0;
    for (; data[count].type != DAT_END; count++) {
        if (count >= walked.size() || data[count].type != walked[count].type)
            abort();
        if (data[count].type == DAT_SAMPLE) {
            const SAMPLE *s = (const SAMPLE *)data[count].dat;
            if (s->freq != walked[count].freq || (long)s->len != walked[count].length)
                abort();
        }
        if (data[count].type == DAT_PALETTE && walked[count].size >= PAL_SIZE * 4) {
            const RGB *pal = (const RGB *)data[count].dat;
            int top = 0;
            for (int c = 0; c < PAL_SIZE; c++)
                top = std::max({top, (int)pal[c].r, (int)pal[c].g, (int)pal[c].b});
            if (top != walked[count].top)
                abort();
        }
    }
    if (count != walked.size())
        abort();
}

// Reads what was loaded the way the game does, clipped at every edge.
static void use_objects(const DATAFILE *data)
{
    for (int i = 0; data[i].type != DAT_END; i++) {
        const DATAFILE &d = data[i];
        if (d.type == DAT_FILE) {
            use_objects((const DATAFILE *)d.dat);
        } else if (d.type == DAT_RLE_SPRITE) {
            RLE_SPRITE *s = (RLE_SPRITE *)d.dat;
            if (s->color_depth == 8) {
                draw_rle_sprite(canvas, s, 3, 5);
                draw_rle_sprite(canvas, s, 60 - s->w, 62 - s->h);
            }
        } else if (d.type == DAT_BITMAP) {
            BITMAP *b = (BITMAP *)d.dat;
            if (bitmap_color_depth(b) == 8) {
                draw_sprite(canvas, b, 1 - b->w / 2, 2 - b->h / 2);
                rotate_sprite(canvas, b, 30, 30, itofix(i * 37));
            }
        } else if (d.type == DAT_FONT) {
            textout_ex(canvas, (FONT *)d.dat, "ABC krel", -3, 10, 7, 0);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    FILE *f = std::fopen(input_path.c_str(), "wb");
    if (!f || std::fwrite(bytes, 1, size, f) != size || std::fclose(f) != 0)
        abort();

    // Without the game's rules the walk passes more files, and each of
    // them must load too; the rules may only refuse more.
    std::string reason, krel_reason;
    walked.clear();
    int general = walk_datafile(input_path.c_str(), &recording, &reason);
    int krel = check_datafile(input_path.c_str(), &krel_reason);
    if ((general != 0) != !reason.empty() || (krel != 0) != !krel_reason.empty())
        abort();
    if (krel == 0 && general != 0)
        abort();
    if (reason.find('\n') != std::string::npos || krel_reason.find('\n') != std::string::npos)
        abort();
    if (general != 0)
        return 0;

    DATAFILE *data = load_datafile(input_path.c_str());
    if (!data)
        abort();
    compare_with_walk(data);
    use_objects(data);
    unload_datafile(data);
    return 0;
}
