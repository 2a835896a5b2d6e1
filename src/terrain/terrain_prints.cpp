/*
 * Ages, projects and draws the textured marks left on the ground. A print binds its texture and
 * picks its atlas cell when it is made; each tick then lowers its lifetime and derives its
 * opacity, and drawing builds the projected mesh when it is missing or marked stale. That mark is
 * the link between ticking and drawing: a spreading blood pool clears it, as does reading a print
 * from a stream. The maker at the end supplies textures, border fog and one random sequence shared
 * by the blood and fire prints it makes.
 */
#include "terrain/terrain_prints.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "client/world_client.h"
#include "core/stream.h"
#include "gfx/d3d_device.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "platform/crt_rand.h"
#include "terrain/prints_database.h"

namespace {

constexpr float kQuarterTurn = 1.5707964f;
// The kind of texture prints make when none of the name exists.
constexpr int32_t kPrintTextureKind = 6;
constexpr int32_t kMaxTextureName = 256;

// A random quarter 0 .. 3 of a C run-time style sequence.
int32_t RandomQuarter(uint32_t& sequence) { return (platform::CrtRandStep(sequence) * 4 / 32767) % 4; }

// A random angle in [0, 2 pi) in steps of 0.001.
float RandomAngle(uint32_t& sequence) {
    // The modulo folds the highest random value back to 0, as 32767 would otherwise give a full
    // turn; 16384 gives 3141 and so 3.141.
    return static_cast<float>((6283 * platform::CrtRandStep(sequence) / 32767) % 6283) * 0.001f;
}

} // namespace

CPrintsBase::CPrintsBase(CTextureManager* textures, const SPrintSpec& spec, uint8_t borderFog, const char* texture)
    : m_x(spec.x),
      m_y(spec.y),
      m_halfX(spec.halfX),
      m_halfY(spec.halfY),
      m_lifetime(spec.params.lifetime),
      m_textures(textures),
      m_angle(spec.angle),
      m_borderFog(borderFog),
      m_baseOpacity(spec.params.opacity),
      m_fadeTime(spec.params.fadeTime) {
    BindTexture(texture);
}

CPrintsBase::~CPrintsBase() {
    // Gives back the one reference BindTexture took.
    if (m_texture) m_texture->Release();
}

// Swaps the texture and its reference. Without a texture manager the print keeps only the name and
// has a null texture.
void CPrintsBase::BindTexture(const std::string& name) {
    m_textureName = name;
    if (m_texture) m_texture->Release();
    m_texture = m_textures ? m_textures->GetLoadedTexture(kPrintTextureKind, name) : nullptr;
    if (m_texture) m_texture->AddRef();
}

int32_t CPrintsBase::Update() {
    m_halfX += m_growth;
    m_halfY += m_growth;
    --m_lifetime;
    // Negative while more ticks are left than the fade lasts, which the clamp below turns into
    // full base opacity. With a fade time of 100 and 25 ticks left it is 0.75, leaving a quarter
    // of the base opacity. A fade time of 0 means no fading.
    const float faded = m_fadeTime > 0 ? static_cast<float>(m_fadeTime - m_lifetime) / static_cast<float>(m_fadeTime)
                                       : 0.0f;
    m_opacity = m_baseOpacity * (1.0f - std::max(0.0f, faded));
    return m_lifetime;
}

// The order and widths must match Read exactly. The current opacity and the mesh are not written:
// the next Update derives the one, the next Draw the other.
void CPrintsBase::Write(CStream& s) {
    for (float v : {m_x, m_y, m_halfX, m_halfY, m_growth}) s.WriteFloat(v);
    s.WriteInt32(m_lifetime);
    s.WriteSz(m_textureName);
    for (float v : {m_u, m_v, m_uScale, m_vScale, m_textureAngle, m_angle}) s.WriteFloat(v);
    s.WriteUInt8(m_borderFog);
    s.WriteFloat(m_baseOpacity);
    s.WriteInt32(m_fadeTime);
    s.WriteUInt32(m_colour);
}

void CPrintsBase::Read(CStream& s) {
    for (float* v : {&m_x, &m_y, &m_halfX, &m_halfY, &m_growth}) *v = s.ReadFloat();
    m_lifetime = s.ReadInt32();
    std::string name;
    s.ReadSz(name, kMaxTextureName - 1);
    for (float* v : {&m_u, &m_v, &m_uScale, &m_vScale, &m_textureAngle, &m_angle}) *v = s.ReadFloat();
    m_borderFog = s.ReadUInt8();
    m_baseOpacity = s.ReadFloat();
    m_fadeTime = s.ReadInt32();
    m_colour = s.ReadUInt32();
    BindTexture(name);
    // The mesh still belongs to the old values, so the next Draw has to project again.
    m_built = 0;
}

void CPrintsBase::BuildGeometry(CWorldClient& client) {
    // One height, taken at the centre, serves all four corners: the rectangle is level, and the
    // projection fits it to the ground.
    const float h = client.GetFloorHeight(m_x, m_y);
    const float c = std::cos(m_angle), s = std::sin(m_angle);
    const float w = m_halfX, l = m_halfY;
    // The half sizes turned by the print's angle. At angle 0, corner 0 lies at (+w, -l), corner 1
    // at (-w, -l) and corner 3 at (+w, +l), so U runs towards negative x and V towards positive y.
    const CVector corners[4] = {
        {m_x + c * w + s * l, m_y + s * w - c * l, h},
        {m_x - c * w + s * l, m_y - s * w - c * l, h},
        {m_x - c * w - s * l, m_y - s * w + c * l, h},
        {m_x + c * w - s * l, m_y + s * w + c * l, h},
    };
    // Corner 0 is the image's origin, corner 1 the end of its U axis, corner
    // 3 the end of its V axis.
    CProjectedMeshBuilder::ProjectorMatrix projector = {};
    const CVector* columns[4] = {&corners[3], nullptr, &corners[1], &corners[0]};
    for (int32_t column : {0, 2, 3}) {
        projector[0][column] = columns[column]->x;
        projector[1][column] = columns[column]->y;
        projector[2][column] = columns[column]->z;
    }
    client.CollectDecalGeometry(CVector(0.0f, 0.0f, -1.0f), CVector(m_x, m_y, h + 1.0f), std::max(w, l), projector,
                                m_positions, m_texCoords, m_indices, false, true);
    const float tc = std::cos(m_textureAngle), ts = std::sin(m_textureAngle);
    // Turns the image about its centre before scaling it into the atlas cell; the other order
    // would swing it into neighbouring cells. A quarter turn takes (1, 0.5) to (0.5, 1), which
    // with a scale of 0.25 and a cell at u = 0.5 ends at u = 0.625.
    for (CTexCoord& uv : m_texCoords) {
        const float u = uv.u - 0.5f, v = uv.v - 0.5f;
        uv.u = (u * tc - v * ts + 0.5f) * m_uScale + m_u;
        uv.v = (v * tc + u * ts + 0.5f) * m_vScale + m_v;
    }
    // The small lift keeps the mesh from lying exactly in the surface it covers, where the two
    // would flicker in the depth test.
    for (CVertexBlock4& block : m_positions)
        for (float& z : block.z) z += 0.01f;
    m_built = 1;
}

int CPrintsBase::Draw(CWorldClient& client, CD3DDevice& device) {
    if (!m_visible) return 1;
    // Built at the first draw, so prints that are never shown cost no projection.
    if (!m_built) BuildGeometry(client);
    const uint32_t alpha = static_cast<uint32_t>(std::lround(std::clamp(m_opacity, 0.0f, 1.0f) * 255.0f));
    // Replaces only the alpha byte and keeps the tint: opacity 0.5 rounds to 128 and turns
    // 0xFFFFFFFF into 0x80FFFFFF.
    m_colour = (m_colour & 0x00FFFFFFu) | alpha << 24;
    const int32_t blockCount = m_positions.GetSize();
    // A print with nothing beneath it answers like a hidden one; it stays marked as built, so the
    // projection is not repeated each frame.
    if (blockCount == 0 || m_indices.GetSize() == 0) return 1;
    // The device takes positions with a w lane; the copy goes into storage
    // kept from print to print and frame to frame (drawing is the main
    // thread's), so a steady scene allocates nothing here.
    static CAlignedArray<SVertexBlock> blocks;
    blocks.SetSize(blockCount);
    for (int32_t b = 0; b < blockCount; ++b) {
        for (int lane = 0; lane < 4; ++lane) {
            blocks[b].x[lane] = m_positions[b].x[lane];
            blocks[b].y[lane] = m_positions[b].y[lane];
            blocks[b].z[lane] = m_positions[b].z[lane];
            blocks[b].w[lane] = 1.0f;
        }
    }
    device.SetStageTexture(0, m_texture);
    return device.DrawMeshInBox(blocks.GetData(), &m_texCoords.GetData()->u, blockCount, m_indices.GetData(),
                                m_indices.GetSize(), m_colour, static_cast<uint32_t>(m_borderFog) << 24, nullptr,
                                0.9999f);
}

// ---------------------------------------------------------------- blood

CBloodPrints::CBloodPrints(CTextureManager* textures, const SPrintSpec& spec, uint8_t borderFog, uint32_t& sequence)
    : CPrintsBase(textures, spec, borderFog, "bloodprints") {
    // The low word picks a cell within a group of 2 by 2 and the high word picks the group:
    // 0x00010003 gives u = 0.25 + 0.5 = 0.75 and v = 0.25. The coordinates stay inside the texture
    // only while both words are 0 to 3.
    const uint32_t b = spec.atlasBits;
    m_u = static_cast<float>(b & 1) * 0.25f + static_cast<float>((b >> 16) & 1) * 0.5f;
    m_v = static_cast<float>((b >> 1) & 0x7fff) * 0.25f + static_cast<float>(b >> 17) * 0.5f;
    m_uScale = m_vScale = 0.25f;
    m_textureAngle = static_cast<float>(RandomQuarter(sequence)) * kQuarterTurn;
    m_angle = RandomAngle(sequence);
    // Spreads over half the lifetime but at most 45 ticks. A lifetime of 60 gives 30 steps, so
    // growing from 0.2 to 0.8 adds 0.02 a tick; a lifetime below 2 gives no steps and no growth.
    m_spreadSteps = std::min(m_lifetime / 2, 45);
    m_growth = m_spreadSteps > 0 ? (spec.targetHalfSize - spec.halfX) / static_cast<float>(m_spreadSteps) : 0.0f;
    // The last factor is one degree in radians, so the angle advances 30 degrees over the whole
    // lifetime.
    m_turnSpeed = m_lifetime != 0 ? (30.0f / static_cast<float>(m_lifetime)) * (kQuarterTurn / 90.0f) : 0.0f;
    m_variant = b >> 16;
    m_colour = spec.colour;
    m_flag = spec.flag;
}

int32_t CBloodPrints::Update() {
    // A pool spreads and turns over its first steps, re-projected each time.
    if (--m_spreadSteps < 0) m_growth = 0.0f;
    else m_built = 0;
    m_angle += m_turnSpeed;
    return CPrintsBase::Update();
}

void CBloodPrints::Write(CStream& s) {
    CPrintsBase::Write(s);
    s.WriteFloat(m_turnSpeed);
    s.WriteInt32(m_spreadSteps);
    s.WriteUInt32(m_variant);
    s.WriteUInt8(m_flag);
}

void CBloodPrints::Read(CStream& s) {
    // The base reads the growth as well, so a pool stored halfway goes on spreading with its
    // remaining steps.
    CPrintsBase::Read(s);
    m_turnSpeed = s.ReadFloat();
    m_spreadSteps = s.ReadInt32();
    m_variant = s.ReadUInt32();
    m_flag = s.ReadUInt8();
}

// ---------------------------------------------------------------- foot

namespace {

std::string FootTexture(int32_t variant) {
    // The plain name belongs to -1; numbered names count from 1, so variant 0 is "footprints1".
    if (variant == -1) return "footprints";
    char name[32];
    std::snprintf(name, sizeof name, "footprints%d", variant + 1);
    return name;
}

} // namespace

CFootPrints::CFootPrints(CTextureManager* textures, const SPrintSpec& spec, uint8_t borderFog)
    : CPrintsBase(textures, spec, borderFog, FootTexture(spec.variant).c_str()),
      m_reveal(spec.revealFactor),
      m_variant(spec.variant) {
    // The low three bits choose a column of 0.125, the bits above them the row, and the high word
    // the half of the column: 0x0001000A gives u = 0.25 + 0.0625 = 0.3125 and v = 0.125.
    const uint32_t d = spec.atlasBits;
    m_u = static_cast<float>(d & 7) * 0.125f + static_cast<float>(d >> 16) * 0.0625f;
    m_v = static_cast<float>((d >> 3) & 0x1fff) * 0.125f;
    m_uScale = 0.0625f;
    m_vScale = 0.125f;
    // A hidden print still ages through Update, but Draw skips it until Reveal.
    m_visible = spec.visible ? 1 : 0;
}

void CFootPrints::Write(CStream& s) {
    CPrintsBase::Write(s);
    s.WriteFloat(m_reveal);
    s.WriteInt32(m_variant);
}

void CFootPrints::Read(CStream& s) {
    CPrintsBase::Read(s);
    m_reveal = s.ReadFloat();
    m_variant = s.ReadInt32();
}

// ---------------------------------------------------------------- fire

CFirePrints::CFirePrints(CTextureManager* textures, const SPrintSpec& spec, uint8_t borderFog, uint32_t& sequence)
    : CPrintsBase(textures, spec, borderFog, "fireprints") {
    // One draw decides both the quarter of the atlas and the turn, so a given quarter always
    // appears at the same texture angle: 3 shows the cell at (0.5, 0.5) turned by three quarters.
    const int32_t r = RandomQuarter(sequence);
    m_u = static_cast<float>(r & 1) * 0.5f;
    m_v = static_cast<float>(r >> 1) * 0.5f;
    m_uScale = m_vScale = 0.5f;
    m_textureAngle = static_cast<float>(r) * kQuarterTurn;
}

// ---------------------------------------------------------------- maker

bool CTerrainPrints::GetParams(int32_t table, int32_t material, bool wet, SPrintParams& out) const {
    return m_database.GetParams(table, material, wet, out);
}

uint8_t CTerrainPrints::BorderFogAt(float x, float y) const {
    // Clamped before narrowing, as a value such as 300 would wrap to 44.
    return static_cast<uint8_t>(std::clamp(m_client.Terrain().GetBorderFog(CVector(x, y, 0.0f)), 0, 255));
}

CTextureManager* CTerrainPrints::Textures() const {
    // Null when the client has no manager of this class; prints are then made without a texture.
    return dynamic_cast<CTextureManager*>(m_client.GetTextureManager());
}

std::unique_ptr<IBloodPrint> CTerrainPrints::MakeBloodPrint(const SPrintSpec& spec) {
    // The fog is sampled once, at the print's centre, and kept for its life. The sequence is
    // passed by reference, so each blood print moves it on and the next one turns differently.
    return std::make_unique<CBloodPrints>(Textures(), spec, BorderFogAt(spec.x, spec.y), m_sequence);
}

std::unique_ptr<IFootPrint> CTerrainPrints::MakeFootPrint(const SPrintSpec& spec) {
    return std::make_unique<CFootPrints>(Textures(), spec, BorderFogAt(spec.x, spec.y));
}

std::unique_ptr<IGroundPrint> CTerrainPrints::MakeFirePrint(const SPrintSpec& spec) {
    return std::make_unique<CFirePrints>(Textures(), spec, BorderFogAt(spec.x, spec.y), m_sequence);
}
