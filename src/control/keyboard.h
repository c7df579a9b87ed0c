// The players' keys on the keyboard, read as control bits.
#ifndef KREL_KEYBOARD_H
#define KREL_KEYBOARD_H

// The controls held on the keyboard through the given key sets; Space
// counts as CONTROL_RESPAWN for any set.
unsigned char keyboard_controls(unsigned char key_sets);

#endif
