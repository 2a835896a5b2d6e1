/*
 * Connects the movie player to the program. The constructor registers the object as movie host,
 * and from then on the player's questions about settings, surfaces, window, sound and clock are
 * answered from the renderer, the window shell, the sound service and the settings record. The
 * answers are looked up anew at each call, and a missing display or sound manager is reported as
 * null.
 */
#include "app/movie_service.h"

#include "app/game_settings.h"
#include "app/sound_service.h"
#include "app/visualizator_renderer.h"
#include "app/window_shell_platform.h"
#include "gfx/dx_direct_draw.h"
#include "net/net_sessions.h"

namespace {

// An empty path stays empty, since a lone backslash would name the root of the drive.
std::string WithBackslash(std::string path) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path;
}

} // namespace

CMovieService::CMovieService(CVisualizatorRenderer& renderer, CWindowShellPlatform& window, CSoundService& sound,
                             ICursorService& cursor, bool headless)
    : m_renderer(renderer), m_window(window), m_sound(sound), m_cursor(cursor), m_headless(headless) {
    m_previous = SetMovieHost(this);
}

// The progress movie is closed while this object is still the host. The previous host is put back
// last, so nested services must end in the reverse order of their creation.
CMovieService::~CMovieService() {
    CloseProgressMovie();
    SetMovieHost(m_previous);
}

void CMovieService::PlayModal(const std::string& path, bool keysEnd, bool stopSounds) {
    PlayMovieModal(path, keysEnd, false, stopSounds);
}

void CMovieService::ShowLoadingFrame(const std::string& name) {
    SetProgressMovieName(name);
    ShowProgressMovie(0);
    CloseProgressMovie();
}

int32_t CMovieService::GetVideoSetting() { return g_GameSettings.video; }
bool CMovieService::GetAudioSetting() { return g_GameSettings.audio != 0; }
int32_t CMovieService::GetStreamingVolume() { return g_GameSettings.audioStreaming; }
bool CMovieService::GetDrawingTarget() { return g_GameSettings.drawingTarget != 0; }
std::string CMovieService::GetWorkPath() { return WithBackslash(g_GameSettings.workPath); }

platform::DisplayDevice* CMovieService::GetDisplayDevice() {
    CDXDirectDraw* draw = m_renderer.GetDirectDraw();
    return draw ? draw->GetDisplayDevice() : nullptr;
}

platform::Surface* CMovieService::GetScreenSurface() {
    CDXDirectDraw* draw = m_renderer.GetDirectDraw();
    return draw && draw->GetPrimarySurface() ? draw->GetPrimarySurface()->GetSurface() : nullptr;
}

platform::Surface* CMovieService::GetBackSurface() {
    CDXDirectDraw* draw = m_renderer.GetDirectDraw();
    return draw && draw->GetRenderSurface() ? draw->GetRenderSurface()->GetSurface() : nullptr;
}

// Prefers the viewport, then the whole screen surface, and gives an empty rectangle when there is
// neither.
platform::Rect CMovieService::GetRenderRect() {
    CDXDirectDraw* draw = m_renderer.GetDirectDraw();
    if (draw && !draw->GetViewport().IsEmpty()) return draw->GetViewport();
    platform::Surface* screen = GetScreenSurface();
    return screen ? platform::Rect{0, 0, screen->Width(), screen->Height()} : platform::Rect{};
}

platform::Window* CMovieService::GetWindow() { return m_window.GetWindow(); }

void CMovieService::TickNetwork() { TickNetSessions(); }

// A manager that exists but is not running is reported as null, like no sound at all.
CSoundManager* CMovieService::GetSoundManager() {
    return m_sound.Manager().IsRunning() ? &m_sound.Manager() : nullptr;
}

platform::Clock& CMovieService::GetClock() { return m_headless ? m_virtualClock : platform::GetClock(); }
