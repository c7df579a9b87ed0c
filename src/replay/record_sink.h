// Where a recording's chunks go as they are made: the file, if there is
// one, flushed at once, and memory, for whoever watches the game live.
#ifndef KREL_RECORD_SINK_H
#define KREL_RECORD_SINK_H

#include <string>
#include <vector>

// An empty path keeps the chunks in memory only. False, with the
// reason, when the file cannot be made.
bool open_record_sink(const std::string &path, std::string *problem);

// One whole chunk. A full disk loses the rest of the file, saying so
// once, but never the game nor what memory keeps.
void sink_chunk(unsigned char type, const std::vector<unsigned char> &payload);

// Whether the file took every chunk so far.
bool sink_file_good();

void close_record_sink();

#endif
