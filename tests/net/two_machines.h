// What every network test needs first: root for its namespaces, and a
// second machine's X server beside the host's.
#ifndef KREL_NET_TWO_MACHINES_H
#define KREL_NET_TWO_MACHINES_H

#include <unistd.h>

#include "harness.h"

namespace e2e {

// How long a game may take to start playing, and to answer a key.
const int START_MS = 30000;
const int WAIT_MS = 10000;

class TwoMachineTest : public KrelTest {
  protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "namespaces need root";
        start_x();
        other = &add_machine();
    }

    OtherMachine *other = nullptr;
};

} // namespace e2e

#endif
