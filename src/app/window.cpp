/*
 * Names the game's window, titles it by what the options run, and hands the desktop its icon
 * directly through Xlib.
 */
#include "app/window.h"

#include <allegro.h>
#include <xalleg.h>

#include <X11/Xatom.h>

#include "app/net_game.h"

const char WINDOW_CLASS[] = "krel";

void name_window()
{
    xwin_set_window_name(WINDOW_CLASS, WINDOW_CLASS);
}

const char *window_title(const GAME_OPTIONS &options)
{
    // A replay outranks watching, and watching outranks a network game.
    if (!options.replay_file.empty())
        return "krel - watching";
    if (!options.net_watch.empty())
        return "krel - watching a network game";
    return network_game_wanted(options) ? "krel - network game" : "krel";
}

static void set_icon()
{
    Window window = _xwin.wm_window ? _xwin.wm_window : _xwin.window;
    if (!_xwin.display || !window)
        return;
    XLOCK();
    Atom icon = XInternAtom(_xwin.display, "_NET_WM_ICON", False);
    // Format 32 means an array of C longs, even where long is 64 bits, and the length counts
    // elements, not bytes.
    XChangeProperty(_xwin.display, window, icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(window_icon), window_icon_length);
    XFlush(_xwin.display);
    XUNLOCK();
}

void dress_window(const GAME_OPTIONS &options)
{
    set_window_title(window_title(options));
    set_icon();
}
