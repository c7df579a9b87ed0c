#include "headless.h"

#include <allegro.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/platform.h"
#include "data/resource_path.h"
#include "data/resources.h"
#include "objects/motion.h"
#include "objects/object.h"

bool start_headless(const char *program, const char *argv0)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return false;
    std::string path = resource_path(executable_path(argv0));
    game_data = load_datafile(path.c_str());
    if (!game_data || init_objects() != 0) {
        std::fprintf(stderr, "%s: cannot load %s\n", program, path.c_str());
        return false;
    }
    init_trig_tables();
    return true;
}
