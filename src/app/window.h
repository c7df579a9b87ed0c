// The window as the desktop sees it: its class, which the desktop entry's
// StartupWMClass names, its title, and the game's icon.
#ifndef KREL_WINDOW_H
#define KREL_WINDOW_H

#include "app/options.h"

// The class of every window the game opens.
extern const char WINDOW_CLASS[];

// Before the library starts, which makes the window.
void name_window();
// Once it is open: the title for what runs, and the icon.
void dress_window(const GAME_OPTIONS &options);

// The title for what the options run.
const char *window_title(const GAME_OPTIONS &options);

// The icon as _NET_WM_ICON holds it: width, height, then the pixels as
// 0xAARRGGBB, row by row. The build draws it (tools/icon_pixels_main.cpp)
// with the same hand as the desktop's icons.
extern const unsigned long window_icon[];
extern const int window_icon_length;

#endif
