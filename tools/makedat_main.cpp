// krel_makedat (installed as krel-makedat): makes krel.dat, checks it, and
// optionally the icons; and turns a resource file into files an artist
// edits, and such files back in.
//   krel_makedat OUTPUT.dat [--icons DIRECTORY]
//   krel_makedat --export DIRECTORY [FILE.dat]
//   krel_makedat --from DIRECTORY OUTPUT.dat
//   krel_makedat --help | --version
#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <sys/stat.h>

#include "artist_files.h"
#include "core/platform.h"
#include "data/resource_check.h"
#include "data/resource_path.h"
#include "data/resources.h"
#include "datafile_writer.h"
#include "game_resources.h"
#include "icon_art.h"
#include "palette.h"
#include "png_writer.h"

namespace {

// Reads the command line and then builds a datafile, exports one to editable files or builds one
// from such files. Both kinds of build go through build, which starts from the built-in objects,
// lets import_resources replace some of them, and hands the result to write_checked. That writes a
// temporary file, has verify_written load it again, and renames it only if it passes. Functions
// here return 0 on success, and main passes that on as the exit status.
const int ICON_SIZES[] = {48, 64, 128, 256};

// The name it was called by, as its messages begin.
const char *program_name = "krel_makedat";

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
        // The loaded array ends with a DAT_END entry, so this test comes first and keeps a short
        // file from being read past its end. Where expected_type gives 0, any type will do, as
        // long as there is data.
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

// Stops at the first icon that cannot be saved; those already written stay.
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
            std::fprintf(stderr, "%s: cannot write %s\n", program_name, path.c_str());
            return 1;
        }
    }
    return 0;
}

void print_usage(FILE *to)
{
    std::fprintf(to,
                 "Usage: %s OUTPUT.dat [--icons DIRECTORY]\n"
                 "       %s --export DIRECTORY [FILE.dat]\n"
                 "       %s --from DIRECTORY OUTPUT.dat\n",
                 program_name, program_name, program_name);
}

void print_help()
{
    print_usage(stdout);
    std::printf("Builds krel.dat, the resource file of krel, and turns such a file into\n"
                "pictures, sounds and a palette to edit, and those back into a file.\n\n"
                "  OUTPUT.dat            draw and synthesize the built-in file\n"
                "  --icons DIRECTORY     also draw the desktop icons as PNG into DIRECTORY\n"
                "  --export DIRECTORY    write every object of FILE.dat (or of the krel.dat\n"
                "                        beside this program) into DIRECTORY as files\n"
                "  --from DIRECTORY      build OUTPUT.dat from the files in DIRECTORY, the\n"
                "                        built-in object at every position without one\n"
                "  --help                show this help and exit\n"
                "  --version             show the version and exit\n");
}

void print_problems(const std::vector<std::string> &problems)
{
    for (const std::string &p : problems)
        std::fprintf(stderr, "%s: %s\n", program_name, p.c_str());
}

// The objects, written beside path and checked before they take its name,
// so that path is never left half-written.
int write_checked(const char *path, const std::vector<DATAFILE_OBJECT> &objects)
{
    // Lying in the same directory, the temporary file is on the same file system as path, which
    // rename needs.
    std::string part = std::string(path) + ".part";
    std::string reason;
    int failed = write_datafile(part.c_str(), objects, &reason);
    if (!failed)
        failed = verify_written(part.c_str(), &reason);
    // The rename comes last, so until the new file has passed its check an older one at path stays
    // as it was.
    if (!failed && std::rename(part.c_str(), path) != 0) {
        reason = std::string("cannot rename ") + part + ": " + std::strerror(errno);
        failed = 1;
    }
    if (failed) {
        std::fprintf(stderr, "%s: %s: %s\n", program_name, path, reason.c_str());
        std::remove(part.c_str());
    }
    return failed;
}

int build(const char *path, const char *icons, const char *from)
{
    // The built-in objects are made even for an import, since they fill the positions that the
    // directory has no file for.
    std::vector<DATAFILE_OBJECT> objects = make_game_resources();
    // Raw objects do not own their bytes, so the strings holding them must live until the objects
    // are written. A deque leaves its elements in place when it grows at the end, where a vector
    // may move them.
    std::deque<std::string> raw;
    std::vector<std::string> problems, notes;
    int failed = from ? import_resources(from, &objects, &raw, &problems, &notes) : 0;
    for (const std::string &n : notes)
        std::printf("%s: %s\n", program_name, n.c_str());
    print_problems(problems);
    if (!failed)
        failed = write_checked(path, objects);
    // The icons are drawn afresh by make_icon and need none of these objects, so they can be freed
    // first.
    free_game_resources(&objects);
    // Icons come after a good datafile only; if they fail, the exit status reports it but the
    // datafile stays.
    if (!failed && icons)
        failed = write_icons(icons);
    return failed;
}

int export_to(const char *dir, const std::string &file)
{
    struct stat st;
    // Only the last part of dir is created, so its parent must exist. A path that is already there
    // is left for export_resources to deal with.
    if (stat(dir, &st) != 0 && mkdir(dir, 0777) != 0) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", program_name, dir, std::strerror(errno));
        return 1;
    }
    std::vector<std::string> problems;
    int failed = export_resources(file.c_str(), dir, &problems);
    print_problems(problems);
    return failed;
}

} // namespace

int main(int argc, char **argv)
{
    // An empty argv[0] leaves the default name in place. get_filename returns a pointer into
    // argv[0], which lasts as long as the program.
    if (argc > 0 && argv[0][0])
        program_name = get_filename(argv[0]);
    std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && mode == "--help") {
        print_help();
        return 0;
    }
    if (argc == 2 && mode == "--version") {
        std::printf("%s %s\n", program_name, KREL_VERSION);
        return 0;
    }
    // A lone argument that begins with a dash is not taken as an output name, so --from without
    // its directory prints the usage instead of creating a file called --from.
    bool makes = (argc == 2 && mode[0] != '-') || (argc == 4 && std::string(argv[2]) == "--icons");
    bool exports = mode == "--export" && (argc == 3 || argc == 4);
    bool imports = mode == "--from" && argc == 4;
    if (!makes && !exports && !imports) {
        print_usage(stderr);
        std::fprintf(stderr, "Try '%s --help'.\n", program_name);
        return 2;
    }
    // Help, version and usage errors are dealt with above, so they work even where Allegro cannot
    // start.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "%s: cannot start Allegro\n", program_name);
        return 1;
    }
    // The datafile writer refuses bitmaps of any other depth.
    set_color_depth(8);

    // The order of these tests matters: "--export --icons X" also satisfies makes, and is treated
    // as an export to a directory named --icons.
    if (exports)
        return export_to(argv[2], argc == 4 ? argv[3] : resource_path(executable_path(argv[0])));
    if (imports)
        return build(argv[3], nullptr, argv[2]);
    return build(argv[1], argc == 4 ? argv[3] : nullptr, nullptr);
}
