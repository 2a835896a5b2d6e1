#pragma once
// The music of the client world: the music system (audio/music_system.h) is
// made with the world client, reads "music.reg" from the resources folder and
// plays through the sound manager's stream. On each zone load every sound
// and the stream stop, the reverb follows the kind of zone (below ground 0.3,
// 1.0, 3.0; in the open none) and the zone's island selects the theme ("final"
// for the zone "gz20g"); the main menu's zone plays the menu theme. On every
// client tick the music steps; the zone music is held until the 90th tick
// after the load, or an earlier tick in combat; the 10th tick applies the
// volume settings again.
#include <cstdint>
#include <string>

#include "audio/music_system.h"
#include "core/random.h"

class CSoundService;
class CZoneList;

class CZoneMusic {
public:
    static constexpr int32_t kHoldTicks = 90;
    static constexpr int32_t kVolumeTick = 10;
    // The music's generator starts from this seed in headless runs, whose
    // sounds keep to the steps.
    static constexpr uint32_t kHeadlessSeed = 0x3051Cu;

    explicit CZoneMusic(CSoundService& sound) : m_sound(sound) {}
    // Makes the music system with "music.reg" of the resources folder (fatal
    // when it is missing). Without sound its requests go nowhere.
    void Create();
    void Destroy() { m_music.Destroy(); m_created = false; }
    // A zone was loaded into the client world: the name the client keeps for
    // it (its objects file, perhaps with its folder and extension, or its
    // id), whether it lies below ground, and the zone list that knows its
    // island.
    void OnZoneLoaded(const std::string& zone, bool dungeon, const CZoneList& zones);
    // One client tick; the client world's combat state (2: in combat).
    void OnTick(int32_t combatState);
    CMusicSystem& Music() { return m_music; }
    bool IsCreated() const { return m_created; }

private:
    CSoundService& m_sound;
    // The music draws from a generator of its own: the game's stays the same
    // whatever the music does.
    CRandom m_random;
    CMusicSystem m_music;
    bool m_created = false;
    int32_t m_ticks = 0;
    int32_t m_combatState = 0;
};
