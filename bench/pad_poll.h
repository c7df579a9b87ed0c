// The cost of the library's poll_joystick, which the game calls once a
// frame, with whatever pads the driver found at start-up.
#ifndef KREL_BENCH_PAD_POLL_H
#define KREL_BENCH_PAD_POLL_H

#include "measure.h"

struct POLL_RESULT {
    int pads = 0;
    FRAME_TIMES times;
};

void run_pad_poll(double seconds, POLL_RESULT *result);

void print_pad_poll_header();
void print_pad_poll_row(const POLL_RESULT &result);

#endif
