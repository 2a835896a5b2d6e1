/*
 * Turns a movie source into an encoded file. BuildMovie parses the text into a Movie, renders its
 * sound lines to samples and hands EncodeMovie a painter that calls DrawFrame, so the encoder
 * knows nothing of shapes. DrawFrame works out a picture from the Movie and the frame index alone,
 * with no state carried between frames. EncodeMovie sets up container, encoders and buffers before
 * it opens the file, then alternates pictures with the sound that plays during them; one Encoder
 * object owns the FFmpeg objects and frees them on every return.
 */
#include "moviewriter/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "modelwriter/source_lines.h"
#include "soundwriter/sound_writer.h"

namespace moviewriter {

namespace {

// Must match the rate in the "pcm 44100 16 2" line that ParseMovie writes, as the samples are
// encoded without resampling.
constexpr int32_t kSoundRate = 44100;
constexpr int32_t kMaxSide = 4096;

bool ParseColour(std::istringstream& in, uint32_t& colour) {
    std::string word;
    if (!(in >> word)) return false;
    try {
        size_t used = 0;
        // Base 0 takes the base from the prefix, so 0xFF and 255 are the same colour. A word with
        // trailing characters, such as 12x, is refused, and the exceptions of stoul for
        // non-numbers and huge values end up as false.
        const unsigned long value = std::stoul(word, &used, 0);
        if (used != word.size() || value > 0xFFFFFF) return false;
        colour = static_cast<uint32_t>(value);
        return true;
    } catch (...) {
        return false;
    }
}

// Mixes the three colour bytes separately and leaves the top byte 0. `t` has to stay within 0..1,
// or a channel could leave 0..255 and spill into its neighbour. Halfway from 0x00 to 0xFF is
// 127.5, which rounds to 0x80.
uint32_t Blend(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        out |= static_cast<uint32_t>(std::lround(ca + (cb - ca) * t)) << shift;
    }
    return out;
}

// Everything the encoder holds, freed together.
struct Encoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* samples = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;

    // EncodeMovie can return with only some members set; the FFmpeg free functions used here
    // accept null. The file has to be closed before the format context goes, because the context
    // holds the only pointer to it.
    ~Encoder() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
        av_frame_free(&picture);
        av_frame_free(&samples);
        av_packet_free(&packet);
        sws_freeContext(scaler);
    }

    // Sends a frame (null: the end) and writes every packet that comes out.
    bool Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        // One frame may yield no packet or several, since encoders buffer. The loop drains them
        // until the encoder asks for more input (EAGAIN) or, after the null frame, reports its end
        // (EOF).
        if (avcodec_send_frame(codec, frame) < 0) return false;
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
            if (got < 0) return false;
            // Encoder timestamps count frames or samples, while the muxer may have picked its own
            // stream time base when the header was written. With a stream base of 1/1000, picture
            // 3 at 25 fps becomes 120.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The call takes over the packet's data and leaves it blank, so the same packet can
            // serve the next round.
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

// Gives null when the encoder is absent from this FFmpeg build, cannot be allocated or refuses its
// settings; in the last case avcodec_free_context also resets `context`. `setup` has to run before
// avcodec_open2, which reads the fields it fills.
AVCodecContext* OpenEncoder(const char* name, const std::function<void(AVCodecContext*)>& setup, bool globalHeader) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return nullptr;
    // A single thread and the bit-exact flag keep the output from depending on the machine's core
    // count or the library's version text.
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_BITEXACT;
    // Some containers store the codec headers once, up front, instead of in the packets; the
    // encoder has to know this before it is opened.
    if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    setup(context);
    if (avcodec_open2(context, codec, nullptr) < 0) avcodec_free_context(&context);
    return context;
}

} // namespace

// Rounds to the nearest frame but gives at least one: 2.5 seconds at 15 fps are 37.5, so 38
// frames, and 0.03 seconds still give 1.
int32_t Movie::FrameCount() const { return std::max(1, static_cast<int32_t>(std::lround(seconds * static_cast<float>(fps)))); }

bool ParseMovie(std::string_view source, Movie& movie, std::string& error) {
    movie = Movie{};
    std::string sound;
    const bool ok = modelwriter::ParseSourceLines(
        source,
        [&](const std::string& keyword, std::istringstream& in, std::string& reason) {
            if (keyword == "movie") {
                // Writing the length test as a negated comparison refuses NaN as well. The sides
                // must be even because the VP8 pictures are 4:2:0, with colour planes of half the
                // width and height; the rule is applied whatever the codec.
                if (!(in >> movie.width >> movie.height >> movie.fps >> movie.seconds) || movie.width < 16 ||
                    movie.height < 16 || movie.width > kMaxSide || movie.height > kMaxSide || movie.width % 2 ||
                    movie.height % 2 || movie.fps < 1 || movie.fps > 60 || !(movie.seconds > 0.0f) ||
                    movie.seconds > 600.0f) {
                    reason = "movie takes an even width and height (16..4096), frames per second (1..60) and seconds";
                    return false;
                }
                return true;
            }
            if (keyword == "codec") {
                std::string name;
                in >> name;
                if (name == "ffv1") {
                    movie.codec = Codec::kFfv1;
                    return true;
                }
                if (name == "vp8" && in >> movie.kbps && movie.kbps >= 50 && movie.kbps <= 20000) {
                    movie.codec = Codec::kVp8;
                    return true;
                }
                reason = "codec is \"vp8 KBPS\" or \"ffv1\"";
                return false;
            }
            if (keyword == "gradient") {
                if (ParseColour(in, movie.top) && ParseColour(in, movie.bottom)) return true;
                reason = "gradient takes two colours";
                return false;
            }
            if (keyword == "fade") {
                // Neither length has a lower bound here; DrawFrame ignores a fade that is zero or
                // negative.
                if (modelwriter::ParseFloats(in, &movie.fadeIn, 1) && modelwriter::ParseFloats(in, &movie.fadeOut, 1))
                    return true;
                reason = "fade takes two lengths";
                return false;
            }
            if (keyword == "disc" || keyword == "box") {
                Shape shape;
                shape.kind = keyword == "disc" ? Shape::Kind::kDisc : Shape::Kind::kBox;
                float v[8];
                if (!modelwriter::ParseFloats(in, v, 8) || !ParseColour(in, shape.colour)) {
                    reason = keyword + " takes START LENGTH X0 Y0 X1 Y1 and two sizes, then a colour";
                    return false;
                }
                shape.start = v[0];
                shape.length = v[1];
                shape.x0 = v[2];
                shape.y0 = v[3];
                shape.x1 = v[4];
                shape.y1 = v[5];
                shape.a0 = v[6];
                shape.a1 = v[7];
                // Source order is painting order: a later shape covers an earlier one where they
                // overlap.
                movie.shapes.push_back(shape);
                return true;
            }
            if (keyword == "bar") {
                // A bar keeps zero start and length, as DrawFrame shows it in every frame without
                // looking at the time.
                Shape shape;
                shape.kind = Shape::Kind::kBar;
                float v[4];
                if (!modelwriter::ParseFloats(in, v, 4) || !ParseColour(in, shape.colour)) {
                    reason = "bar takes X Y W H and a colour";
                    return false;
                }
                shape.x0 = v[0];
                shape.y0 = v[1];
                shape.a0 = v[2];
                shape.a1 = v[3];
                movie.shapes.push_back(shape);
                return true;
            }
            if (keyword == "tone" || keyword == "noise" || keyword == "voice") {
                std::string rest;
                std::getline(in, rest);
                // `rest` still begins with the blank after the keyword, so this rebuilds the
                // statement without its comment. Its values are checked only when BuildMovie
                // passes the text to the sound parser.
                sound += keyword + rest + "\n";
                return true;
            }
            reason = "unknown statement \"" + keyword + "\"";
            return false;
        },
        error);
    if (!ok) return false;
    // The heading is put together after the last line, because a "movie" statement may follow the
    // sound lines and the length has to be the final one. Without sound lines `movie.sound` stays
    // empty, which marks a silent movie.
    if (!sound.empty()) {
        std::ostringstream length;
        length << movie.seconds;
        movie.sound = "sound movie\npcm 44100 16 2\nlength " + length.str() + "\n" + sound;
    }
    return true;
}

// Paints back to front: gradient, shapes in order, then the fade over the finished picture. The
// alpha byte comes last, since Blend clears it.
void DrawFrame(const Movie& movie, int32_t index, std::vector<uint32_t>& pixels) {
    const int32_t w = movie.width;
    const int32_t h = movie.height;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int32_t y = 0; y < h; ++y) {
        // Dividing by h - 1 makes the first row exactly `top` and the last exactly `bottom`; a
        // picture of one row would divide by zero, hence the test.
        const uint32_t c = Blend(movie.top, movie.bottom, h > 1 ? static_cast<float>(y) / static_cast<float>(h - 1) : 0.0f);
        std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * w, w, c);
    }
    const float t = static_cast<float>(index) / static_cast<float>(movie.fps);
    const int32_t frames = movie.FrameCount();
    // Visits the pixels of a bounding box clipped to the picture and asks `inside` about each
    // pixel's centre. The box is widened to whole pixels, so a rectangle from x 10.2 to 12.5
    // colours columns 10, 11 and 12.
    auto fill = [&](float left, float top, float right, float bottom, uint32_t colour, auto&& inside) {
        const int32_t x0 = std::clamp(static_cast<int32_t>(std::floor(left)), 0, w);
        const int32_t x1 = std::clamp(static_cast<int32_t>(std::ceil(right)), 0, w);
        const int32_t y0 = std::clamp(static_cast<int32_t>(std::floor(top)), 0, h);
        const int32_t y1 = std::clamp(static_cast<int32_t>(std::ceil(bottom)), 0, h);
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x)
                if (inside(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f))
                    pixels[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = colour;
    };
    for (const Shape& s : movie.shapes) {
        if (s.kind == Shape::Kind::kBar) {
            // Counting from index + 1 gives the first frame one step and the last the full width:
            // a bar 100 wide over 4 frames shows 25, 50, 75 and 100.
            const float share = static_cast<float>(index + 1) / static_cast<float>(frames);
            fill(s.x0, s.y0, s.x0 + s.a0 * share, s.y0 + s.a1, s.colour, [](float, float) { return true; });
            continue;
        }
        // The end is exclusive, so a shape starting when another ends does not share a frame with
        // it. At 10 fps, start 1 and length 0.5 cover frames 10 to 14, with `k` going from 0 to
        // about 0.8; the end position itself is not drawn.
        if (t < s.start || t >= s.start + s.length) continue;
        const float k = s.length > 0.0f ? (t - s.start) / s.length : 0.0f;
        // This point is the centre of a disc but the top left corner of a box.
        const float x = s.x0 + (s.x1 - s.x0) * k;
        const float y = s.y0 + (s.y1 - s.y0) * k;
        if (s.kind == Shape::Kind::kDisc) {
            const float r = s.a0 + (s.a1 - s.a0) * k;
            fill(x - r, y - r, x + r, y + r, s.colour,
                 [x, y, r](float px, float py) { return (px - x) * (px - x) + (py - y) * (py - y) <= r * r; });
        } else {
            fill(x, y, x + s.a0, y + s.a1, s.colour, [](float, float) { return true; });
        }
    }
    float light = 1.0f;
    if (movie.fadeIn > 0.0f && t < movie.fadeIn) light = t / movie.fadeIn;
    // Time left is measured to the last frame, which a fade-out therefore makes fully black. With
    // 30 frames at 10 fps and a fade-out of 0.5, frame 27 has 0.2 seconds left and a light of 0.4.
    // Where both fades overlap, the darker one counts.
    const float left = static_cast<float>(frames - 1 - index) / static_cast<float>(movie.fps);
    if (movie.fadeOut > 0.0f && left < movie.fadeOut) light = std::min(light, left / movie.fadeOut);
    if (light < 1.0f)
        for (uint32_t& p : pixels) p = Blend(0, p, std::max(light, 0.0f));
    for (uint32_t& p : pixels) p |= 0xFF000000u;
}

bool EncodeMovie(const std::filesystem::path& path, int32_t width, int32_t height, int32_t fps, int32_t frames,
                 Codec codec, int32_t kbps, const FramePainter& draw, const std::vector<int16_t>& sound,
                 std::string& error) {
    // The log level belongs to the whole process and is not put back afterwards.
    av_log_set_level(AV_LOG_ERROR);
    Encoder e;
    const bool vp8 = codec == Codec::kVp8;
    // The container is chosen by name, so the extension of `path` has no say in it.
    if (avformat_alloc_output_context2(&e.format, nullptr, vp8 ? "webm" : "matroska", nullptr) < 0 || !e.format) {
        error = "no container writer";
        return false;
    }
    e.format->flags |= AVFMT_FLAG_BITEXACT;
    const bool global = (e.format->oformat->flags & AVFMT_GLOBALHEADER) != 0;
    // 0RGB32 is a native 32-bit word whose top byte is ignored, which lets the painted pixels be
    // copied into FFV1 frames unchanged.
    const AVPixelFormat pixels = vp8 ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_0RGB32;
    e.video = OpenEncoder(
        vp8 ? "libvpx" : "ffv1",
        [&](AVCodecContext* c) {
            c->width = width;
            c->height = height;
            c->time_base = AVRational{1, fps};
            c->framerate = AVRational{fps, 1};
            c->pix_fmt = pixels;
            // At most one second of pictures lies between key frames, which bounds the work of a
            // seek.
            c->gop_size = fps;
            if (vp8) {
                c->bit_rate = static_cast<int64_t>(kbps) * 1000;
                // Real-time speed, but a fixed one: a positive speed lets the
                // encoder pick its effort from how long frames take, so a
                // busy machine would write other bytes.
                av_opt_set(c->priv_data, "deadline", "realtime", 0);
                av_opt_set_int(c->priv_data, "cpu-used", -8, 0);
            }
        },
        global);
    if (!e.video) {
        error = vp8 ? "no VP8 encoder (libvpx)" : "no FFV1 encoder";
        return false;
    }
    e.videoStream = avformat_new_stream(e.format, nullptr);
    if (!e.videoStream || avcodec_parameters_from_context(e.videoStream->codecpar, e.video) < 0) {
        error = "cannot add the video stream";
        return false;
    }
    e.videoStream->time_base = e.video->time_base;
    e.videoStream->avg_frame_rate = AVRational{fps, 1};
    // Without sound `e.audio` stays null, and the later steps test it to leave the sound out.
    if (!sound.empty()) {
        e.audio = OpenEncoder(
            vp8 ? "libvorbis" : "pcm_s16le",
            [&](AVCodecContext* c) {
                c->sample_rate = kSoundRate;
                c->ch_layout = AVChannelLayout(AV_CHANNEL_LAYOUT_STEREO);
                // The Vorbis encoder wants a separate float plane for each channel, the PCM one
                // interleaved 16-bit samples; `sendSound` fills its buffers to match.
                c->sample_fmt = vp8 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
                c->bit_rate = 64000;
                c->time_base = AVRational{1, kSoundRate};
            },
            global);
        if (!e.audio) {
            error = "no sound encoder";
            return false;
        }
        e.audioStream = avformat_new_stream(e.format, nullptr);
        if (!e.audioStream || avcodec_parameters_from_context(e.audioStream->codecpar, e.audio) < 0) {
            error = "cannot add the sound stream";
            return false;
        }
        e.audioStream->time_base = e.audio->time_base;
    }
    e.picture = av_frame_alloc();
    e.samples = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (!e.picture || !e.samples || !e.packet) {
        error = "out of memory";
        return false;
    }
    // Format and size must be set first, since av_frame_get_buffer works out the allocation from
    // them.
    e.picture->format = pixels;
    e.picture->width = width;
    e.picture->height = height;
    if (av_frame_get_buffer(e.picture, 0) < 0) {
        error = "out of memory";
        return false;
    }
    if (vp8) {
        // On a little-endian machine a 0xAARRGGBB word lies in memory as B, G, R, A, which is the
        // order BGRA names.
        e.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                                  nullptr, nullptr, nullptr);
        if (!e.scaler) {
            error = "no colour converter";
            return false;
        }
    }
    // Opening the file only now means that a failure in the setup above leaves an existing file at
    // `path` untouched.
    if (avio_open(&e.format->pb, path.string().c_str(), AVIO_FLAG_WRITE) < 0) {
        error = "cannot write " + path.string();
        return false;
    }
    if (avformat_write_header(e.format, nullptr) < 0) {
        error = "cannot write the container header";
        return false;
    }

    const int64_t soundFrames = static_cast<int64_t>(sound.size() / 2);
    int64_t soundAt = 0;
    // PCM reports a frame size of 0, meaning any length will do; 1024 is used then.
    const int32_t chunk = e.audio && e.audio->frame_size > 0 ? e.audio->frame_size : 1024;
    // Sends whole chunks until `until` is reached, so it may run past it by part of a chunk. With
    // chunks of 1024 and 25 fps, the first picture asks for 1764 sample pairs and gets 2048. Only
    // the last chunk of the sound may be shorter, as encoders with a fixed frame size accept a
    // short frame only at the end.
    auto sendSound = [&](int64_t until) {
        while (e.audio && soundAt < std::min(until, soundFrames)) {
            const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunk, soundFrames - soundAt));
            // The encoder may still hold the previous buffer, so each chunk gets a new one.
            // Unreferencing also resets the fields, which is why they are all set again.
            av_frame_unref(e.samples);
            e.samples->format = e.audio->sample_fmt;
            e.samples->sample_rate = kSoundRate;
            e.samples->ch_layout = AVChannelLayout(AV_CHANNEL_LAYOUT_STEREO);
            e.samples->nb_samples = n;
            if (av_frame_get_buffer(e.samples, 0) < 0) return false;
            const int16_t* in = sound.data() + soundAt * 2;
            if (vp8) {
                auto* left = reinterpret_cast<float*>(e.samples->data[0]);
                auto* right = reinterpret_cast<float*>(e.samples->data[1]);
                for (int32_t i = 0; i < n; ++i) {
                    // Maps -32768 to -1.0 and 32767 to just under 1.0.
                    left[i] = static_cast<float>(in[i * 2]) / 32768.0f;
                    right[i] = static_cast<float>(in[i * 2 + 1]) / 32768.0f;
                }
            } else {
                std::memcpy(e.samples->data[0], in, static_cast<size_t>(n) * 4);
            }
            e.samples->pts = soundAt;
            soundAt += n;
            if (!e.Send(e.audio, e.audioStream, e.samples)) return false;
        }
        return true;
    };

    std::vector<uint32_t> argb;
    for (int32_t i = 0; i < frames; ++i) {
        argb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
        draw(i, argb);
        // The encoder may keep a reference to the previous picture; this call gives the frame a
        // buffer of its own before it is overwritten.
        if (av_frame_make_writable(e.picture) < 0) {
            error = "out of memory";
            return false;
        }
        if (vp8) {
            const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(argb.data())};
            const int pitches[1] = {width * 4};
            sws_scale(e.scaler, planes, pitches, 0, height, e.picture->data, e.picture->linesize);
        } else {
            // Rows are copied one by one because FFmpeg may pad them, making linesize larger than
            // width * 4.
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(e.picture->data[0] + static_cast<ptrdiff_t>(y) * e.picture->linesize[0],
                            argb.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                            static_cast<size_t>(width) * 4);
        }
        e.picture->pts = i;
        // Sound follows up to the moment the picture ends, which keeps the two streams close
        // together in the file. The target is computed from the start each time, so rounding does
        // not add up; at 15 fps it grows by 2940 a picture.
        if (!e.Send(e.video, e.videoStream, e.picture) ||
            !sendSound(static_cast<int64_t>(i + 1) * kSoundRate / fps)) {
            error = "encoding failed at frame " + std::to_string(i);
            return false;
        }
    }
    // Sound longer than the pictures is sent in full first. Both encoders must then be flushed
    // with a null frame before the trailer, or the packets they still hold would be lost.
    if (!sendSound(soundFrames) || !e.Send(e.video, e.videoStream, nullptr) ||
        (e.audio && !e.Send(e.audio, e.audioStream, nullptr)) || av_write_trailer(e.format) < 0) {
        error = "cannot finish the movie";
        return false;
    }
    return true;
}

bool BuildMovie(std::string_view source, const std::filesystem::path& path, std::string& error) {
    Movie movie;
    if (!ParseMovie(source, movie, error)) return false;
    std::vector<int16_t> pcm;
    if (!movie.sound.empty()) {
        std::vector<soundwriter::Sound> sounds;
        // The text ParseMovie assembled has a single "sound" heading, so the first sound is the
        // one to render.
        if (!soundwriter::ParseSoundList(movie.sound, sounds, error) || sounds.empty()) {
            error = "sound: " + error;
            return false;
        }
        pcm = soundwriter::Render(sounds.front());
    }
    return EncodeMovie(
        path, movie.width, movie.height, movie.fps, movie.FrameCount(), movie.codec, movie.kbps,
        [&movie](int32_t index, std::vector<uint32_t>& pixels) { DrawFrame(movie, index, pixels); }, pcm, error);
}

} // namespace moviewriter
