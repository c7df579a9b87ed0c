// Which mode to ask the library for, and at what scale the picture is
// shown in it, from the options and the desktop's size.
#ifndef KREL_SCREEN_PLAN_H
#define KREL_SCREEN_PLAN_H

#include <string>

#include "app/options.h"

struct SCREEN_PLAN {
    int card = 0; // the library's GFX_ driver
    int w = 0;
    int h = 0;
    int scale = 1;
    std::string note;    // a line for standard error, or empty
    std::string refusal; // why no screen can be opened, or empty
};

// Whether the plan needs the desktop's size: without options it does
// not, and the game opens as it always did.
bool screen_plan_needs_desktop(const GAME_OPTIONS &options);

// desktop_w and desktop_h are 0 when the desktop's size is not known.
SCREEN_PLAN plan_screen(const GAME_OPTIONS &options, int desktop_w, int desktop_h);

#endif
