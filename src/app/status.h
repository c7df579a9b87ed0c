// The players' names, kill counts and health bars, and the respawn prompt.
#ifndef KREL_STATUS_H
#define KREL_STATUS_H

void draw_status();

#endif
