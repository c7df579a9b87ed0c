#include "app/screenshot.h"

#include <cstdio>

#include <allegro.h>
#include <sys/stat.h>

#include "data/resources.h"
#include "screen/bitmaps.h"
#include "screen/scale.h"

enum { SCREENSHOT_NAMES = 10000 };

std::string screenshot_name()
{
    for (int n = 0; n < SCREENSHOT_NAMES; n++) {
        std::string name = "krel" + std::to_string(n) + ".bmp";
        struct stat info;
        if (lstat(name.c_str(), &info) != 0)
            return name;
    }
    return "";
}

// Writes under a temporary name beside the final one, so that a failed
// write (no permission, full disk) leaves no broken krelN.bmp behind.
static int write_view(const std::string &name, BITMAP *view)
{
    std::string temp_name = "." + name + ".part";
    const RGB *palette = static_cast<const RGB *>(game_data[GAME_PAL].dat);
    if (save_bmp(temp_name.c_str(), view, palette) != 0 ||
        std::rename(temp_name.c_str(), name.c_str()) != 0) {
        std::remove(temp_name.c_str());
        return -1;
    }
    return 0;
}

int save_screenshot()
{
    std::string name = screenshot_name();
    if (name.empty())
        return -1;
    // The double buffer has already been restored for the next frame, so
    // only the screen still holds what the player sees.
    const PICTURE_PLACE &place = picture_place;
    BITMAP *view = place.scale == 1
                       ? game_create_sub_bitmap(screen, place.left, place.top, GAME_W, GAME_H)
                       : game_create_bitmap(GAME_W, GAME_H);
    if (!view)
        return -1;
    if (place.scale != 1)
        read_game_rect(view, 0, 0, GAME_W, GAME_H);
    int result = write_view(name, view);
    destroy_bitmap(view);
    return result;
}
