// The resource file as files an artist opens and edits: every object out
// into a directory (pictures as 256-colour BMP, samples as WAV, the palette
// as JASC .pal and a picture of its colours, a manifest), and such files
// back in at their positions.
#ifndef KREL_TOOLS_ARTIST_FILES_H
#define KREL_TOOLS_ARTIST_FILES_H

#include <deque>
#include <string>
#include <vector>

#include "datafile_writer.h"

// The manifest that export_resources writes into its directory.
extern const char MANIFEST_NAME[];

// 0 when every object of the datafile at path is written into dir (which
// must exist); otherwise nonzero, with one line per problem in *problems.
int export_resources(const char *path, const std::string &dir, std::vector<std::string> *problems);

// Replaces the objects of make_game_resources at the positions of the
// files in dir (those its manifest names, and for the positions whose
// named file is not there those named NN-NAME.ext): 0 when every file
// could be read, otherwise nonzero with one
// line per file and problem in *problems. Lines for the user (a file left
// alone, a sound resampled) go to *notes. A replaced object is freed, its
// replacement is freed as that of free_game_resources; raw bytes of entry
// 1 live in *raw.
int import_resources(const std::string &dir, std::vector<DATAFILE_OBJECT> *objects,
                     std::deque<std::string> *raw, std::vector<std::string> *problems,
                     std::vector<std::string> *notes);

#endif
