// The screen-sized double buffer and its dirty rectangles: each frame
// only what changed is copied to the screen, or the whole buffer when
// that copies fewer pixels.
#ifndef KREL_DIRTY_H
#define KREL_DIRTY_H

#include <allegro.h>

struct DIRTY_RECT {
    int x;
    int y;
    BITMAP *background;
    DIRTY_RECT *next;
};

extern BITMAP *double_buffer;
extern DIRTY_RECT *prev_dirty;
extern DIRTY_RECT *cur_dirty;
extern int dirty_area;

int init_dirty(int w, int h);
int add_dirty_rect(int x, int y, int w, int h);
int restore_dirty();
int flush_dirty();
int show_whole_buffer();
void free_dirty();

#endif
