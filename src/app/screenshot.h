// Screenshots of the screen as krel0.bmp ... krel9999.bmp in the current
// directory.
#ifndef KREL_SCREENSHOT_H
#define KREL_SCREENSHOT_H

#include <string>

// The first free name, or an empty string when all are taken.
std::string screenshot_name();

// 0 when the file was written.
int save_screenshot();

#endif
