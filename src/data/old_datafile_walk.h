// The format before chunks ("all."): a 16-bit count, then each object as
// a 16-bit type of that format's own numbering and its contents.
#ifndef KREL_OLD_DATAFILE_WALK_H
#define KREL_OLD_DATAFILE_WALK_H

#include "data/datafile_walk.h"
#include "data/walk_source.h"

int walk_old_entries(WALK *w, SOURCE *s, const WALK_RULES *rules);

#endif
