/*
 * Brings up what a bench needs to step the world without a window, each stage tried once the one
 * before has worked, and fills a caller's table of numbers from --name N pairs.
 */
#include "headless.h"

#include <allegro.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/platform.h"
#include "data/resource_path.h"
#include "data/resources.h"
#include "objects/motion.h"
#include "objects/object.h"

bool start_headless(const char *program, const char *argv0)
{
    // SYSTEM_NONE keeps Allegro from looking for a window system, so no display is needed.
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

static const BENCH_NUMBER *find_number(const char *arg, const BENCH_NUMBER *numbers, int count)
{
    for (int i = 0; i < count; i++)
        if (std::strncmp(arg, "--", 2) == 0 && std::strcmp(arg + 2, numbers[i].name) == 0)
            return &numbers[i];
    return nullptr;
}

bool read_bench_numbers(int argc, char **argv, const BENCH_NUMBER *numbers, int count)
{
    // Values are stored as they are read, so after a false return the earlier ones have already
    // changed.
    for (int i = 1; i < argc; i++) {
        const BENCH_NUMBER *number = find_number(argv[i], numbers, count);
        if (!number || i + 1 == argc)
            return false;
        const char *text = argv[++i];
        char *end = nullptr;
        errno = 0;
        unsigned long value = std::strtoul(text, &end, 10);
        // strtoul alone would accept leading spaces and a sign, so the first character must be a
        // digit; *end refuses 10x, and errno a value too large for unsigned long.
        if (*text < '0' || *text > '9' || *end || errno || value < number->least ||
            value > number->most)
            return false;
        *number->value = uint32_t(value);
    }
    return true;
}
