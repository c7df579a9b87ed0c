// The cost of poll_pads, which the game calls once a frame, with whatever
// pads are connected; once a second the call also looks for the devices
// that are missing.
#ifndef KREL_BENCH_PAD_POLL_H
#define KREL_BENCH_PAD_POLL_H

#include "measure.h"

struct POLL_RESULT {
    int pads = 0;
    FRAME_TIMES times;
    // look_for_pads alone, which poll_pads does once a second.
    FRAME_TIMES looks;
};

void run_pad_poll(double seconds, POLL_RESULT *result);

void print_pad_poll_header();
void print_pad_poll_row(const POLL_RESULT &result);

#endif
