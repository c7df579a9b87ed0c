/*
 * Swaps the file name that ends a path for "krel.dat" and keeps the directory.
 */
#include "data/resource_path.h"

#include <allegro.h>

std::string resource_path(const std::string &program_path)
{
    std::string path = program_path;
    const char *name = get_filename(path.c_str());
    // The pointer difference is the name's offset, 10 in "/opt/krel/krel".
    path.replace(static_cast<size_t>(name - path.c_str()), std::string::npos, "krel.dat");
    return path;
}
