/*
 * Encodes pictures and sound and muxes them into one file through libavcodec and libavformat.
 * open_video sets up the encoders and writes the header, write_video_picture and write_video_sound
 * feed frames in, and encode moves the resulting packets into the file. finish_video drains the
 * encoders and ends the file. All state lives in one VIDEO_FILE, whose running counts become the
 * timestamps. After a failed write the caller still holds the VIDEO_FILE and must hand it to
 * finish_video or abandon_video, either of which frees it.
 */
#include "video/video_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

// The encoders share the machine with the game and whatever else runs.
enum { ENCODER_THREADS = 4, SOUND_BITS_PER_SECOND = 128000, KEY_PICTURE_EVERY = 100 };

// Owns everything it points to; the streams belong to format and go with it. The pointers start
// null, so abandon_video can take the struct down from any half-opened state. audio stays null for
// a format without sound, and scaler and converted stay null when the encoder takes palette
// pictures.
struct VIDEO_FILE {
    std::string path;
    std::string temp_path;
    AVFormatContext *format = nullptr;
    AVCodecContext *video = nullptr;
    AVCodecContext *audio = nullptr;
    AVStream *video_stream = nullptr;
    AVStream *audio_stream = nullptr;
    AVFrame *indexed = nullptr;   // the game's picture, 8-bit with its palette
    AVFrame *converted = nullptr; // in the encoder's pixels, when they differ
    SwsContext *scaler = nullptr;
    AVPacket *packet = nullptr;
    int64_t pictures = 0;
    int64_t sound_frames = 0;
    int sound_frame_size = 0;
    std::vector<float> pending; // stereo not yet a whole sound frame
    bool opened = false;        // the file exists and must go if not finished
};

static std::string av_text(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof text);
    return text;
}

// "clips/a.webm" becomes "clips/.a.webm.part". Staying in the same folder matters because rename
// cannot move a file from one filesystem to another.
static std::string temp_name_for(const std::string &path)
{
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + base + ".part";
}

// The library's free functions accept null, so a partly filled struct needs no special case. The
// output file has to be closed by hand, before its context goes, because avformat_free_context
// does not close it.
static void free_video(VIDEO_FILE *v)
{
    avcodec_free_context(&v->video);
    avcodec_free_context(&v->audio);
    av_frame_free(&v->indexed);
    av_frame_free(&v->converted);
    sws_freeContext(v->scaler);
    av_packet_free(&v->packet);
    if (v->format) {
        if (v->format->pb)
            avio_closep(&v->format->pb);
        avformat_free_context(v->format);
    }
    delete v;
}

void abandon_video(VIDEO_FILE *video)
{
    // Copied out first, because free_video deletes the struct they live in.
    bool opened = video->opened;
    std::string temp = video->temp_path;
    free_video(video);
    if (opened)
        std::remove(temp.c_str());
}

static void set_option(AVDictionary **options, const char *name, const char *value)
{
    av_dict_set(options, name, value, 0);
}

// Tuned for the game's picture, mostly black with sharp small sprites,
// and for encoding faster than the game plays.
static void video_options(const char *encoder, AVCodecContext *c, AVDictionary **options)
{
    // For libvpx this sets the bit rate: 640 x 480 is 307200 pixels, times 20 is 6144000 bits a
    // second.
    int64_t pixels = int64_t(c->width) * c->height;
    if (std::strcmp(encoder, "libvpx") == 0) {
        c->bit_rate = pixels * 20;
        set_option(options, "deadline", "realtime");
        set_option(options, "cpu-used", "8");
        set_option(options, "crf", "8");
    } else if (std::strcmp(encoder, "libvpx-vp9") == 0) {
        // With a zero bit rate, libvpx-vp9 lets crf alone govern the quality.
        c->bit_rate = 0;
        set_option(options, "deadline", "realtime");
        set_option(options, "cpu-used", "8");
        set_option(options, "row-mt", "1");
        set_option(options, "crf", "24");
    } else if (std::strcmp(encoder, "libx264") == 0) {
        set_option(options, "preset", "veryfast");
        set_option(options, "crf", "16");
    }
}

static bool open_encoder(AVCodecContext *c, const AVCodec *codec, AVDictionary **options,
                         std::string *problem)
{
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed whether or
    // not the opening worked.
    int error = avcodec_open2(c, codec, options);
    av_dict_free(options);
    if (error < 0) {
        *problem = std::string("the ") + codec->name + " encoder refuses: " + av_text(error);
        return false;
    }
    return true;
}

// Call it after the encoder is opened: opening fills in the header data that the copied parameters
// carry. The time base set here is a request, which the muxer may change when it writes the
// header.
static AVStream *add_stream(VIDEO_FILE *v, AVCodecContext *c, std::string *problem)
{
    AVStream *stream = avformat_new_stream(v->format, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, c) < 0) {
        *problem = "not enough memory for the video";
        return nullptr;
    }
    stream->time_base = c->time_base;
    return stream;
}

// Opens the encoder, then makes the frames that pictures pass through. Some of the allocation
// failures return false without setting *problem; open_video then supplies the message.
static bool open_picture_encoder(VIDEO_FILE *v, const VIDEO_FORMAT *format, int w, int h,
                                 std::string *problem)
{
    const char *name = present_encoder(format->video);
    const AVCodec *codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
    if (!codec || !(v->video = avcodec_alloc_context3(codec))) {
        *problem = "no picture encoder";
        return false;
    }
    AVCodecContext *c = v->video;
    bool gif = codec->id == AV_CODEC_ID_GIF;
    c->width = w;
    c->height = h;
    // One tick is one picture, so a plain count of pictures serves as the timestamp.
    c->time_base = {1, VIDEO_FRAMES_PER_SECOND};
    c->framerate = {VIDEO_FRAMES_PER_SECOND, 1};
    c->pix_fmt = gif ? AV_PIX_FMT_PAL8 : AV_PIX_FMT_YUV420P;
    c->gop_size = KEY_PICTURE_EVERY;
    c->thread_count = ENCODER_THREADS;
    if (!gif) {
        // libswscale converts by BT.601 into the limited range; say so.
        c->colorspace = AVCOL_SPC_SMPTE170M;
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
        c->color_range = AVCOL_RANGE_MPEG;
    }
    // Such containers keep the codec headers once, in the file's own header, instead of in the
    // stream. The encoder must know this before it is opened.
    if (v->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    video_options(name, c, &options);
    if (!open_encoder(c, codec, &options, problem) ||
        !(v->video_stream = add_stream(v, c, problem)))
        return false;

    v->indexed = av_frame_alloc();
    if (!v->indexed)
        return false;
    v->indexed->format = AV_PIX_FMT_PAL8;
    v->indexed->width = w;
    v->indexed->height = h;
    // Format and size must be set before this call, which works out the planes from them.
    if (av_frame_get_buffer(v->indexed, 0) < 0)
        return false;
    // GIF's encoder takes the palette picture itself, so there is nothing to convert;
    // write_video_picture sees this by the null scaler.
    if (gif)
        return true;
    v->converted = av_frame_alloc();
    if (!v->converted)
        return false;
    v->converted->format = c->pix_fmt;
    v->converted->width = w;
    v->converted->height = h;
    if (av_frame_get_buffer(v->converted, 0) < 0)
        return false;
    v->converted->colorspace = c->colorspace;
    v->converted->color_range = c->color_range;
    // Input and output are the same size, so the picture is converted but not enlarged or shrunk.
    v->scaler = sws_getContext(w, h, AV_PIX_FMT_PAL8, w, h, c->pix_fmt, SWS_POINT, nullptr, nullptr,
                               nullptr);
    return v->scaler != nullptr;
}

// Of the sample formats the encoder takes, the first of those written here.
static AVSampleFormat sound_format_for(const AVCodec *codec)
{
    static const AVSampleFormat mine[] = {AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S16};
    // The outer loop runs over our own order, so our preference wins over the encoder's. The
    // encoder's list ends with AV_SAMPLE_FMT_NONE, and a null list matches nothing.
    for (AVSampleFormat wanted : mine)
        for (const AVSampleFormat *f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; f++)
            if (*f == wanted)
                return wanted;
    return AV_SAMPLE_FMT_NONE;
}

static bool open_sound_encoder(VIDEO_FILE *v, const VIDEO_FORMAT *format, std::string *problem)
{
    const char *name = present_encoder(format->audio);
    const AVCodec *codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
    if (!codec || !(v->audio = avcodec_alloc_context3(codec))) {
        *problem = "no sound encoder";
        return false;
    }
    AVCodecContext *c = v->audio;
    c->sample_fmt = sound_format_for(codec);
    if (c->sample_fmt == AV_SAMPLE_FMT_NONE) {
        *problem = std::string("the ") + name + " encoder takes no sound written here";
        return false;
    }
    c->sample_rate = VIDEO_SOUND_RATE;
    av_channel_layout_default(&c->ch_layout, 2);
    c->bit_rate = SOUND_BITS_PER_SECOND;
    // One tick is one stereo frame, matching the count kept in sound_frames.
    c->time_base = {1, VIDEO_SOUND_RATE};
    if (v->format->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *options = nullptr;
    if (!open_encoder(c, codec, &options, problem) ||
        !(v->audio_stream = add_stream(v, c, problem)))
        return false;
    // A frame size of 0 means the encoder takes any length; sound is then sent in pieces of a
    // fiftieth of a second.
    v->sound_frame_size = c->frame_size > 0 ? c->frame_size : VIDEO_SOUND_RATE / 50;
    return true;
}

// The encoders are opened before the file is created, so a refused size or a missing encoder
// leaves nothing on the disk. Each failure goes through abandon_video, which frees whatever exists
// by then.
VIDEO_FILE *open_video(const std::string &path, const VIDEO_FORMAT *format, int w, int h,
                       std::string *problem)
{
    // The encoders' own chatter is not for the player; errors still show.
    av_log_set_level(AV_LOG_ERROR);
    VIDEO_FILE *v = new VIDEO_FILE;
    v->path = path;
    v->temp_path = temp_name_for(path);
    v->packet = av_packet_alloc();
    avformat_alloc_output_context2(&v->format, nullptr, format->muxer, v->temp_path.c_str());
    if (!v->packet || !v->format) {
        *problem = "not enough memory for the video";
        abandon_video(v);
        return nullptr;
    }
    if (!open_picture_encoder(v, format, w, h, problem) ||
        (format->audio[0] && !open_sound_encoder(v, format, problem))) {
        if (problem->empty())
            *problem = "not enough memory for the video";
        abandon_video(v);
        return nullptr;
    }
    int error = avio_open(&v->format->pb, v->temp_path.c_str(), AVIO_FLAG_WRITE);
    if (error < 0) {
        *problem = "cannot be written: " + av_text(error);
        abandon_video(v);
        return nullptr;
    }
    // From here on abandon_video also removes the temporary file.
    v->opened = true;
    AVDictionary *options = nullptr;
    // Playable on the web before the whole file has come.
    if (std::strcmp(format->muxer, "mp4") == 0)
        set_option(&options, "movflags", "+faststart");
    // The header must be written before any packet, and after both streams have been added.
    error = avformat_write_header(v->format, &options);
    av_dict_free(&options);
    if (error < 0) {
        *problem = "cannot be written: " + av_text(error);
        abandon_video(v);
        return nullptr;
    }
    return v;
}

bool video_has_sound(const VIDEO_FILE *video)
{
    return video->audio != nullptr;
}

// Sends frame (null: the end) and writes every packet that comes out.
static bool encode(VIDEO_FILE *v, AVCodecContext *c, AVStream *stream, AVFrame *frame,
                   std::string *problem)
{
    int error = avcodec_send_frame(c, frame);
    while (error >= 0) {
        error = avcodec_receive_packet(c, v->packet);
        // Neither is a failure: EAGAIN means the encoder wants more input before it gives another
        // packet, and EOF that a flush is complete. One frame may therefore yield no packet now
        // and several later.
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF)
            return true;
        if (error < 0)
            break;
        // Every picture lasts one picture's time; without it the MP4 muxer
        // counts the last one as lasting nothing, and players drop it.
        if (c == v->video && v->packet->duration == 0)
            v->packet->duration = 1;
        // The muxer may have picked another time base than the encoder's: tick 5 of 1/100 second
        // becomes 50 in a stream that counts milliseconds. The duration is rescaled too, so it has
        // to be set before this.
        av_packet_rescale_ts(v->packet, c->time_base, stream->time_base);
        v->packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, so the same one serves the
        // next round.
        error = av_interleaved_write_frame(v->format, v->packet);
        // Output is buffered, so a failed write to the disk may show here and not in the muxer's
        // return value.
        if (error >= 0 && v->format->pb->error < 0)
            error = v->format->pb->error;
    }
    *problem = "cannot be written: " + av_text(error);
    return false;
}

bool write_video_picture(VIDEO_FILE *v, const unsigned char *const *rows,
                         const uint32_t palette[256], std::string *problem)
{
    AVFrame *indexed = v->indexed;
    // The encoder may still hold a reference to the last picture; this gives the frame a buffer of
    // its own before it is overwritten.
    if (av_frame_make_writable(indexed) < 0) {
        *problem = "not enough memory for the video";
        return false;
    }
    // Copied row by row because linesize may be wider than the picture.
    for (int y = 0; y < indexed->height; y++)
        std::memcpy(indexed->data[0] + y * indexed->linesize[0], rows[y], size_t(indexed->width));
    // A PAL8 frame keeps its palette in the second plane, as 256 entries of 32 bits with alpha on
    // top. The palette given has no alpha, so it is set to opaque: 0x00ff8000 becomes 0xffff8000.
    uint32_t *entries = reinterpret_cast<uint32_t *>(indexed->data[1]);
    for (int i = 0; i < 256; i++)
        entries[i] = 0xff000000u | palette[i];
    AVFrame *picture = indexed;
    if (v->scaler) {
        if (av_frame_make_writable(v->converted) < 0) {
            *problem = "not enough memory for the video";
            return false;
        }
        sws_scale(v->scaler, indexed->data, indexed->linesize, 0, indexed->height,
                  v->converted->data, v->converted->linesize);
        picture = v->converted;
    }
    picture->pts = v->pictures++;
    return encode(v, v->video, v->video_stream, picture, problem);
}

// Copies the samples into a fresh frame in the encoder's layout and sends it. frames must be a
// length the encoder accepts, which write_video_sound and end_sound see to.
static bool send_sound(VIDEO_FILE *v, const float *stereo, int frames, std::string *problem)
{
    AVCodecContext *c = v->audio;
    AVFrame *frame = av_frame_alloc();
    bool good = frame != nullptr;
    if (good) {
        frame->format = c->sample_fmt;
        frame->nb_samples = frames;
        frame->sample_rate = c->sample_rate;
        good = av_channel_layout_copy(&frame->ch_layout, &c->ch_layout) >= 0 &&
               av_frame_get_buffer(frame, 0) >= 0;
    }
    if (!good) {
        av_frame_free(&frame);
        *problem = "not enough memory for the video";
        return false;
    }
    // FLTP has one plane for each side; the other two formats have both sides in turn in plane 0.
    // For 16 bits, 0.5 becomes 16383, and values must lie within -1..1 or the cast overflows.
    for (int i = 0; i < frames; i++) {
        for (int side = 0; side < 2; side++) {
            float value = stereo[2 * i + side];
            if (c->sample_fmt == AV_SAMPLE_FMT_FLTP)
                reinterpret_cast<float *>(frame->data[side])[i] = value;
            else if (c->sample_fmt == AV_SAMPLE_FMT_FLT)
                reinterpret_cast<float *>(frame->data[0])[2 * i + side] = value;
            else
                reinterpret_cast<int16_t *>(frame->data[0])[2 * i + side] =
                    static_cast<int16_t>(value * 32767.0f);
        }
    }
    frame->pts = v->sound_frames;
    v->sound_frames += frames;
    good = encode(v, c, v->audio_stream, frame, problem);
    // The encoder keeps its own reference or copy, so this frame can go whether or not the sending
    // worked.
    av_frame_free(&frame);
    return good;
}

// Cuts sound of any length into the encoder's frame size and keeps the rest. With a size of 1024
// and 1000 frames pending, 1100 more make 2100: two whole frames go out and 52 wait. Without a
// sound encoder it does nothing and succeeds.
bool write_video_sound(VIDEO_FILE *v, const float *stereo, int frames, std::string *problem)
{
    if (!v->audio)
        return true;
    v->pending.insert(v->pending.end(), stereo, stereo + 2 * frames);
    // Counted in floats, two for each stereo frame, as used is.
    size_t whole = size_t(v->sound_frame_size) * 2;
    size_t used = 0;
    while (v->pending.size() - used >= whole) {
        if (!send_sound(v, v->pending.data() + used, v->sound_frame_size, problem))
            return false;
        used += whole;
    }
    v->pending.erase(v->pending.begin(), v->pending.begin() + long(used));
    return true;
}

// The sound's last part: short where the encoder takes a short last
// frame, filled out with silence where it does not.
static bool end_sound(VIDEO_FILE *v, std::string *problem)
{
    if (!v->audio)
        return true;
    if (!v->pending.empty()) {
        const AVCodec *codec = v->audio->codec;
        bool short_ok = codec->capabilities &
                        (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        int frames = int(v->pending.size() / 2);
        // With a frame size of 1024 and 52 frames left, 972 frames of silence are added.
        if (!short_ok) {
            v->pending.resize(size_t(v->sound_frame_size) * 2, 0.0f);
            frames = v->sound_frame_size;
        }
        if (!send_sound(v, v->pending.data(), frames, problem))
            return false;
    }
    // The flush is needed even with nothing pending, since the encoder may hold back packets of
    // its own.
    return encode(v, v->audio, v->audio_stream, nullptr, problem);
}

// The order matters: both encoders are drained, then the trailer is written, the file closed, and
// the finished file renamed. The first failure skips the later steps, so *problem keeps its
// message and the temporary file is removed.
bool finish_video(VIDEO_FILE *v, std::string *problem)
{
    bool good = encode(v, v->video, v->video_stream, nullptr, problem) && end_sound(v, problem);
    if (good) {
        int error = av_write_trailer(v->format);
        if (error >= 0 && v->format->pb->error < 0)
            error = v->format->pb->error;
        // Closing writes out the last buffered bytes and can itself fail, so it is checked before
        // the rename. It also sets pb to null, which keeps free_video from closing it again.
        if (error >= 0)
            error = avio_closep(&v->format->pb);
        if (error < 0) {
            *problem = "cannot be written: " + av_text(error);
            good = false;
        }
    }
    // rename replaces a file already at path, which stays untouched until this moment.
    if (good && std::rename(v->temp_path.c_str(), v->path.c_str()) != 0) {
        *problem = std::string("cannot be written: ") + std::strerror(errno);
        good = false;
    }
    // The temporary name is gone now, so abandon_video has nothing to remove and just frees.
    if (good)
        v->opened = false;
    abandon_video(v);
    return good;
}
