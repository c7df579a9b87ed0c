/*
 * Sends each chunk to memory and, if one is open, to the file; one static SINK holds the state, so
 * there is one recording at a time.
 */
#include "replay/record_sink.h"

#include <cstdio>

#include "replay/record_file.h"
#include "replay/recorder.h"

struct SINK {
    FILE *file = nullptr; // null: memory only
    bool failed = false;
    std::vector<unsigned char> written;
};

static SINK sink;

bool open_record_sink(const std::string &path, std::string *problem)
{
    close_record_sink();
    // Drops the last recording's bytes, which closing alone leaves readable.
    sink = SINK();
    if (path.empty())
        return true;
    sink.file = std::fopen(path.c_str(), "wb");
    if (!sink.file)
        *problem = "cannot write the recording " + path;
    return sink.file != nullptr;
}

void sink_chunk(unsigned char type, const std::vector<unsigned char> &payload)
{
    std::vector<unsigned char> bytes = chunk_bytes(type, payload);
    // Memory comes first, so a file error cannot cost it the chunk.
    sink.written.insert(sink.written.end(), bytes.begin(), bytes.end());
    if (!sink.file || sink.failed)
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), sink.file) == bytes.size() &&
        std::fflush(sink.file) == 0)
        return;
    // No later chunk is tried, so the file is never given chunks after a gap.
    sink.failed = true;
    std::fprintf(stderr, "krel: the recording could not be written; it stops here\n");
}

bool sink_file_good()
{
    return !sink.failed;
}

void close_record_sink()
{
    if (sink.file)
        std::fclose(sink.file);
    sink.file = nullptr;
}

const std::vector<unsigned char> &recording_bytes()
{
    return sink.written;
}
