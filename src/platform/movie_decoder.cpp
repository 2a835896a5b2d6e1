/*
 * Plays movies from memory through FFmpeg, giving 32-bit pixels and interleaved stereo 16-bit
 * sound. Both ways of opening hand the file's bytes to Start, which opens the streams, reads to
 * the end to count the video packets, and opens them again for playback. DecodeNextFrame then
 * feeds packets until one picture comes out, queueing the sound it meets on the way. CopyFrame and
 * TakeSound hand out what has been decoded, so a caller decodes first and collects afterwards.
 * FindMovieFile turns a game path into an existing file, trying other extensions when the name
 * itself is not there.
 */
#include "platform/movie_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "platform/file.h"
#include "platform/paths.h"

namespace platform {

namespace {

// The order is the order of preference when several files share a stem.
constexpr const char* kMovieExtensions[] = {".webm", ".mkv", ".mp4", ".ogv"};

// The readers of the containers those names stand for, by FFmpeg's names.
constexpr const char* kContainers[] = {"matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2", "ogg"};
// FFmpeg matches this list by single names, whereas IsAllowedContainer compares the whole joined
// name of a reader. A container added to one list must be added to the other.
constexpr const char* kContainerList = "matroska,webm,mov,mp4,ogg";
// The codecs movies in them carry.
constexpr AVCodecID kVideoCodecs[] = {AV_CODEC_ID_VP8,  AV_CODEC_ID_VP9,    AV_CODEC_ID_AV1,
                                      AV_CODEC_ID_H264, AV_CODEC_ID_THEORA, AV_CODEC_ID_FFV1};
constexpr AVCodecID kSoundCodecs[] = {AV_CODEC_ID_VORBIS, AV_CODEC_ID_OPUS, AV_CODEC_ID_AAC, AV_CODEC_ID_MP3,
                                      AV_CODEC_ID_PCM_S16LE};

bool IsAllowedContainer(const AVInputFormat* format) {
    if (!format) return false;
    for (const char* name : kContainers)
        if (std::strcmp(format->name, name) == 0) return true;
    return false;
}

bool IsAllowedCodec(AVCodecID id) {
    return std::find(std::begin(kVideoCodecs), std::end(kVideoCodecs), id) != std::end(kVideoCodecs) ||
           std::find(std::begin(kSoundCodecs), std::end(kSoundCodecs), id) != std::end(kSoundCodecs);
}

// FFmpeg's names of every decoder of the allowed codecs, for the container
// reader's own look at the streams.
const std::string& AllowedDecoderNames() {
    // Built on the first call and kept, since the walk over FFmpeg's codecs gives the same list
    // each time.
    static const std::string names = [] {
        std::string list;
        void* walk = nullptr;
        while (const AVCodec* codec = av_codec_iterate(&walk)) {
            if (!av_codec_is_decoder(codec) || !IsAllowedCodec(codec->id)) continue;
            if (!list.empty()) list += ',';
            list += codec->name;
        }
        return list;
    }();
    return names;
}

std::string CodecName(AVCodecID id) {
    const char* name = avcodec_get_name(id);
    return name ? name : "unknown";
}
constexpr int kIoBufferBytes = 64 * 1024;
// Packets read while looking for one frame, and decoding errors tolerated in
// a movie, before it counts as ended.
constexpr int kMaxPacketsPerFrame = 4096;
constexpr int kMaxErrors = 64;

// The memory the format reader reads from.
struct MemoryInput {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// FFmpeg's read callback. With 100 bytes and position 90, a request for 64 copies 10, and the next
// one answers AVERROR_EOF; the end must be reported by that code and not by 0.
int ReadInput(void* opaque, uint8_t* buffer, int size) {
    auto* input = static_cast<MemoryInput*>(opaque);
    const size_t left = input->bytes.size() - input->position;
    const size_t n = std::min(left, static_cast<size_t>(std::max(size, 0)));
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buffer, input->bytes.data() + input->position, n);
    input->position += n;
    return static_cast<int>(n);
}

// FFmpeg's seek callback. AVSEEK_SIZE asks for the length and leaves the position alone, and
// AVSEEK_FORCE is only a hint, so it is masked off before the switch. A target equal to the size
// is valid: the next read then reports the end. A refused target leaves the position unchanged.
int64_t SeekInput(void* opaque, int64_t offset, int whence) {
    auto* input = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<int64_t>(input->bytes.size());
    int64_t to = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = static_cast<int64_t>(input->position) + offset;
        break;
    case SEEK_END:
        to = size + offset;
        break;
    default:
        return -1;
    }
    if (to < 0 || to > size) return -1;
    input->position = static_cast<size_t>(to);
    return to;
}

// Owns its FFmpeg objects as raw pointers, which CloseStreams frees. The I/O context keeps the
// address of m_input, so the object must stay in place while streams are open.
class FfmpegMovieDecoder final : public MovieDecoder {
public:
    ~FfmpegMovieDecoder() override { Close(); }

    bool Open(const std::filesystem::path& path) override {
        Close();
        // Set ahead of the attempts, so that the plain failure returns below already carry a
        // reason; Start clears it.
        m_error = "the file cannot be read";
        File file;
        if (!file.Open(path, File::kRead)) return false;
        const int64_t size = file.Size();
        if (size <= 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
            m_error = "the file is empty or too large";
            return false;
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        if (file.Read(bytes.data(), bytes.size()) != size) return false;
        return Start(std::move(bytes));
    }

    bool OpenMemory(const uint8_t* data, size_t size) override {
        Close();
        if (!data || size == 0 || size > kMaxFileBytes) {
            m_error = "the file is empty or too large";
            return false;
        }
        return Start(std::vector<uint8_t>(data, data + size));
    }

    // Leaves m_error alone, so the reason for a failed open can still be read after the cleanup.
    void Close() override {
        CloseStreams();
        // Assigning a new vector lets go of the storage, which clear() would keep.
        m_input.bytes = std::vector<uint8_t>();
        m_info = MovieInfo{};
        m_pixels = std::vector<uint32_t>();
        m_sound.clear();
        m_decoded = 0;
        m_open = false;
    }

    bool IsOpen() const override { return m_open; }
    const std::string& Error() const override { return m_error; }
    const MovieInfo& Info() const override { return m_info; }
    int32_t DecodedFrame() const override { return m_decoded; }

    // Starts over by reopening the streams instead of seeking, which also gives fresh decoders.
    // The frame count from Start survives, because OpenStreams does not write it.
    bool Rewind() override {
        if (!m_open) return false;
        m_decoded = 0;
        m_sound.clear();
        if (!OpenStreams()) {
            m_open = false;
            return false;
        }
        return true;
    }

    bool DecodeNextFrame() override {
        if (!m_open || m_decoded >= m_info.frameCount || m_ended) return false;
        // The decoder is asked for a picture before it is fed, because one packet may yield none
        // or several. Sound and other packets count towards the limit too.
        for (int packets = 0; packets < kMaxPacketsPerFrame;) {
            const int got = avcodec_receive_frame(m_video, m_frame);
            if (got == 0) {
                // A picture that cannot be converted is used up without being counted, and m_ended
                // stays clear, so another call goes on to the next one.
                if (!Convert()) return false;
                ++m_decoded;
                return true;
            }
            if (got != AVERROR(EAGAIN)) {
                m_ended = true;  // drained, or the decoder gave up
                return false;
            }
            // A draining decoder has no more input to wait for. Stopping here also keeps the loop
            // finite, since the step into draining does not count as a packet.
            if (m_draining) {
                m_ended = true;
                return false;
            }
            const int read = av_read_frame(m_format, m_packet);
            if (read < 0) {
                // The end of the file: what the decoder still holds comes out.
                m_draining = true;
                // A null packet switches the decoder to draining, so that pictures it held back
                // for reordering are still delivered.
                avcodec_send_packet(m_video, nullptr);
                continue;
            }
            ++packets;
            if (m_packet->stream_index == m_videoIndex) {
                // A rejected packet is skipped and the movie goes on; the 65th rejection since the
                // streams were opened ends it.
                if (avcodec_send_packet(m_video, m_packet) < 0 && ++m_errors > kMaxErrors) m_ended = true;
            } else if (m_packet->stream_index == m_audioIndex) {
                DecodeSound();
            }
            av_packet_unref(m_packet);
            if (m_ended) return false;
        }
        m_ended = true;
        return false;
    }

    bool CopyFrame(const SurfaceView& view) const override {
        // After opening or rewinding, m_pixels is all zeros, so nothing is copied until a picture
        // has been decoded.
        if (m_decoded == 0 || m_pixels.empty()) return false;
        CopyArgbToView(m_pixels.data(), m_info.width, m_info.height, view);
        return true;
    }

    size_t SoundFramesWaiting() const override { return m_sound.size() / 2; }

    // A frame is one left and one right sample. With 1000 samples queued, a request for 800 frames
    // yields 500, and `out` must have room for two samples per frame.
    size_t TakeSound(int16_t* out, size_t frames) override {
        const size_t n = std::min(frames, m_sound.size() / 2);
        std::copy_n(m_sound.begin(), n * 2, out);
        m_sound.erase(m_sound.begin(), m_sound.begin() + static_cast<std::ptrdiff_t>(n * 2));
        return n;
    }

private:
    // Takes over the bytes and leaves the decoder either open at the first frame or fully closed.
    bool Start(std::vector<uint8_t> bytes) {
        m_error.clear();
        m_input.bytes = std::move(bytes);
        if (!OpenStreams()) {
            Close();
            return false;
        }
        // The frame count: the video packets of the whole file.
        int32_t count = 0;
        // Packets are counted without being decoded. The count stops at kMaxFrames, and
        // DecodeNextFrame plays no further than the count.
        while (count < kMaxFrames && av_read_frame(m_format, m_packet) >= 0) {
            if (m_packet->stream_index == m_videoIndex) ++count;
            av_packet_unref(m_packet);
        }
        m_info.frameCount = count;
        if (count == 0 && m_error.empty()) m_error = "the file holds no video frames";
        // Counting has used up the input, so the streams are opened a second time to play from the
        // start.
        if (count == 0 || !OpenStreams()) {
            Close();
            return false;
        }
        m_open = true;
        return true;
    }

    // Works on partly opened streams as well, because the FFmpeg free calls accept null;
    // OpenStreams relies on this when it gives up halfway.
    void CloseStreams() {
        avcodec_free_context(&m_video);
        avcodec_free_context(&m_audio);
        if (m_format) avformat_close_input(&m_format);
        if (m_io) {
            // With custom I/O, closing the format leaves m_io to its owner. The buffer is freed
            // through the context because FFmpeg may have replaced the one first allocated.
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        av_frame_free(&m_frame);
        av_frame_free(&m_soundFrame);
        av_packet_free(&m_packet);
        sws_freeContext(m_scaler);
        // sws_freeContext takes the pointer by value, so it must be cleared by hand; the other
        // free calls clear theirs.
        m_scaler = nullptr;
        swr_free(&m_resampler);
        m_videoIndex = m_audioIndex = -1;
    }

    // Returns an opened decoder that the caller owns, or null. The codec is checked before a
    // decoder is looked up, and a refusal is explained in m_error.
    AVCodecContext* OpenCodec(const AVStream* stream) {
        const AVCodecID id = stream->codecpar->codec_id;
        if (!IsAllowedCodec(id)) {
            m_error = "the codec \"" + CodecName(id) + "\" is not one a movie may use";
            return nullptr;
        }
        const AVCodec* codec = avcodec_find_decoder(id);
        if (!codec) return nullptr;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (!context) return nullptr;
        context->thread_count = 1;
        // Freeing the context also sets it to null, so a failure here returns null.
        if (avcodec_parameters_to_context(context, stream->codecpar) < 0 || avcodec_open2(context, codec, nullptr) < 0)
            avcodec_free_context(&context);
        return context;
    }

    // (Re)opens the container and the decoders at the start of the file.
    bool OpenStreams() {
        // Whatever an earlier call opened is freed first. When a later step fails, the objects
        // made so far stay in the members until the next CloseStreams.
        CloseStreams();
        m_input.position = 0;
        m_draining = m_ended = false;
        m_errors = 0;
        m_frame = av_frame_alloc();
        m_soundFrame = av_frame_alloc();
        m_packet = av_packet_alloc();
        // FFmpeg may free or reallocate this buffer, so it must come from av_malloc. It belongs to
        // this function until the I/O context has been created.
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
        if (!m_frame || !m_soundFrame || !m_packet || !buffer) {
            av_free(buffer);
            return false;
        }
        m_io = avio_alloc_context(buffer, kIoBufferBytes, 0, &m_input, ReadInput, nullptr, SeekInput);
        if (!m_io) {
            av_free(buffer);
            return false;
        }
        // The container is told by its bytes; only the allowed ones are read.
        const AVInputFormat* container = nullptr;
        // The probe rewinds what it has read, so avformat_open_input still sees the file from its
        // first byte.
        if (av_probe_input_buffer2(m_io, &container, "", nullptr, 0, 0) < 0 || !container) {
            m_error = "the file is no movie container";
            return false;
        }
        if (!IsAllowedContainer(container)) {
            m_error = std::string("the container \"") + container->name + "\" is not WebM, Matroska, MP4 or Ogg";
            return false;
        }
        m_format = avformat_alloc_context();
        if (!m_format) return false;
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        // The same limits for what the reader itself opens while it looks.
        m_format->format_whitelist = av_strdup(kContainerList);
        m_format->codec_whitelist = av_strdup(AllowedDecoderNames().c_str());
        if (!m_format->format_whitelist || !m_format->codec_whitelist) return false;
        if (avformat_open_input(&m_format, "", container, nullptr) < 0) {
            m_format = nullptr;  // freed by the failed open
            if (m_error.empty()) m_error = "the container is damaged";
            return false;
        }
        if (avformat_find_stream_info(m_format, nullptr) < 0) {
            m_error = "the container is damaged";
            return false;
        }
        m_videoIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_videoIndex < 0) {
            m_error = "the file holds no video";
            return false;
        }
        const AVStream* video = m_format->streams[m_videoIndex];
        const int32_t width = video->codecpar->width;
        const int32_t height = video->codecpar->height;
        // These bounds also limit the size of the pixel buffer allocated below.
        if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
        m_video = OpenCodec(video);
        if (!m_video) {
            if (m_error.empty()) m_error = "the video cannot be decoded";
            return false;
        }
        m_info.width = width;
        m_info.height = height;
        // The average rate is preferred, then the stream's base rate, then 15 per second.
        // 30000/1001 divides to 29 and is kept; 90000/1 is above 1000 and becomes 15/1.
        AVRational rate = video->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0) rate = video->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0 || rate.num / rate.den > 1000) rate = AVRational{15, 1};
        m_info.rateNumerator = rate.num;
        m_info.rateDenominator = rate.den;
        m_audioIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, m_videoIndex, nullptr, 0);
        if (m_audioIndex >= 0) {
            // A sound the game may not decode leaves the movie silent.
            const std::string videoOnly = m_error;
            // OpenCodec may write m_error, so the earlier text is put back: a sound problem is not
            // an error of the movie.
            m_audio = OpenCodec(m_format->streams[m_audioIndex]);
            m_error = videoOnly;
            if (m_audio) {
                AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
                // Whatever layout, format and rate the stream has, the queue receives stereo
                // 16-bit samples at kSoundRate.
                if (swr_alloc_set_opts2(&m_resampler, &stereo, AV_SAMPLE_FMT_S16, kSoundRate, &m_audio->ch_layout,
                                        m_audio->sample_fmt, m_audio->sample_rate, 0, nullptr) < 0 ||
                    swr_init(m_resampler) < 0) {
                    swr_free(&m_resampler);
                    avcodec_free_context(&m_audio);
                }
            }
            // With the index at -1, DecodeNextFrame passes over the sound packets.
            if (!m_audio) m_audioIndex = -1;
        }
        m_info.hasSound = m_audioIndex >= 0;
        // Sized by the container's width and height; Convert scales each picture to exactly this
        // size.
        m_pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
        return true;
    }

    // The decoded frame as 0xAARRGGBB pixels of the movie's size.
    bool Convert() {
        // A picture's own size can differ from the container's and change during the movie, so it
        // is checked again.
        if (m_frame->width <= 0 || m_frame->height <= 0 || m_frame->width > kMaxSide || m_frame->height > kMaxSide)
            return false;
        // The scaler is reused while its parameters stay the same and rebuilt when they change.
        // BGRA byte order reads as 0xAARRGGBB in a little-endian 32-bit word.
        m_scaler = sws_getCachedContext(m_scaler, m_frame->width, m_frame->height,
                                        static_cast<AVPixelFormat>(m_frame->format), m_info.width, m_info.height,
                                        AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!m_scaler) return false;
        uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(m_pixels.data()), nullptr, nullptr, nullptr};
        // Rows have no padding: a width of 640 gives 2560 bytes.
        int pitches[4] = {m_info.width * 4, 0, 0, 0};
        sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, pitches);
        return true;
    }

    // Sound errors drop the packet without counting towards kMaxErrors, so damaged sound does not
    // end the picture.
    void DecodeSound() {
        if (!m_audio || avcodec_send_packet(m_audio, m_packet) < 0) return;
        while (avcodec_receive_frame(m_audio, m_soundFrame) == 0) {
            // An upper bound that includes samples held inside the resampler; swr_convert then
            // tells how many it really wrote per channel, hence n * 2 values.
            const int most = swr_get_out_samples(m_resampler, m_soundFrame->nb_samples);
            if (most > 0 && static_cast<size_t>(most) <= kMaxSoundFrames) {
                std::vector<int16_t> pcm(static_cast<size_t>(most) * 2);
                uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
                const int n = swr_convert(m_resampler, out, most, const_cast<const uint8_t**>(m_soundFrame->extended_data),
                                          m_soundFrame->nb_samples);
                if (n > 0) m_sound.insert(m_sound.end(), pcm.begin(), pcm.begin() + n * 2);
            }
            av_frame_unref(m_soundFrame);
        }
        // When sound is not collected, the oldest is dropped. Samples are added and removed in
        // pairs, so left and right stay aligned.
        if (m_sound.size() > kMaxSoundFrames * 2)
            m_sound.erase(m_sound.begin(), m_sound.end() - static_cast<std::ptrdiff_t>(kMaxSoundFrames * 2));
    }

    MemoryInput m_input;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_soundFrame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    SwrContext* m_resampler = nullptr;
    int m_videoIndex = -1;
    int m_audioIndex = -1;
    bool m_open = false;
    bool m_draining = false;
    // Once set, decoding stays stopped until OpenStreams clears it.
    bool m_ended = false;
    int m_errors = 0;
    MovieInfo m_info;
    std::string m_error;
    // Frames delivered since the opening or the last rewind; 0 means m_pixels holds no picture
    // yet.
    int32_t m_decoded = 0;
    std::vector<uint32_t> m_pixels;
    // A deque, because sound is added at the back and taken from the front.
    std::deque<int16_t> m_sound;
};

} // namespace

std::optional<std::filesystem::path> FindMovieFile(std::string_view gamePath) {
    if (gamePath.empty()) return std::nullopt;
    PathResolver resolver(".");
    std::error_code ec;
    // A folder with a matching name does not count, and the error code keeps the check from
    // throwing.
    auto regular = [&ec](const std::optional<std::filesystem::path>& p) {
        return p && std::filesystem::is_regular_file(*p, ec);
    };
    if (auto found = resolver.Resolve(gamePath); regular(found)) return found;
    // The stem: everything before the extension of the last component.
    std::string stem(gamePath);
    const size_t slash = stem.find_last_of("\\/");
    const size_t dot = stem.find_last_of('.');
    // "movies\intro.avi" becomes "movies\intro", while "data.v1/intro" keeps its dot because that
    // belongs to a folder.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
    for (const char* extension : kMovieExtensions)
        if (auto found = resolver.Resolve(stem + extension); regular(found)) return found;
    return std::nullopt;
}

std::unique_ptr<MovieDecoder> CreateMovieDecoder() {
    // Damaged movies end quietly; the caller reports what it needs to.
    av_log_set_level(AV_LOG_QUIET);
    return std::make_unique<FfmpegMovieDecoder>();
}

// Copies the top left part that both sides share, without scaling; any part of the view beyond the
// picture keeps its contents.
void CopyArgbToView(const uint32_t* argb, int32_t width, int32_t height, const SurfaceView& view) {
    const int32_t w = std::min(width, view.width);
    const int32_t h = std::min(height, view.height);
    if (!view.bits || w <= 0 || h <= 0) return;
    const PixelFormat& f = view.format;
    for (int32_t y = 0; y < h; ++y) {
        // Source rows step by the full picture width, even when the view is narrower and less is
        // copied.
        const uint32_t* in = argb + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* out = view.Row(y);
        // The channels already lie where the view wants them, so whole rows are copied, top byte
        // included.
        if (f == formats::kXRGB8888 || (f.bitCount == 32 && f.rMask == 0xFF0000 && f.gMask == 0xFF00 && f.bMask == 0xFF)) {
            std::memcpy(out, in, static_cast<size_t>(w) * 4);
        } else if (f == formats::kRGB565) {
            auto* px = reinterpret_cast<uint16_t*>(out);
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t c = in[x];
                // Keeps the top 5, 6 and 5 bits: 0xFFFF8040 gives 0xF800, 0x0400 and 0x0008,
                // together 0xFC08.
                px[x] = static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
            }
        } else {
            const uint32_t bytes = f.BytesPerPixel();
            // Alpha is forced to opaque, so a format with alpha bits does not take over the
            // movie's own.
            for (int32_t x = 0; x < w; ++x) WritePixel(out + x * bytes, bytes, PackColor(f, in[x] | 0xFF000000u));
        }
    }
}

} // namespace platform
