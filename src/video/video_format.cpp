/*
 * Chooses container and encoders by the ending of the file name. A format is handed out only if
 * libavcodec has an encoder for its pictures and, where it has sound, one for that too.
 */
#include "video/video_format.h"

#include <strings.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

static const VIDEO_FORMAT formats[] = {
    {".webm",
     "webm",
     {"libvpx", "libvpx-vp9"},
     {"libopus", "libvorbis"},
     "VP8 or VP9",
     "Opus or Vorbis"},
    {".mp4", "mp4", {"libx264", nullptr}, {"aac", nullptr}, "H.264", "AAC"},
    {".gif", "gif", {"gif", nullptr}, {nullptr, nullptr}, "GIF", ""},
};

// The first present name wins, so the table's order is the preference; null names are skipped.
const char *present_encoder(const char *const names[2])
{
    for (int i = 0; i < 2; i++)
        if (names[i] && avcodec_find_encoder_by_name(names[i]))
            return names[i];
    return nullptr;
}

static bool ends_with(const std::string &path, const char *ending)
{
    size_t n = std::char_traits<char>::length(ending);
    // The path must be longer than the ending: "A.MP4" matches ".mp4", but a bare ".mp4" does not.
    return path.size() > n && strcasecmp(path.c_str() + path.size() - n, ending) == 0;
}

const VIDEO_FORMAT *video_format_for(const std::string &path, std::string *problem)
{
    for (const VIDEO_FORMAT &format : formats) {
        if (!ends_with(path, format.ending))
            continue;
        if (!present_encoder(format.video)) {
            *problem = std::string("--video cannot write ") + format.ending +
                       ": this system's libavcodec has no " + format.video_names + " encoder";
            return nullptr;
        }
        // GIF's first audio name is null, so it needs no sound encoder.
        if (format.audio[0] && !present_encoder(format.audio)) {
            *problem = std::string("--video cannot write ") + format.ending +
                       ": this system's libavcodec has no " + format.audio_names + " encoder";
            return nullptr;
        }
        return &format;
    }
    *problem = "--video wants a file name ending in .webm, .mp4 or .gif, not '" + path + "'";
    return nullptr;
}
