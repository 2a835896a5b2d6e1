#pragma once
// The program's movies: the shell's start-up movies and loading picture, the
// script and game-flow movies, and the zone loading picture of the world
// server, all played by the movie player (audio/movie_player.h) on the
// renderer's screen surface, with the game window's messages, the settings
// and the sound manager. In headless runs movies are paced by a clock that
// moves only when the player waits, so a movie costs its decoding and no
// real time.
#include <cstdint>
#include <string>

#include "app/shell_services.h"
#include "audio/movie_player.h"
#include "platform/clock.h"
#include "server/progress_movie.h"

class CSoundService;
class CVisualizatorRenderer;
class CWindowShellPlatform;

class CMovieService final : public IMovieService, public IMovieHost, public IProgressMovie {
public:
    CMovieService(CVisualizatorRenderer& renderer, CWindowShellPlatform& window, CSoundService& sound,
                  ICursorService& cursor, bool headless);
    ~CMovieService() override;

    // IMovieService: the shell's movie list plays with keys ending the movie
    // when `keysEnd`, without clearing, stopping sounds when asked.
    void PlayModal(const std::string& path, bool keysEnd, bool stopSounds) override;
    // Shows the first frame of the loading picture and closes it (the picture
    // stays on the screen).
    void ShowLoadingFrame(const std::string& name) override;

    // IProgressMovie (the world server's zone loading).
    void Choose(const std::string& movie) override { SetProgressMovieName(movie); }
    void Show(int32_t step) override { ShowProgressMovie(step); }

    // IMovieHost
    int32_t GetVideoSetting() override;
    bool GetAudioSetting() override;
    int32_t GetStreamingVolume() override;
    bool GetDrawingTarget() override;
    std::string GetWorkPath() override;
    platform::DisplayDevice* GetDisplayDevice() override;
    platform::Surface* GetScreenSurface() override;
    platform::Surface* GetBackSurface() override;
    platform::Rect GetRenderRect() override;
    platform::Window* GetWindow() override;
    void SetCursorVisible(bool visible) override { m_cursor.SetVisible(visible); }
    // Movies draw on the visible surface: the cursor's background is taken there.
    void SaveCursorBackground() override { m_cursor.SaveBackground(true); }
    void LockCursor(bool locked) override { locked ? m_cursor.Lock() : m_cursor.Unlock(); }
    void TickNetwork() override;
    CSoundManager* GetSoundManager() override;
    platform::Clock& GetClock() override;

private:
    CVisualizatorRenderer& m_renderer;
    CWindowShellPlatform& m_window;
    CSoundService& m_sound;
    ICursorService& m_cursor;
    bool m_headless;
    platform::ManualClock m_virtualClock;
    IMovieHost* m_previous = nullptr;
};
