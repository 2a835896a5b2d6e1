#pragma once
// What the terrain needs of the texture manager and of the sound manager,
// as narrow views: the terrain asks for its tile pages by name, and plays its
// ambient loops and one-shot sounds. Each has a null form (pages that load,
// a sound manager without a listener) for a terrain that nothing draws or
// hears.
#include <cstdint>
#include <string>

#include "core/vector.h"

class CTexture;

// The tile texture pages of a zone (".mmp" pictures in the open packs).
class ITerrainTexturePages {
public:
    virtual ~ITerrainTexturePages() = default;
    // True when the picture "<name>.mmp" is in one of the open packs.
    virtual bool HasPage(const std::string& name) = 0;
    // Takes the page as a terrain texture and loads its pixels; false when
    // they cannot be loaded.
    virtual bool LoadPage(const std::string& name) = 0;
    // Lets go of every page taken.
    virtual void ReleasePages() = 0;
    // The page taken n-th (the ground's pages, then the water's); null when
    // there is none or nothing draws.
    virtual CTexture* GetPage(int32_t index) {
        (void)index;
        return nullptr;
    }
};

class CNullTerrainTexturePages : public ITerrainTexturePages {
public:
    bool HasPage(const std::string&) override { return false; }
    bool LoadPage(const std::string&) override { return true; }
    void ReleasePages() override {}
};

// The sound manager as the ambient sounds use it. Handles are -1 for none.
class ITerrainSoundPlayer {
public:
    virtual ~ITerrainSoundPlayer() = default;
    // True when the sample is in the sound packs.
    virtual bool FindSample(const std::string& name) = 0;
    // The listener's position and facing direction; false without a listener.
    virtual bool GetListener(CVector& position, CVector& facing) = 0;
    // The world's hour of the day, 0 .. 24.
    virtual float GetWorldHour() = 0;
    // A looping sound at the effects volume that fades as the listener rises.
    virtual int32_t PlayLoop(const std::string& name, int32_t priority, int32_t volume, int32_t pan) = 0;
    // A sound once at a place, heard fully within `near` and not past `far`.
    virtual int32_t PlayAt(const std::string& name, const CVector& position, int32_t priority, float near,
                           float far) = 0;
    virtual void SetVolumePan(int32_t handle, int32_t volume, int32_t pan) = 0;
    virtual void Stop(int32_t handle) = 0;
};

class CNullTerrainSoundPlayer : public ITerrainSoundPlayer {
public:
    bool FindSample(const std::string&) override { return false; }
    bool GetListener(CVector&, CVector&) override { return false; }
    float GetWorldHour() override { return 12.0f; }
    int32_t PlayLoop(const std::string&, int32_t, int32_t, int32_t) override { return -1; }
    int32_t PlayAt(const std::string&, const CVector&, int32_t, float, float) override { return -1; }
    void SetVolumePan(int32_t, int32_t, int32_t) override {}
    void Stop(int32_t) override {}
};
