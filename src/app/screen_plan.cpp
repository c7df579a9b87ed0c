/*
 * Turns the screen options and the desktop's size into a mode request without touching the screen
 * itself. A refusal ends the planning early; otherwise the scale is settled first, because the
 * mode's size is computed from it.
 */
#include "app/screen_plan.h"

#include <allegro.h>

#include "screen/scale.h"

bool screen_plan_needs_desktop(const GAME_OPTIONS &options)
{
    // An asked scale needs the desktop too, since plan_screen caps it to what fits.
    return options.screen == SCREEN_FULLSCREEN || options.scale != SCALE_UNSET;
}

static std::string size_text(int w, int h)
{
    return std::to_string(w) + "x" + std::to_string(h);
}

SCREEN_PLAN plan_screen(const GAME_OPTIONS &options, int desktop_w, int desktop_h)
{
    SCREEN_PLAN plan;
    bool fullscreen = options.screen == SCREEN_FULLSCREEN;
    bool known = desktop_w > 0 && desktop_h > 0;
    // The picture would lie partly off the screen, and a screenshot of it
    // would read outside the screen.
    if (fullscreen && known && (desktop_w < GAME_W || desktop_h < GAME_H)) {
        plan.refusal = "krel: --fullscreen needs a desktop of at least " +
                       size_text(GAME_W, GAME_H) + ", and this one is " +
                       size_text(desktop_w, desktop_h) + "; try --window";
        return plan;
    }
    int fits = known ? largest_scale(desktop_w, desktop_h) : LARGEST_SCALE;
    int scale = options.scale;
    // With the desktop unknown, fits is only an upper limit, so automatic scaling takes 1 instead.
    if (scale == SCALE_AUTO || (fullscreen && scale == SCALE_UNSET))
        scale = known ? fits : 1;
    if (scale == SCALE_UNSET)
        scale = 1;
    // Asking for 3 where fits is 2 leaves a note and goes on with 2.
    if (scale > fits) {
        plan.note = "krel: --scale " + std::to_string(scale) + " does not fit the " +
                    size_text(desktop_w, desktop_h) + " desktop; scale " + std::to_string(fits) +
                    " instead";
        scale = fits;
    }
    plan.scale = scale;
    plan.card = GFX_AUTODETECT;
    plan.w = GAME_W * scale;
    plan.h = GAME_H * scale;
    if (options.screen == SCREEN_WINDOW) {
        plan.card = GFX_AUTODETECT_WINDOWED;
    } else if (fullscreen) {
        // The desktop's own mode, so that the monitor is not switched.
        plan.card = GFX_AUTODETECT_FULLSCREEN;
        // Otherwise the scaled picture's size stays as the mode to ask for.
        if (known) {
            plan.w = desktop_w;
            plan.h = desktop_h;
        }
    }
    return plan;
}
