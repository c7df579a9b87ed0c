// krel_makedat: makes krel.dat, checks it, and optionally the icons.
//   krel_makedat OUTPUT.dat [--icons DIRECTORY]
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "datafile_writer.h"
#include "game_resources.h"
#include "icon_art.h"
#include "palette.h"
#include "png_writer.h"
#include "shell/resource_check.h"
#include "shell/resources.h"

namespace {

const int ICON_SIZES[] = {48, 64, 128, 256};

// The file as the game will see it: it must pass the game's own check,
// and then Allegro's loader must give every position back with the type
// the game reads there.
int verify_written(const char *path, std::string *reason)
{
    if (check_datafile(path, reason) != 0)
        return 1;
    DATAFILE *loaded = load_datafile(path);
    if (!loaded) {
        *reason = "load_datafile cannot read it";
        return 1;
    }
    int failed = 0;
    for (int i = 0; i < GAME_DATA_COUNT && !failed; i++) {
        if (loaded[i].type == DAT_END) {
            *reason = "load_datafile finds only " + std::to_string(i) + " objects";
            failed = 1;
        } else if (!loaded[i].dat || (expected_type(i) && loaded[i].type != expected_type(i))) {
            *reason = "entry " + std::to_string(i) + " loads with the wrong type";
            failed = 1;
        }
    }
    unload_datafile(loaded);
    return failed;
}

int write_icons(const std::string &dir)
{
    PALETTE pal;
    make_game_palette(pal);
    for (int size : ICON_SIZES) {
        std::string path = dir + "/krel-" + std::to_string(size) + ".png";
        BITMAP *icon = make_icon(size);
        int failed = save_png(path.c_str(), icon, pal, true);
        destroy_bitmap(icon);
        if (failed) {
            std::fprintf(stderr, "krel_makedat: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--icons")) {
        std::fprintf(stderr, "usage: krel_makedat OUTPUT.dat [--icons DIRECTORY]\n");
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "krel_makedat: cannot start Allegro\n");
        return 1;
    }
    set_color_depth(8);

    const char *path = argv[1];
    std::vector<DATAFILE_OBJECT> objects = make_game_resources();
    std::string reason;
    int failed = write_datafile(path, objects, &reason);
    if (!failed)
        failed = verify_written(path, &reason);
    free_game_resources(&objects);
    if (failed) {
        std::fprintf(stderr, "krel_makedat: %s: %s\n", path, reason.c_str());
        std::remove(path);
        return 1;
    }
    if (argc == 4 && write_icons(argv[3]))
        return 1;
    return 0;
}
