// libFuzzer target: bytes taken for a resource file go through the check,
// and whatever it passes through load_datafile, a little drawing and
// unload_datafile. Any crash, hang or sanitizer report is a hole in the check.
#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "shell/datafile_walk.h"
#include "shell/resource_check.h"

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
    int general = walk_datafile(input_path.c_str(), nullptr, &reason);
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
    use_objects(data);
    unload_datafile(data);
    return 0;
}
