#pragma once
// A player who skips the next movie in a program test: once armed, the first
// modal movie that shows gets one Space press, the key that ends it, in the
// window the movie reads. The press comes while the movie plays and at no
// other time: Space is also the zone's pause key, so a press that missed the
// movie would pause the game.
//
// While armed the skipper stands between the program and its movie host and
// hands every call on; the play disarms it once the movie is over (or the
// game went on without one), before the program ends.
#include <cstdint>
#include <string>

#include "audio/movie_player.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace testing_support {

class CMovieSkipper final : public IMovieHost {
public:
    static constexpr uint32_t kSpaceScan = 57;

    CMovieSkipper() = default;
    CMovieSkipper(const CMovieSkipper&) = delete;
    CMovieSkipper& operator=(const CMovieSkipper&) = delete;
    ~CMovieSkipper() override { Disarm(); }

    // Without a program movie host there is nothing to skip.
    void Arm() {
        if (m_inner) return;
        m_inner = SetMovieHost(this);
        if (!m_inner) SetMovieHost(nullptr);
    }
    void Disarm() {
        if (m_inner && GetMovieHost() == this) SetMovieHost(m_inner);
        m_inner = nullptr;
    }
    // Whether a movie showed and was given the press.
    bool Skipped() const { return m_skipped; }

    int32_t GetVideoSetting() override { return m_inner->GetVideoSetting(); }
    bool GetAudioSetting() override { return m_inner->GetAudioSetting(); }
    int32_t GetStreamingVolume() override { return m_inner->GetStreamingVolume(); }
    bool GetDrawingTarget() override { return m_inner->GetDrawingTarget(); }
    std::string GetWorkPath() override { return m_inner->GetWorkPath(); }
    platform::DisplayDevice* GetDisplayDevice() override { return m_inner->GetDisplayDevice(); }
    platform::Surface* GetScreenSurface() override { return m_inner->GetScreenSurface(); }
    platform::Surface* GetBackSurface() override { return m_inner->GetBackSurface(); }
    platform::Rect GetRenderRect() override { return m_inner->GetRenderRect(); }
    void ClearRenderTarget() override { m_inner->ClearRenderTarget(); }
    platform::Window* GetWindow() override { return m_inner->GetWindow(); }
    void DispatchPaint(const platform::Message& message) override { m_inner->DispatchPaint(message); }
    // The movie hides the cursor once it is open and about to show: the
    // player sees it and presses Space.
    void SetCursorVisible(bool visible) override {
        m_inner->SetCursorVisible(visible);
        if (visible || m_skipped) return;
        platform::Window* window = m_inner->GetWindow();
        if (!window) return;
        window->PostMessage({platform::WM_KEYDOWN, platform::VK_SPACE, platform::MakeKeyData(kSpaceScan, false, false)});
        m_skipped = true;
    }
    void SaveCursorBackground() override { m_inner->SaveCursorBackground(); }
    void LockCursor(bool locked) override { m_inner->LockCursor(locked); }
    void TickNetwork() override { m_inner->TickNetwork(); }
    void AllowQuit() override { m_inner->AllowQuit(); }
    CSoundManager* GetSoundManager() override { return m_inner->GetSoundManager(); }
    platform::Clock& GetClock() override { return m_inner->GetClock(); }

private:
    IMovieHost* m_inner = nullptr;
    bool m_skipped = false;
};

} // namespace testing_support
