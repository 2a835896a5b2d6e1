#pragma once
// Prints on the ground of the client world: pools of blood (CBloodPrints),
// footprints (CFootPrints) and scorch marks (CFirePrints). Each is a textured
// rectangle projected once onto the ground and the walkable surfaces below
// it (again while a blood pool spreads), drawn with an opacity that holds
// while the print is fresh and falls over its last fade-time ticks.
// CTerrainPrints makes them for the client world with the prints database.
#include <cstdint>
#include <memory>
#include <string>

#include "client/world_client_parts.h"
#include "core/aligned_array.h"
#include "core/projected_mesh_builder.h"

class CD3DDevice;
class CStream;
class CTexture;
class CTextureManager;
class CWorldClient;
class CPrintsDatabase;

class CPrintsBase {
public:
    virtual ~CPrintsBase();
    CPrintsBase(const CPrintsBase&) = delete;
    CPrintsBase& operator=(const CPrintsBase&) = delete;

    // One tick: answers the ticks left; the owner drops the print at 0.
    virtual int32_t Update();
    virtual void Read(CStream& stream);
    virtual void Write(CStream& stream);

    // Projects the rectangle onto what lies under it (once, or again when
    // marked), with the atlas cell's texture coordinates, lifted 0.01.
    void BuildGeometry(CWorldClient& client);
    // Draws the print; 1 when hidden, else the device's answer.
    int Draw(CWorldClient& client, CD3DDevice& device);

    bool IsBuilt() const { return m_built != 0; }
    bool GetVisible() const { return m_visible != 0; }
    float GetOpacity() const { return m_opacity; }
    float GetBaseOpacity() const { return m_baseOpacity; }
    int32_t GetLifetime() const { return m_lifetime; }
    int32_t GetFadeTime() const { return m_fadeTime; }
    float GetHalfX() const { return m_halfX; }
    float GetHalfY() const { return m_halfY; }
    float GetGrowth() const { return m_growth; }
    float GetAngle() const { return m_angle; }
    float GetTextureAngle() const { return m_textureAngle; }
    uint32_t GetColourWord() const { return m_colour; }
    uint8_t GetBorderFog() const { return m_borderFog; }
    const std::string& GetTextureName() const { return m_textureName; }
    void GetAtlasCell(float& u, float& v, float& uScale, float& vScale) const {
        u = m_u;
        v = m_v;
        uScale = m_uScale;
        vScale = m_vScale;
    }
    const CAlignedArray<CVertexBlock4>& GetPositions() const { return m_positions; }
    const CAlignedArray<CTexCoord>& GetTexCoords() const { return m_texCoords; }
    const CAlignedArray<uint16_t>& GetIndices() const { return m_indices; }

protected:
    CPrintsBase(CTextureManager* textures, const SPrintSpec& spec, uint8_t borderFog, const char* texture);
    // Binds the texture of the name (made as kind 6 and loaded when no
    // texture has it).
    void BindTexture(const std::string& name);

    uint8_t m_built = 0;
    uint8_t m_visible = 1;
    float m_x = 0.0f, m_y = 0.0f;
    float m_halfX = 0.0f, m_halfY = 0.0f;
    float m_growth = 0.0f;
    // The full range of ticks (a lifetime is not cut to 16 bits).
    int32_t m_lifetime = 0;
    std::string m_textureName;
    CTexture* m_texture = nullptr;
    CTextureManager* m_textures = nullptr;
    float m_u = 0.0f, m_v = 0.0f, m_uScale = 1.0f, m_vScale = 1.0f;
    float m_textureAngle = 0.0f;
    float m_angle = 0.0f;
    uint8_t m_borderFog = 255;
    float m_opacity = 1.0f;
    float m_baseOpacity = 0.0f;
    uint32_t m_colour = 0xFFFFFFFFu;
    int32_t m_fadeTime = 0;
    CAlignedArray<CVertexBlock4> m_positions;
    CAlignedArray<CTexCoord> m_texCoords;
    CAlignedArray<uint16_t> m_indices;
};

class CBloodPrints final : public CPrintsBase, public IBloodPrint {
public:
    // A print's half-size spreads to its target over the first spread steps;
    // its turn on the atlas and on the ground come from the sequence.
    CBloodPrints(CTextureManager* textures, const SPrintSpec& spec, uint8_t borderFog, uint32_t& sequence);
    int32_t Update() override;
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    bool Step() override { return Update() != 0; }
    int DrawOnGround(CWorldClient& client, CD3DDevice& device) override { return Draw(client, device); }
    float GetX() const override { return m_x; }
    float GetY() const override { return m_y; }
    void SetColour(uint32_t argb) override { m_colour = argb; }
    float GetHalfSize() const override { return m_halfX; }
    uint8_t GetFlag() const override { return m_flag; }
    uint32_t GetVariant() const override { return m_variant; }
    int32_t GetSpreadSteps() const { return m_spreadSteps; }
    float GetTurnSpeed() const { return m_turnSpeed; }

private:
    float m_turnSpeed = 0.0f;
    int32_t m_spreadSteps = 0;
    uint32_t m_variant = 0;
    uint8_t m_flag = 0;
};

class CFootPrints final : public CPrintsBase, public IFootPrint {
public:
    CFootPrints(CTextureManager* textures, const SPrintSpec& spec, uint8_t borderFog);
    void Read(CStream& stream) override;
    void Write(CStream& stream) override;
    bool Step() override { return Update() != 0; }
    int DrawOnGround(CWorldClient& client, CD3DDevice& device) override { return Draw(client, device); }
    float GetX() const override { return m_x; }
    float GetY() const override { return m_y; }
    float GetRevealFactor() const override { return m_reveal; }
    bool IsVisible() const override { return m_visible != 0; }
    void Reveal() override { m_visible = 1; }
    int32_t GetVariant() const { return m_variant; }

private:
    float m_reveal = 0.0f;
    int32_t m_variant = -1;
};

class CFirePrints final : public CPrintsBase, public IGroundPrint {
public:
    // The quarter of the atlas it shows comes from the sequence.
    CFirePrints(CTextureManager* textures, const SPrintSpec& spec, uint8_t borderFog, uint32_t& sequence);
    bool Step() override { return Update() != 0; }
    int DrawOnGround(CWorldClient& client, CD3DDevice& device) override { return Draw(client, device); }
};

// The client world's print maker: the three kinds over the terrain's border
// fog and the client world's textures, with the parameters of a database.
class CTerrainPrints : public IClientPrints {
public:
    CTerrainPrints(CWorldClient& client, const CPrintsDatabase& database) : m_client(client), m_database(database) {}
    bool GetParams(int32_t table, int32_t material, bool wet, SPrintParams& out) const override;
    std::unique_ptr<IBloodPrint> MakeBloodPrint(const SPrintSpec& spec) override;
    std::unique_ptr<IFootPrint> MakeFootPrint(const SPrintSpec& spec) override;
    std::unique_ptr<IGroundPrint> MakeFirePrint(const SPrintSpec& spec) override;

private:
    uint8_t BorderFogAt(float x, float y) const;
    CTextureManager* Textures() const;

    CWorldClient& m_client;
    const CPrintsDatabase& m_database;
    // The prints' random turns: a C run-time style sequence of their own, so
    // that laying prints (which only units drawn with their figures do) never
    // moves the game's sequence.
    uint32_t m_sequence = 1;
};
