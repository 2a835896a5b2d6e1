#pragma once
// Floating hit points: the numbers that rise from a unit's head for three
// seconds when it takes damage or gains experience, fading as they go, some
// with a label under them. A number rises straight up by its unit's height on
// the screen, so it stays over the unit at any distance of the camera. They
// are drawn last in the frame as screen-space quads cut from the texture
// "numbers":
//   digit d        u (d mod 4) / 8 .. + 1/8, v 1 - (d div 4) * 0.15625 .. - 0.15625
//   marker         u 0.5 .. 1, v 1 .. 0.84375 (a negative kind, shown one frame)
//   labels 1-3     u 0 .. 1, v 0.5390625, 0.390625, 0.2421875 .. 0.09375
// (v is 1 at the texture's first row).
#include <cstdint>
#include <vector>

#include "client/world_client_parts.h"
#include "core/clip_screen_triangle.h"

class CTexture;
class CTextureManager;
class CUnit;
class CWorldClient;

class CFlyingHitPoints final : public IClientHitPoints {
public:
    // Kind bits: labels 1, 2 and 3 (3 also colours the number cyan and starts
    // it half a second late: experience); a negative kind shows the marker.
    static constexpr uint32_t kLabel1 = 0x1;
    static constexpr uint32_t kLabel2 = 0x2;
    static constexpr uint32_t kExperience = 0x8;
    static constexpr uint32_t kMarker = 0x80000000u;
    static constexpr int32_t kTextureKind = 6;
    static constexpr uint32_t kNumbersTextureMark = 0x40000;
    static constexpr const char* kTextureName = "numbers";
    // Milliseconds an entry rises, and the delay of experience.
    static constexpr int32_t kLifetime = 3000;
    static constexpr int32_t kExperienceDelay = 500;

    struct SEntry {
        int32_t key = 0;
        int32_t amount = 0;
        uint32_t kind = 0;
        uint32_t start = 0;
    };

    explicit CFlyingHitPoints(CWorldClient& client);
    ~CFlyingHitPoints() override;

    // Takes the texture "numbers" of the manager (made and loaded when
    // missing) and holds it; without a manager there is nothing to draw with.
    void AttachTexture(CTextureManager* textures);
    // Holds the texture (null: none), releasing the one held before.
    void SetTexture(CTexture* texture);
    CTexture* GetTexture() const { return m_texture; }

    // A number for the unit; key 0 and negative amounts are ignored.
    void Add(int32_t key, int32_t amount, uint32_t kind);
    // The view: the client world found the unit of the key.
    void Show(int32_t key, float amount, int32_t kind) override;
    void Destroy() override;
    // Drops expired entries and draws the rest over their units; 0 without
    // a texture. A texture the renderer refuses ends the program.
    int Draw(CVisualizator& renderer) override;
    // The same with a screen size given (the renderer's surface otherwise).
    int Draw(CVisualizator& renderer, int32_t screenWidth, int32_t screenHeight);

    const std::vector<SEntry>& GetEntries() const { return m_entries; }

private:
    // The quads of one entry at the unit's anchor; false when it is not drawn.
    bool BuildEntry(const SEntry& entry, CUnit& unit, float t, int32_t width, int32_t height);

    CWorldClient& m_client;
    CTexture* m_texture = nullptr;
    std::vector<SEntry> m_entries;
    // One entry's vertices and indices, kept between frames.
    std::vector<CTLVertex> m_vertices;
    std::vector<uint16_t> m_indices;
};
