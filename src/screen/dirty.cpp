/*
 * Keeps moving pictures from leaving trails by saving what lies under each before it is drawn. A
 * frame calls restore_dirty to put back the last frame's backgrounds, add_dirty_rect before
 * drawing each thing, then flush_dirty to show the result. The rectangles added go on cur_dirty,
 * and the flush makes that list prev_dirty, which the next restore reads. Restoring after adding
 * would save old pictures as background.
 */
#include "screen/dirty.h"

#include <cstdio>
#include <cstdlib>

#include "screen/bitmaps.h"
#include "screen/scale.h"

BITMAP *double_buffer = nullptr;
DIRTY_RECT *prev_dirty = nullptr;
DIRTY_RECT *cur_dirty = nullptr;
int dirty_area = 0;

// Links a fresh node, still without a background, at the head of *list.
static DIRTY_RECT *new_dirty_node(DIRTY_RECT **list)
{
    DIRTY_RECT *node = static_cast<DIRTY_RECT *>(game_malloc(sizeof(DIRTY_RECT)));
    if (!node) {
        fprintf(stderr, "Not enough memory for dirty rectangle.\n");
        return nullptr;
    }
    // Null until the bitmap exists, so free_dirty_node can undo a half-made node.
    node->background = nullptr;
    node->next = *list;
    *list = node;
    return node;
}

static DIRTY_RECT *pop_dirty_node(DIRTY_RECT **list)
{
    DIRTY_RECT *node = *list;
    if (!node)
        return nullptr;
    *list = node->next;
    node->next = nullptr;
    return node;
}

static void free_dirty_node(DIRTY_RECT **list)
{
    DIRTY_RECT *node = pop_dirty_node(list);
    if (!node)
        return;
    if (node->background)
        destroy_bitmap(node->background);
    free(node);
}

static void copy_to_screen(const DIRTY_RECT *node)
{
    // The size comes from the saved bitmap, as the node itself holds only a position.
    show_game_rect(double_buffer, node->x, node->y, node->x, node->y, node->background->w,
                   node->background->h);
}

int init_dirty(int w, int h)
{
    double_buffer = game_create_bitmap(w, h);
    if (!double_buffer) {
        fprintf(stderr, "Not enough memory for double buffer.\n");
        return 1;
    }
    clear(double_buffer);
    prev_dirty = nullptr;
    cur_dirty = nullptr;
    dirty_area = 0;
    return 0;
}

int add_dirty_rect(int x, int y, int w, int h)
{
    DIRTY_RECT *node = new_dirty_node(&cur_dirty);
    if (!node)
        return 1;
    node->x = x;
    node->y = y;
    node->background = game_create_bitmap(w, h);
    if (!node->background) {
        fprintf(stderr, "Not enough memory for background bitmap on dirty rect.\n");
        // The node was just linked at the head, so popping the head removes this one and leaves
        // the earlier ones.
        free_dirty_node(&cur_dirty);
        return 1;
    }
    blit(double_buffer, node->background, x, y, 0, 0, w, h);
    dirty_area += w * h;
    return 0;
}

int restore_dirty()
{
    // Newest first, so that where one frame's rectangles overlap the
    // oldest saved background, from before all of that frame's drawing,
    // is the one left in the buffer.
    for (DIRTY_RECT *node = prev_dirty; node; node = node->next) {
        BITMAP *background = node->background;
        blit(background, double_buffer, 0, 0, node->x, node->y, background->w, background->h);
        dirty_area += background->w * background->h;
    }
    return 0;
}

int flush_dirty()
{
    int result = 0;
    // dirty_area sums restored and added rectangles, overlaps counted twice. With a buffer of 320
    // by 200, an area of 64000 still goes piece by piece and 64001 shows the whole.
    if (double_buffer->w * double_buffer->h < dirty_area) {
        result = show_whole_buffer();
        while (prev_dirty)
            free_dirty_node(&prev_dirty);
    } else {
        while (prev_dirty) {
            // Shows the old places from the finished buffer, which wipes what was there; these
            // backgrounds are then done with.
            copy_to_screen(prev_dirty);
            free_dirty_node(&prev_dirty);
        }
        for (DIRTY_RECT *node = cur_dirty; node; node = node->next)
            copy_to_screen(node);
    }
    prev_dirty = cur_dirty;
    cur_dirty = nullptr;
    dirty_area = 0;
    return result;
}

int show_whole_buffer()
{
    show_game_rect(double_buffer, 0, 0, 0, 0, double_buffer->w, double_buffer->h);
    return 0;
}

void free_dirty()
{
    if (double_buffer) {
        destroy_bitmap(double_buffer);
        double_buffer = nullptr;
    }
    while (prev_dirty)
        free_dirty_node(&prev_dirty);
    while (cur_dirty)
        free_dirty_node(&cur_dirty);
    dirty_area = 0;
    free_scaling();
}
