/*
 * Simulates 64 particles flying from the centre and stores each step as a sprite. Each frame is
 * summed as intensities in one shared work bitmap, turned into palette colours and copied out, so
 * the bitmap must be cleared before the next frame.
 */
#include "screen/explosion_frames.h"

#include <cstdlib>

#include "screen/bitmaps.h"

RLE_SPRITE *explosion_frames[EXPLOSION_FRAME_COUNT];

namespace {

enum { PARTICLE_COUNT = 64, SPLAT_REACH = 6, MAX_INTENSITY = 63 };

struct PARTICLE {
    fixed x;
    fixed y;
    fixed vx;
    fixed vy;
};

// Rises to its peak at frame 16, then fades slowly.
int frame_brightness(int frame)
{
    if (frame <= 15)
        return frame;
    // Gives 16 at frame 16 and 4 at frame 63.
    return (80 - frame) >> 2;
}

void splat(BITMAP *work, int px, int py, int brightness)
{
    for (int dx = -SPLAT_REACH; dx <= SPLAT_REACH; dx++) {
        for (int dy = -SPLAT_REACH; dy <= SPLAT_REACH; dy++) {
            int column = px + dx;
            int row = py + dy;
            if (column < 1 || column >= work->w || row < 1 || row >= work->h)
                continue;
            // Halves with every three steps away: 16 stays 16 up to distance 2, is 8 from 3 and 1
            // at 12.
            int sum = work->line[row][column] + (brightness >> ((abs(dx) + abs(dy)) / 3));
            work->line[row][column] = sum > MAX_INTENSITY ? MAX_INTENSITY : sum;
        }
    }
}

void intensities_to_colours(BITMAP *work)
{
    for (int row = 0; row < work->h; row++) {
        for (int column = 0; column < work->w; column++) {
            int v = work->line[row][column];
            // Intensity 8 becomes colour 228 and 63 becomes 241; fainter ones become 0, which a
            // sprite leaves undrawn.
            work->line[row][column] = v <= 7 ? 0 : 226 + v / 4;
        }
    }
}

} // namespace

void make_explosion_frames()
{
    // Eight bits a pixel whatever the current depth: the pixels are
    // worked on as bytes.
    BITMAP *work = game_create_bitmap_ex(8, EXPLOSION_FRAME_SIZE, EXPLOSION_FRAME_SIZE);
    if (!work) {
        for (RLE_SPRITE *&frame : explosion_frames)
            frame = nullptr;
        return;
    }

    PARTICLE particles[PARTICLE_COUNT];
    for (PARTICLE &p : particles) {
        p.x = itofix(EXPLOSION_FRAME_SIZE / 2);
        p.y = itofix(EXPLOSION_FRAME_SIZE / 2);
        // At most half a pixel a frame in 16.16 fixed point, so after 63 moves a particle is
        // within 32 pixels of the centre on each axis.
        p.vx = (rand() & 65535) - 32767;
        p.vy = (rand() & 65535) - 32767;
    }

    for (int f = 0; f < EXPLOSION_FRAME_COUNT; f++) {
        clear_to_color(work, 0);
        int brightness = frame_brightness(f);
        for (PARTICLE &p : particles) {
            splat(work, p.x >> 16, p.y >> 16, brightness);
            p.x += p.vx;
            p.y += p.vy;
        }
        intensities_to_colours(work);
        explosion_frames[f] = game_get_rle_sprite(work);
    }

    destroy_bitmap(work);
}

void free_explosion_frames()
{
    for (RLE_SPRITE *&frame : explosion_frames) {
        if (frame)
            destroy_rle_sprite(frame);
        frame = nullptr;
    }
}
