/*
 * Connects mpg123 to a byte source through two callbacks and takes signed 16-bit PCM out of it.
 * Open must succeed before Decode gives anything; it fixes the rate and channel count, and a later
 * change of either ends decoding until the stream is rewound or opened again. Close returns the
 * object to its empty state from any point, so failed opens and the destructor share it.
 * DecodeMp3ToWav runs the same decoder over memory, gathers PCM in pieces up to a limit and wraps
 * it in a WAV image.
 */
#include "audio/mp3_decoder.h"

#include <mpg123.h>

#include <cstring>
#include <mutex>

#include "audio/wav_file.h"

namespace {

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

mpg123_handle* Handle(void* h) { return static_cast<mpg123_handle*>(h); }

ssize_t ReadCallback(void* user, void* buffer, size_t bytes) {
    auto* source = static_cast<IMp3Source*>(user);
    const int64_t n = source->Read(static_cast<uint8_t*>(buffer), bytes);
    return n < 0 ? -1 : static_cast<ssize_t>(n);
}

off_t SeekCallback(void* user, off_t offset, int whence) {
    auto* source = static_cast<IMp3Source*>(user);
    // The library asks for absolute, relative and end-relative places.
    int64_t target = -1;
    // With a size of 1000, an end-relative offset of -128 gives 872. An unknown whence leaves the
    // target at -1, which is refused below.
    if (whence == SEEK_SET) target = offset;
    else if (whence == SEEK_CUR) target = source->GetPosition() + offset;
    else if (whence == SEEK_END) target = source->GetSize() + offset;
    if (target < 0 || target > source->GetSize() || !source->SeekTo(target)) return -1;
    return static_cast<off_t>(target);
}

} // namespace

int64_t CMemoryMp3Source::Read(uint8_t* buffer, size_t bytes) {
    // The position never passes the size, as Read adds at most the remainder and SeekTo refuses
    // more, so this unsigned subtraction cannot wrap. With size 10 and position 8, a request for 4
    // bytes gives 2.
    const size_t n = bytes < m_size - m_position ? bytes : m_size - m_position;
    if (n) std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return static_cast<int64_t>(n);
}

bool CMemoryMp3Source::SeekTo(int64_t offset) {
    if (offset < 0 || static_cast<uint64_t>(offset) > m_size) return false;
    m_position = static_cast<size_t>(offset);
    return true;
}

CMp3Decoder::~CMp3Decoder() { Close(); }

bool CMp3Decoder::Open(IMp3Source* source) {
    Close();
    if (!source) return false;
    InitLibrary();
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return false;
    // Stored before the remaining steps so that Close can free the handle when one of them fails.
    m_handle = handle;
    m_source = source;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Every rate and channel count the stream has, always as 16-bit signed.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // The reader must be replaced before the handle is opened. The source travels as a void
    // pointer and the callbacks cast it straight back to IMp3Source, so it has to be passed as
    // exactly that type.
    if (mpg123_replace_reader_handle(handle, ReadCallback, SeekCallback, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, source) != MPG123_OK) {
        Close();
        return false;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 ||
        (channels != 1 && channels != 2) || encoding != MPG123_ENC_SIGNED_16) {
        Close();
        return false;
    }
    m_rate = static_cast<int32_t>(rate);
    m_channels = channels;
    m_ended = false;
    return true;
}

void CMp3Decoder::Close() {
    if (m_handle) {
        mpg123_close(Handle(m_handle));
        mpg123_delete(Handle(m_handle));
    }
    m_handle = nullptr;
    m_source = nullptr;
    m_rate = 0;
    m_channels = 0;
    m_ended = false;
}

size_t CMp3Decoder::Decode(uint8_t* out, size_t bytes) {
    if (!m_handle || m_ended) return 0;
    // Whole frames only: a partial sample never leaves the decoder.
    const size_t frameBytes = static_cast<size_t>(m_channels) * 2;
    // A stereo frame takes 4 bytes, so a request for 4099 is cut to 4096.
    bytes -= bytes % frameBytes;
    size_t done = 0;
    while (done < bytes) {
        size_t got = 0;
        const int result = mpg123_read(Handle(m_handle), out + done, bytes - done, &got);
        // Counted before the result is judged, because mpg123 can deliver the last bytes together
        // with an end or error code.
        done += got;
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_getformat(Handle(m_handle), &rate, &channels, &encoding);
            // A report that repeats the known format is passed over. A real change ends the
            // stream, since the caller was set up for the old rate and channels.
            if (rate != m_rate || channels != m_channels) {
                m_ended = true;
                break;
            }
            continue;
        }
        if (result != MPG123_OK) {
            m_ended = true;
            break;
        }
        if (got == 0) break;
    }
    return done - done % frameBytes;
}

bool CMp3Decoder::Seek(int32_t offset) {
    if (!m_handle) return false;
    if (offset < 0) return true;
    if (mpg123_seek(Handle(m_handle), 0, SEEK_SET) < 0) return false;
    m_ended = false;
    return true;
}

bool DecodeMp3ToWav(const uint8_t* data, size_t size, size_t maxPcmBytes, std::vector<uint8_t>& wav) {
    wav.clear();
    if (!data || size == 0) return false;
    CMemoryMp3Source source(data, size);
    CMp3Decoder decoder;
    if (!decoder.Open(&source)) return false;
    std::vector<uint8_t> pcm;
    constexpr size_t kPiece = 65536;
    for (;;) {
        const size_t at = pcm.size();
        if (at >= maxPcmBytes) {
            // Full: the stream may still hold more, which is too much.
            uint8_t probe[4];
            if (decoder.Decode(probe, sizeof probe) != 0) return false;
            break;
        }
        // With a limit of 100000 the pieces are 65536 and then 34464 bytes.
        const size_t want = kPiece < maxPcmBytes - at ? kPiece : maxPcmBytes - at;
        pcm.resize(at + want);
        const size_t got = decoder.Decode(pcm.data() + at, want);
        pcm.resize(at + got);
        if (got == 0) break;
    }
    if (pcm.empty()) return false;
    const auto channels = static_cast<uint16_t>(decoder.GetChannels());
    wav = BuildWavImage(kWavPcm, channels, static_cast<uint32_t>(decoder.GetRate()), 16, pcm.data(), pcm.size());
    return true;
}
