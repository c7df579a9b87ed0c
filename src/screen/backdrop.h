// The star field and decorations, painted once into the double buffer.
#ifndef KREL_BACKDROP_H
#define KREL_BACKDROP_H

int make_backdrop();

#endif
