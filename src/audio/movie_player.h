#pragma once
// Movie playback: every frame is decoded (platform/movie_decoder.h) into an
// off-screen surface and copied onto the render window's screen surface with
// a blit, so a movie never needs the 3D scene. Three uses:
//   PlayMovieModal    plays a movie full screen and takes over the program
//                     until it ends (Escape or Space may end it);
//   CBinkVideo        a movie a screen steps itself, one call a frame, and
//                     draws where it wants;
//   ShowProgressMovie the loading picture, stepped to a frame that tells how
//                     far loading has come.
// A movie name is found as given or with the same stem and an open
// container's extension, without regard to letter case. The movie's sound
// plays through a streamed sample of the sound manager's mixer.
//
// "Video" 0 turns every movie off; a movie that does not open or decode
// leaves a warning and plays nothing; a movie surface that cannot be locked
// or unlocked is fatal. Main thread only; surface work is done under the
// render lock.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/surface.h"
#include "platform/surface_types.h"

class CSoundManager;
namespace platform {
class Clock;
class DisplayDevice;
class MovieDecoder;
class Window;
struct Message;
} // namespace platform

// What movies need of the program.
class IMovieHost {
public:
    virtual ~IMovieHost() = default;
    // The settings "Video" (0 off, 1 centred, 2 stretched), "Audio",
    // "AudioStreaming" (per cent) and "DrawingTarget".
    virtual int32_t GetVideoSetting() = 0;
    virtual bool GetAudioSetting() = 0;
    virtual int32_t GetStreamingVolume() = 0;
    virtual bool GetDrawingTarget() = 0;
    // The work path (ending in a backslash), where the loading picture's
    // folder "Movies" lies.
    virtual std::string GetWorkPath() = 0;
    // The display device the surfaces come from, the render window's screen
    // (front) and back surfaces and its rectangle; null when there is no
    // display (nothing is drawn then).
    virtual platform::DisplayDevice* GetDisplayDevice() = 0;
    virtual platform::Surface* GetScreenSurface() = 0;
    virtual platform::Surface* GetBackSurface() = 0;
    virtual platform::Rect GetRenderRect() = 0;
    // Clears the render device's target (after the screen rectangle was
    // filled with colour 0).
    virtual void ClearRenderTarget() {}
    // The window whose messages a modal movie reads (null: none) and what a
    // paint message does.
    virtual platform::Window* GetWindow() = 0;
    virtual void DispatchPaint(const platform::Message& message) { (void)message; }
    // The software cursor.
    virtual void SetCursorVisible(bool visible) = 0;
    virtual void SaveCursorBackground() = 0;
    virtual void LockCursor(bool locked) { (void)locked; }
    // Keeps the network timers ticking during a long load.
    virtual void TickNetwork() {}
    // Lets the program be quit again once a modal movie has ended.
    virtual void AllowQuit() {}
    // The sound manager (null: movies are silent) and the clock that paces
    // the frames (sleeping on it waits).
    virtual CSoundManager* GetSoundManager() = 0;
    virtual platform::Clock& GetClock() = 0;
};

// The program's movie host (null: no movie plays); the previous is answered.
IMovieHost* SetMovieHost(IMovieHost* host);
IMovieHost* GetMovieHost();

// Where a movie of w x h goes in a render rectangle of W x H: centred at its
// own size, or stretched to the full width keeping its shape.
platform::Rect CentredMovieRect(int32_t W, int32_t H, int32_t w, int32_t h);
platform::Rect StretchedMovieRect(int32_t W, int32_t H, int32_t w, int32_t h);

// An open movie: the decoder, its pacing and its sound.
class CMovie {
public:
    CMovie();
    ~CMovie();
    CMovie(const CMovie&) = delete;
    CMovie& operator=(const CMovie&) = delete;

    // Opens the movie a game path names; false when none opens.
    bool Open(const std::string& path, platform::Clock& clock);
    void Close();
    bool IsOpen() const;
    int32_t Width() const;
    int32_t Height() const;
    int32_t FrameCount() const;
    // The frame the next DoFrame decodes (1-based) and the last decoded (0:
    // none yet).
    int32_t CurrentFrame() const { return m_current; }
    int32_t LastDecoded() const { return m_lastDecoded; }
    // True while the current frame is not yet due.
    bool Wait();
    // Decodes the current frame; false when it does not decode (the movie
    // then counts as ended).
    bool DoFrame();
    void NextFrame();
    void Goto(int32_t frame);
    // Writes the decoded frame into the surface (locked for it); a surface
    // that cannot be locked or unlocked is fatal.
    void CopyToSurface(platform::Surface& surface) const;
    // Plays the movie's sound through a streamed sample of the mixer at the
    // volume (0..127); fed as the frames are decoded.
    void StartSound(CSoundManager& sounds, int32_t volume);
    void FeedSound();

private:
    std::unique_ptr<platform::MovieDecoder> m_decoder;
    platform::Clock* m_clock = nullptr;
    int32_t m_current = 1;
    int32_t m_lastDecoded = 0;
    uint32_t m_start = 0;  // when frame 1 was due
    bool m_started = false;
    bool m_ended = false;
    CSoundManager* m_sounds = nullptr;
    int32_t m_sample = 0;
};

// Plays the movie modally: false when Escape ended it, true otherwise (also
// when it did not play).
bool PlayMovieModal(const std::string& path, bool keysEnd, bool clearFirst, bool stopSounds);

class CBinkVideo {
public:
    CBinkVideo() = default;
    ~CBinkVideo() { Close(); }
    CBinkVideo(const CBinkVideo&) = delete;
    CBinkVideo& operator=(const CBinkVideo&) = delete;

    bool Open(const std::string& path, bool stopSounds);
    // Steps when the next frame is due and blits the current frame onto the
    // front or back surface; true while frames remain.
    bool DrawFrame(bool front);
    void Close();
    const platform::Rect& GetTargetRect() const { return m_target; }
    bool IsOpen() const { return m_movie.IsOpen(); }

private:
    CMovie m_movie;
    platform::SurfacePtr m_surface;
    platform::Rect m_target;
};

// The loading picture: its file name in the work path's folder "Movies"
// (starts as "progres.bik"), and the flag that suppresses it while object
// files load.
void SetProgressMovieName(const std::string& name);
const std::string& GetProgressMovieName();
void SetProgressMovieSuppressed(bool suppressed);
void ShowProgressMovie(int32_t frame);
void CloseProgressMovie();
// The open loading picture's decoded frame (0: not open), for tests.
int32_t GetProgressMovieFrame();
