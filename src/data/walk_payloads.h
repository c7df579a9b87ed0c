// Walks of the payloads that both datafile formats hold: pictures,
// run-length sprites, samples, MIDI, palettes and fonts, each checked the
// way the loader will read it. Private to the walker's files.
#ifndef KREL_WALK_PAYLOADS_H
#define KREL_WALK_PAYLOADS_H

#include "data/datafile_walk.h"
#include "data/walk_source.h"

int walk_picture(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int bits);
int walk_bitmap(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int);
int walk_rle_body(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int bits);
int walk_rle_sprite(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int);
int walk_sample(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int);
int walk_midi(WALK *w, SOURCE *s, ENTRY_FACTS *, int);
int walk_palette(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int);
int walk_old_palette(WALK *w, SOURCE *s, ENTRY_FACTS *facts, int colours);
int walk_fixed_font(WALK *w, SOURCE *s, int height, int characters);
int walk_proportional_font(WALK *w, SOURCE *s, int characters);
int walk_font(WALK *w, SOURCE *s, ENTRY_FACTS *, int);

#endif
