/*
 * Plays movies by decoding a frame into an off-screen surface and blitting that surface to the
 * display. CMovie joins the decoder, the frame position, the timing and the mixer sample. The
 * modal loop and the screen-stepped player open it, start its sound, then repeat Wait, DoFrame,
 * CopyToSurface and NextFrame. The loading picture leaves out Wait and sound and follows the frame
 * number it is given. All three take surfaces, settings and the clock from the one installed host,
 * so that must be set first and stay alive while a movie is open.
 */
#include "audio/movie_player.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "audio/audio_mixer.h"
#include "audio/sound_manager.h"
#include "core/errors.h"
#include "platform/clock.h"
#include "platform/display_device.h"
#include "platform/movie_decoder.h"
#include "platform/render_lock.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace {

// Sound frames handed to the mixer at a time (about 93 ms).
constexpr uint32_t kSoundChunkFrames = 4096;
constexpr int32_t kMaxVolume = 127;

// Handed out by reference so that SetMovieHost can exchange the pointer in place. It starts null,
// which the players below test for.
IMovieHost*& Installed() {
    static IMovieHost* host = nullptr;
    return host;
}

// A surface of the movie's size in the screen's pixel format: in system
// memory when the drawing target setting asks for it, else in video memory,
// falling back to system memory.
platform::SurfacePtr MakeMovieSurface(IMovieHost& host, int32_t w, int32_t h) {
    platform::DisplayDevice* device = host.GetDisplayDevice();
    platform::Surface* screen = host.GetScreenSurface();
    if (!device || !screen) return nullptr;
    platform::SurfacePtr out;
    platform::SurfaceDesc desc;
    desc.width = w;
    desc.height = h;
    if (!host.GetDrawingTarget()) {
        desc.flags = platform::DDSD_CAPS | platform::DDSD_HEIGHT | platform::DDSD_WIDTH;
        desc.caps = platform::DDSCAPS_OFFSCREENPLAIN | platform::DDSCAPS_VIDEOMEMORY;
        // The format was not requested here, so the surface is kept only if it happens to match
        // the screen's. Otherwise the system memory path below asks for that format explicitly.
        if (device->CreateSurface(desc, &out) == platform::DD_OK && out && out->Format() == screen->Format())
            return out;
        out.reset();
    }
    desc.flags = platform::DDSD_CAPS | platform::DDSD_HEIGHT | platform::DDSD_WIDTH | platform::DDSD_PIXELFORMAT;
    desc.caps = platform::DDSCAPS_OFFSCREENPLAIN | platform::DDSCAPS_SYSTEMMEMORY;
    desc.format = screen->Format();
    if (device->CreateSurface(desc, &out) != platform::DD_OK) return nullptr;
    return out;
}

// Blits the whole movie surface into the rectangle of the target, clipped
// to the target.
void BlitMovie(platform::Surface* target, platform::Surface* movie, const platform::Rect& rect) {
    if (!target || !movie || target == movie || rect.IsEmpty()) return;
    platform::RenderLockGuard lock;
    platform::Rect dst{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, target->Width()),
                       std::min(rect.bottom, target->Height())};
    if (dst.IsEmpty()) return;
    const int64_t w = movie->Width();
    const int64_t h = movie->Height();
    // The clipped part of the target is mapped back to movie pixels, so clipping cuts the picture
    // instead of squeezing it. For a 200 pixel wide movie in a rectangle from -100 to 300, the
    // visible 0 to 300 takes source columns 50 to 200. The products are 64-bit, and the early
    // IsEmpty test keeps the divisors from being zero.
    platform::Rect src{static_cast<int32_t>((dst.left - rect.left) * w / rect.Width()),
                       static_cast<int32_t>((dst.top - rect.top) * h / rect.Height()),
                       static_cast<int32_t>((dst.right - rect.left) * w / rect.Width()),
                       static_cast<int32_t>((dst.bottom - rect.top) * h / rect.Height())};
    if (src.IsEmpty()) return;
    target->Blt(&dst, movie, &src, platform::DDBLT_WAIT, nullptr);
}

// Scales per cent to the mixer's range, multiplying first to keep the precision: 50 gives 6350 /
// 100 = 63.
int32_t MovieVolume(IMovieHost& host) { return std::clamp(host.GetStreamingVolume(), 0, 100) * kMaxVolume / 100; }

void StopSounds(IMovieHost& host) {
    if (CSoundManager* sounds = host.GetSoundManager()) sounds->StopAll(true);
}

// The name and the suppressed flag outlive CloseProgressMovie, while the surface and target belong
// to one opening of the movie. StartSound is not called for this movie, so it plays silently.
struct ProgressMovie {
    std::string name = "progres.bik";
    bool suppressed = false;
    CMovie movie;
    platform::SurfacePtr surface;
    platform::Rect target;
};

ProgressMovie& Progress() {
    static ProgressMovie progress;
    return progress;
}

} // namespace

IMovieHost* SetMovieHost(IMovieHost* host) { return std::exchange(Installed(), host); }
IMovieHost* GetMovieHost() { return Installed(); }

// A movie larger than the rectangle gets a negative origin, which BlitMovie clips: 800 in 640 runs
// from -80 to 720.
platform::Rect CentredMovieRect(int32_t W, int32_t H, int32_t w, int32_t h) {
    const int32_t left = (W - w) / 2;
    const int32_t top = (H - h) / 2;
    return {left, top, left + w, top + h};
}

// The height follows from the width and may leave bars or run past the rectangle. A 640 x 272
// movie in 1024 x 768 becomes 435 high and spans 166 to 601. A width of zero or less would break
// the division and gets the whole rectangle.
platform::Rect StretchedMovieRect(int32_t W, int32_t H, int32_t w, int32_t h) {
    if (w <= 0) return {0, 0, W, H};
    const auto sh = static_cast<int32_t>(static_cast<double>(h) / static_cast<double>(w) * static_cast<double>(W));
    const int32_t top = (H - sh) / 2;
    return {0, top, W, top + sh};
}

// ---------------------------------------------------------------- CMovie

CMovie::CMovie() = default;

CMovie::~CMovie() { Close(); }

// Closes first, so a failed open leaves the movie closed, with no earlier one still playing. The
// clock is kept by address and must outlive the playback.
bool CMovie::Open(const std::string& path, platform::Clock& clock) {
    Close();
    const auto file = platform::FindMovieFile(path);
    if (!file) return false;
    m_decoder = platform::CreateMovieDecoder();
    if (!m_decoder->Open(*file)) {
        TraceWarning("Movie \"%s\" not played: %s.\n", file->string().c_str(), m_decoder->Error().c_str());
        m_decoder.reset();
        return false;
    }
    m_clock = &clock;
    return true;
}

void CMovie::Close() {
    // The sample has to go back to the mixer while m_sounds still leads to it, so this comes
    // before the members are cleared. The sound manager must therefore outlive an open movie that
    // has sound.
    if (m_sounds && m_sample) {
        if (CAudioMixer* mixer = m_sounds->GetMixer()) {
            mixer->EndSample(m_sample);
            mixer->ReleaseSample(m_sample);
        }
    }
    m_sounds = nullptr;
    m_sample = 0;
    m_decoder.reset();
    m_current = 1;
    m_lastDecoded = 0;
    m_started = m_ended = false;
}

bool CMovie::IsOpen() const { return m_decoder != nullptr; }
int32_t CMovie::Width() const { return m_decoder ? m_decoder->Info().width : 0; }
int32_t CMovie::Height() const { return m_decoder ? m_decoder->Info().height : 0; }
// After a decoding failure the last decoded frame counts as the length. The callers' test
// LastDecoded() < FrameCount() then turns false and ends playback without a separate error check.
int32_t CMovie::FrameCount() const { return m_decoder && !m_ended ? m_decoder->Info().frameCount : m_lastDecoded; }

// False until the first DoFrame has started the timing, so the first frame is shown at once. Due
// times are counted from that start and not from the previous frame, so rounding does not add up:
// at 25 frames a second, frame 26 is due at 25 * 1000 / 25 = 1000 ms.
bool CMovie::Wait() {
    if (!m_decoder || !m_started) return false;
    const platform::MovieInfo& info = m_decoder->Info();
    const int64_t due = static_cast<int64_t>(m_current - 1) * 1000 * info.rateDenominator / info.rateNumerator;
    // The difference is taken in 32 unsigned bits, so it stays right when the millisecond counter
    // wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    return static_cast<int64_t>(static_cast<uint32_t>(m_clock->Milliseconds() - m_start)) < due;
}

bool CMovie::DoFrame() {
    if (!m_decoder || m_ended) return false;
    // The decoder only steps forwards, so an earlier frame is reached by starting over. A jump
    // ahead decodes the frames in between as well. If the current frame is already decoded,
    // neither step runs and the call still succeeds.
    if (m_decoder->DecodedFrame() > m_current) m_decoder->Rewind();
    while (m_decoder->DecodedFrame() < m_current) {
        if (!m_decoder->DecodeNextFrame()) {
            TraceWarning("The movie ends early at frame %d: it does not decode further.\n", m_decoder->DecodedFrame());
            m_ended = true;
            return false;
        }
    }
    // Timing starts once the first frame is decoded, so the time spent opening and decoding it
    // does not count as delay.
    if (!m_started) {
        m_started = true;
        m_start = m_clock->Milliseconds();
    }
    m_lastDecoded = m_current;
    FeedSound();
    return true;
}

void CMovie::NextFrame() { Goto(m_current + 1); }

// At the last frame NextFrame leaves m_current where it is, so the end shows in LastDecoded() and
// not in CurrentFrame(). The inner max keeps the clamp's bounds in order for a frame count of 0.
void CMovie::Goto(int32_t frame) {
    if (!m_decoder) return;
    m_current = std::clamp(frame, 1, std::max(m_decoder->Info().frameCount, 1));
}

void CMovie::CopyToSurface(platform::Surface& surface) const {
    if (!m_decoder) return;
    platform::RenderLockGuard lock;
    platform::SurfaceView view;
    const uint32_t locked = surface.Lock(nullptr, &view, platform::DDLOCK_WAIT | platform::DDLOCK_WRITEONLY);
    if (locked != platform::DD_OK) ReportFatalHResult(locked, "%s", "Can't lock surface.\n");
    m_decoder->CopyFrame(view);
    const uint32_t unlocked = surface.Unlock();
    if (unlocked != platform::DD_OK) ReportFatalHResult(unlocked, "%s", "Can't unlock surface.\n");
}

// Without a sound track, a running sound manager or a free sample this returns quietly and the
// movie plays silently. m_sounds is set only once a sample is held, and FeedSound and Close test
// for both. Call it once per Open, since the sample is released only in Close.
void CMovie::StartSound(CSoundManager& sounds, int32_t volume) {
    CAudioMixer* mixer = sounds.GetMixer();
    if (!m_decoder || !m_decoder->Info().hasSound || !sounds.IsRunning() || !mixer) return;
    m_sample = mixer->AllocateSample();
    if (!m_sample) return;
    m_sounds = &sounds;
    mixer->InitSample(m_sample);
    mixer->SetSampleType(m_sample, CAudioMixer::kType16Bit | CAudioMixer::kTypeStereo, CAudioMixer::kFlagSigned);
    mixer->SetPlaybackRate(m_sample, platform::MovieDecoder::kSoundRate);
    mixer->SetVolume(m_sample, std::clamp(volume, 0, kMaxVolume));
    mixer->SetPan(m_sample, CAudioMixer::kCentrePan);
}

// Loads at most two chunks a call and stops early when the mixer has no buffer free or the decoder
// has no sound waiting. It has to be called often enough that the loaded sound does not run out,
// which is why the players also call it while no frame is due.
void CMovie::FeedSound() {
    if (!m_sounds || !m_sample || !m_decoder) return;
    CAudioMixer* mixer = m_sounds->GetMixer();
    std::vector<int16_t> chunk(kSoundChunkFrames * 2);
    for (int i = 0; i < 2 && m_decoder->SoundFramesWaiting() > 0; ++i) {
        const int32_t half = mixer->SampleBufferReady(m_sample);
        if (half < 0) break;
        const size_t n = m_decoder->TakeSound(chunk.data(), kSoundChunkFrames);
        // A stereo frame of 16-bit samples takes 4 bytes, so a full chunk is 16384 bytes.
        mixer->LoadSampleBuffer(m_sample, half, chunk.data(), static_cast<uint32_t>(n * 4));
    }
}

// ---------------------------------------------------------------- modal

bool PlayMovieModal(const std::string& path, bool keysEnd, bool clearFirst, bool stopSounds) {
    IMovieHost* host = GetMovieHost();
    if (!host || host->GetVideoSetting() == 0) return true;
    // Done before StartSound, so the movie's own sample is not among the sounds stopped.
    if (stopSounds) StopSounds(*host);
    CMovie movie;
    if (!movie.Open(path, host->GetClock())) {
        TraceWarning("Can't open (or bad format) video file %s.\n", path.c_str());
        return true;
    }
    CSoundManager* sounds = host->GetSoundManager();
    if (host->GetAudioSetting() && sounds) movie.StartSound(*sounds, MovieVolume(*host));
    host->SetCursorVisible(false);
    platform::Surface* screen = host->GetScreenSurface();
    const platform::Rect render = host->GetRenderRect();
    if (clearFirst && screen) {
        platform::RenderLockGuard lock;
        platform::BltFx fx;
        fx.fillColor = 0;
        const platform::Rect clear{std::max(render.left, 0), std::max(render.top, 0),
                                   std::min(render.right, screen->Width()), std::min(render.bottom, screen->Height())};
        if (!clear.IsEmpty()) screen->Blt(&clear, nullptr, nullptr, platform::DDBLT_COLORFILL | platform::DDBLT_WAIT, &fx);
        host->ClearRenderTarget();
    }
    platform::SurfacePtr surface = MakeMovieSurface(*host, movie.Width(), movie.Height());
    const int32_t W = render.Width();
    const int32_t H = render.Height();
    platform::Rect target = host->GetVideoSetting() == 2 ? StretchedMovieRect(W, H, movie.Width(), movie.Height())
                                                          : CentredMovieRect(W, H, movie.Width(), movie.Height());
    // The rectangle was worked out from the origin, so it is shifted to where the render window
    // lies on the screen surface.
    target = {target.left + render.left, target.top + render.top, target.right + render.left,
              target.bottom + render.top};

    platform::Window* window = host->GetWindow();
    platform::Clock& clock = host->GetClock();
    bool cancelled = false;
    for (;;) {
        platform::Message message;
        // Messages are taken off the queue and, apart from paint and closing, dropped, so keys
        // pressed during the movie do not reach the program afterwards. The continue below empties
        // the queue before the next frame is considered.
        if (window && window->PeekMessage(&message, platform::PM_REMOVE)) {
            if (message.message == platform::WM_KEYDOWN && keysEnd &&
                (message.wParam == platform::VK_ESCAPE || message.wParam == platform::VK_SPACE)) {
                // Both keys end the movie, but only Escape makes the function return false.
                cancelled = message.wParam == platform::VK_ESCAPE;
                break;
            }
            if (message.message == platform::WM_PAINT) host->DispatchPaint(message);
            // Closing the window is not lost: the movie ends and the request
            // goes back to the queue for the program.
            if (message.message == platform::WM_CLOSE || message.message == platform::WM_QUIT ||
                message.message == platform::WM_DESTROY) {
                // The loop must be left right after posting, or the next pass would take the same
                // message out again.
                window->PostMessage(message);
                break;
            }
            continue;
        }
        movie.FeedSound();
        // Tested before Wait, so the movie ends as soon as its last frame has been drawn. A movie
        // with a frame count of 0 ends here on the first pass.
        if (movie.LastDecoded() >= movie.FrameCount()) break;
        if (movie.Wait()) {
            // A short sleep instead of one until the due time keeps messages and sound served
            // while waiting.
            clock.SleepMilliseconds(1);
            continue;
        }
        if (!movie.DoFrame()) break;
        if (surface) {
            movie.CopyToSurface(*surface);
            BlitMovie(screen, surface.get(), target);
        }
        // Advances by one frame even when playback is late. No picture is skipped: Wait stays
        // false and frames follow each other without a pause until they have caught up.
        if (movie.LastDecoded() < movie.FrameCount()) movie.NextFrame();
    }
    movie.Close();
    surface.reset();
    host->AllowQuit();
    // The movie has changed the screen under the cursor, so its background is saved again before
    // the cursor is shown.
    host->SaveCursorBackground();
    host->SetCursorVisible(true);
    return !cancelled;
}

// ---------------------------------------------------------------- CBinkVideo

bool CBinkVideo::Open(const std::string& path, bool stopSounds) {
    Close();
    IMovieHost* host = GetMovieHost();
    if (!host || host->GetVideoSetting() == 0) return false;
    if (stopSounds) StopSounds(*host);
    if (!m_movie.Open(path, host->GetClock())) {
        TraceWarning("Can't open (or bad format) video file %s.\n", path.c_str());
        return false;
    }
    CSoundManager* sounds = host->GetSoundManager();
    if (host->GetAudioSetting() && sounds) m_movie.StartSound(*sounds, MovieVolume(*host));
    host->SetCursorVisible(false);
    m_surface = MakeMovieSurface(*host, m_movie.Width(), m_movie.Height());
    const platform::Rect render = host->GetRenderRect();
    m_target = host->GetVideoSetting() == 1
                   ? CentredMovieRect(render.Width(), render.Height(), m_movie.Width(), m_movie.Height())
                   : StretchedMovieRect(render.Width(), render.Height(), m_movie.Width(), m_movie.Height());
    return true;
}

// Blits on every call, whether or not a new frame was decoded, because the surface keeps the last
// picture. If frame 41 of 100 fails to decode, FrameCount drops to 40, equal to LastDecoded, and
// the call returns false. The movie then stays open until Close.
bool CBinkVideo::DrawFrame(bool front) {
    IMovieHost* host = GetMovieHost();
    if (!host || host->GetVideoSetting() == 0 || !m_movie.IsOpen()) return false;
    m_movie.FeedSound();
    if (!m_movie.Wait() && m_movie.LastDecoded() < m_movie.FrameCount() && m_movie.DoFrame()) {
        if (m_surface) m_movie.CopyToSurface(*m_surface);
        m_movie.NextFrame();
    }
    BlitMovie(front ? host->GetScreenSurface() : host->GetBackSurface(), m_surface.get(), m_target);
    return m_movie.LastDecoded() < m_movie.FrameCount();
}

void CBinkVideo::Close() {
    // Read before closing, as IsOpen is false afterwards. The cursor is brought back only if a
    // movie was open, so the Close at the start of Open and in the destructor has no side effect
    // on an idle object.
    const bool wasOpen = m_movie.IsOpen();
    m_movie.Close();
    m_surface.reset();
    if (!wasOpen) return;
    if (IMovieHost* host = GetMovieHost()) {
        host->SaveCursorBackground();
        host->SetCursorVisible(true);
    }
}

// ---------------------------------------------------------------- loading picture

void SetProgressMovieName(const std::string& name) { Progress().name = name; }
const std::string& GetProgressMovieName() { return Progress().name; }
void SetProgressMovieSuppressed(bool suppressed) { Progress().suppressed = suppressed; }
int32_t GetProgressMovieFrame() { return Progress().movie.IsOpen() ? Progress().movie.LastDecoded() : 0; }

void ShowProgressMovie(int32_t frame) {
    IMovieHost* host = GetMovieHost();
    if (!host) return;
    // Comes before the suppressed test, so the network is served even while no picture is shown.
    host->TickNetwork();
    ProgressMovie& p = Progress();
    if (p.suppressed) return;
    // Hidden even if the movie then fails to open, and shown again by CloseProgressMovie.
    host->SetCursorVisible(false);
    // Opened on the first call that needs it and kept open between calls. After a failure the next
    // call tries again.
    if (!p.movie.IsOpen()) {
        const std::string path = host->GetWorkPath() + "Movies\\" + p.name;
        p.surface.reset();
        if (!p.movie.Open(path, host->GetClock())) {
            TraceWarning("Can't open video file \"%s\"\n", path.c_str());
            return;
        }
        p.surface = MakeMovieSurface(*host, p.movie.Width(), p.movie.Height());
        p.target = host->GetRenderRect();
        host->SaveCursorBackground();
    }
    const int32_t target = std::min(frame, p.movie.FrameCount() - 1);
    // Decodes forward without waiting for the clock, and a lower frame number does not move the
    // picture back. Given 3 on a fresh movie of 100 frames, it decodes 1, 2 and 3 and leaves the
    // current frame at 4. The test for frame 1 makes the first picture appear even when 0 is
    // given.
    while (p.movie.CurrentFrame() < target + 1 || p.movie.CurrentFrame() == 1) {
        // A movie of one frame cannot move past frame 1, so the second condition above would hold
        // on every call. Comparing with the last decoded frame stops it from being decoded again.
        if (p.movie.LastDecoded() == p.movie.CurrentFrame() || !p.movie.DoFrame()) break;
        if (p.surface) p.movie.CopyToSurface(*p.surface);
        if (p.movie.CurrentFrame() >= p.movie.FrameCount()) break;
        p.movie.Goto(p.movie.CurrentFrame() + 1);
    }
    host->LockCursor(true);
    BlitMovie(host->GetScreenSurface(), p.surface.get(), p.target);
    host->SaveCursorBackground();
    host->LockCursor(false);
}

// The name and the suppressed flag stay as they are, so the next ShowProgressMovie opens the movie
// again from its first frame.
void CloseProgressMovie() {
    ProgressMovie& p = Progress();
    p.movie.Close();
    p.surface.reset();
    if (IMovieHost* host = GetMovieHost()) host->SetCursorVisible(true);
}
