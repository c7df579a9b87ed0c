// Where the resource file is looked for: beside the program itself.
#ifndef KREL_RESOURCE_PATH_H
#define KREL_RESOURCE_PATH_H

#include <string>

// The program's path with its file-name part replaced by "krel.dat"; a
// path without a directory gives "krel.dat" in the current directory.
std::string resource_path(const std::string &program_path);

#endif
