/*
 * Draws items and heroes as small 3D figures for the inventory screens, and moves items between
 * parties. A draw call looks up a figure and a texture by name in two caches, sets up the shared
 * figure for this one picture, and draws it together with short-lived quads at nearby depths. The
 * spin and glow of a picture live in a record attached to the item, so they carry on from frame to
 * frame while the figure and texture may be evicted and reloaded. BuildBase must run after the
 * concrete screen has added its first texture, because later draws pick the shared textures by
 * position in the list. The hero model takes another path: it draws a world object straight
 * through the device and then puts back the object's placement and the device states.
 */
#include "screens/inventory_screen.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/errors.h"
#include "core/text_compare.h"
#include "gfx/graphics_managers.h"
#include "gfx/graphics_processor.h"
#include "gfx/mmp_format.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "gfx/tl_pipeline.h"
#include "gfx/d3d_device.h"
#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/visualizator.h"
#include "models/model_services.h"
#include "platform/d3d/d3d_device.h"
#include "platform/render_lock.h"
#include "party/party.h"
#include "rpg/item.h"
#include "rpg/item_database.h"
#include "rpg/spell.h"
#include "rpg/spell_database.h"
#include "rpg/unit_database.h"
#include "screens/item_format.h"
#include "screens/model_draw_states.h"
#include "screens/model_lighting.h"
#include "screens/screen_services.h"
#include "ui/i3d_figure.h"
#include "ui/interface3d.h"
#include "world/object3d.h"
#include "world/object3d_client.h"

namespace {

// Picture scale: layout size to view size at a depth.
constexpr float kPictureScale = kLayoutViewFactor * 0.0009375f;
// The pixel format code of item picture textures (1-5-5-5).
constexpr int32_t kPictureFormat = 32;
// Texture kind of the screens' own textures.
constexpr int32_t kScreenTextureKind = 3;
// Alpha 0x82, red 0x80, green 0x40, blue 0x40. The overlay in DrawItemPicture sets its tint from
// the same three colour bytes, so a change here needs the same change there.
constexpr uint32_t kUnusableColour = 0x82804040u;
// The hero model's depth in view space.
constexpr float kHeroDepth = 6.0f;
// The idle animation of a hero model (kind 1).
constexpr int32_t kHeroIdleAnimation = 33;

// The hero models' animation clock: the milliseconds in steps of 1024 / 15.
uint32_t HeroClock(IScreenServices& services) { return services.GetTickCount() / 1024 * 15; }

// A 32-bit ARGB pixel as 1-5-5-5: the top bit of alpha, the top five bits of each colour.
uint32_t ArgbTo1555(uint32_t argb) {
    // Low bits are dropped without rounding, and alpha below 0x80 becomes 0. For example
    // 0xFF804020 gives 0x8000 for alpha, 0x4000 for red, 0x0100 for green and 0x0004 for blue,
    // together 0xC104.
    return ((argb >> 16) & 0x8000u) | ((argb >> 9) & 0x7C00u) | ((argb >> 6) & 0x03E0u) | ((argb >> 3) & 0x001Fu);
}

// The tag is tested before the cast, and both must agree. A null item, another tag or a prototype
// of another class gives null, so callers test just the result.
const CQuickItemPrototype* QuickPrototype(const CItem* item) {
    return item && item->GetTypeTag() == kTagQuick ? dynamic_cast<const CQuickItemPrototype*>(item->GetPrototype())
                                                   : nullptr;
}

const CItemLoot* AsLoot(const CItem* item) {
    return item && item->GetTypeTag() == kTagLoot ? dynamic_cast<const CItemLoot*>(item) : nullptr;
}

// The range is inclusive at both ends. The three public tests split the instruction kinds between
// them: 0 to 2 are shapes, 3 a prototype and 4 a modifier.
bool IsInstructionOf(const CItem* item, int32_t low, int32_t high) {
    const CItemLoot* loot = AsLoot(item);
    return loot && loot->GetLootKind() == CItemLoot::kInstruction && loot->GetInstructionKind() >= low &&
           loot->GetInstructionKind() <= high;
}

// Lies flat, unturned: spell items and spell prototype and modifier instructions.
bool IsFlatPicture(const CItem* item) {
    return IsSpellItem(item) || IsPrototypeInstruction(item) || IsModifierInstruction(item);
}

// The number of the spell's prototype that picks the glow colour (8: none).
int32_t GlowKind(const CItem* item) {
    // 8 is one past the last colour of GetGlowColour. Items other than weapons and armour, and
    // those without a spell or a spell prototype, end up there; a base cost of 8 or more has the
    // same effect.
    if (!item || (item->GetTypeTag() != kTagWeapon && item->GetTypeTag() != kTagArmor)) return 8;
    const CSpell* spell = item->GetSpell();
    const CSpellPrototype* prototype = spell ? spell->GetPrototype() : nullptr;
    return prototype ? static_cast<int32_t>(prototype->baseCost) : 8;
}

// The box of a figure's positions, for figures built without stored bounds.
void MeasureVertices(const CFigure& figure, CVector& low, CVector& high) {
    // A block stores four vertices as separate x and y arrays, hence the inner loop of four. The
    // first vertex seeds both corners, so a box that lies wholly on one side of the origin is not
    // stretched to include it. Depth is left at 0, and with no blocks the caller's values stay as
    // they were.
    const SMeshView<const SVertexBlock> blocks = figure.GetVertexBlocks();
    bool first = true;
    for (int32_t b = 0; b < blocks.count; ++b)
        for (int i = 0; i < 4; ++i) {
            const float x = blocks.data[b].x[i], y = blocks.data[b].y[i];
            if (first) {
                low = high = CVector{x, y, 0.0f};
                first = false;
            }
            low.x = std::min(low.x, x);
            low.y = std::min(low.y, y);
            high.x = std::max(high.x, x);
            high.y = std::max(high.y, y);
        }
}

CQuaternion Turn(float x, float y, float z, float angle) { return CQuaternion::FromAxisAngle(CVector{x, y, z}, angle); }

// Draws a temporary quad of the screen over the layout rectangle.
void DrawTemporaryQuad(CWidget& screen, CD3DVisualizator* renderer, float depth, float left, float top, float right,
                       float bottom, int32_t u0, int32_t v0, int32_t u1, int32_t v1, CTexture* texture,
                       const float (&tint)[3]) {
    // The quad exists just for this call: it is added to the screen, drawn and removed again, so
    // repeated frames do not pile up figures. A null texture is passed on as it is.
    CI3DFigure* quad = screen.AddFigure(std::string());
    if (!quad) return;
    quad->CreateRect(depth, 100.0f, left, top, right, bottom, u0, v0, u1, v1);
    quad->SetTexture(texture);
    quad->SetTint(tint[0], tint[1], tint[2]);
    quad->Draw(renderer);
    screen.RemoveFigure(quad);
}

} // namespace

// ---------------------------------------------------------------- picture state

CPictureCacheEntry* CPictureCacheEntry::Clone() const {
    // The fields are copied one by one, so a field added to the class has to be added here too or
    // clones will start with its default. The caller receives the new object.
    auto* copy = new CPictureCacheEntry;
    copy->angle = angle;
    copy->speed = speed;
    copy->traderMark = traderMark;
    copy->glowPhase = glowPhase;
    return copy;
}

CPictureCacheEntry* EnsurePictureRecord(CItem& item, uint32_t random) {
    if (auto* entry = dynamic_cast<CPictureCacheEntry*>(item.GetPictureRecord())) return entry;
    auto* entry = new CPictureCacheEntry;
    // Scales the full 32-bit range onto one turn, so that pictures do not pulse in step;
    // 0x80000000, half the range, gives a phase of pi. The random number is unused when the item
    // already has a record.
    entry->glowPhase = static_cast<float>(static_cast<double>(random) * (2.0 * std::numbers::pi) / 4294967296.0);
    item.SetPictureRecord(entry);
    return entry;
}

void StepPictureSpin(CPictureCacheEntry& entry, bool hovered, float dt) {
    if (hovered) {
        // From rest, the limit of 5 is reached after 0.625 seconds of hovering.
        entry.speed += 8.0f * dt;
    } else if (entry.speed >= 0.1f) {
        // The speed follows the angle still to go. With more than 1.25 radians left the value
        // exceeds 5 and is capped below; after that the picture slows down as it nears the full
        // turn. The speed drops under 0.1 once less than 0.025 radians remain, and the following
        // call snaps it to rest, a jump too small to notice.
        entry.speed = 4.0f * (kTwoPi - entry.angle);
    } else {
        entry.angle = 0.0f;
        entry.speed = 0.0f;
    }
    // The cap comes after the branches so that it holds for both the hovered and the released
    // case, and before the angle is advanced with the speed.
    entry.speed = std::min(entry.speed, 5.0f);
    entry.angle += entry.speed * dt;
    // Keeps the angle at or below a full turn, which the released branch relies on: a larger angle
    // would make its speed negative. A loop rather than one subtraction, since a long frame can
    // pass more than one turn.
    while (entry.angle > kTwoPi)
        entry.angle -= kTwoPi;
}

bool GetGlowColour(int32_t kind, float (&rgb)[3]) {
    static constexpr float kColours[8][3] = {{1, 0, 0}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0},
                                             {1, 1, 0}, {1, 0, 1}, {1, 0, 1}, {0, 0, 1}};
    // Guards the table index and leaves rgb untouched on failure. Kinds 3 and 4 share a colour, as
    // do 5 and 6.
    if (kind < 0 || kind >= 8) return false;
    for (int i = 0; i < 3; ++i)
        rgb[i] = kColours[kind][i];
    return true;
}

uint32_t StepPictureGlow(CPictureCacheEntry& entry, int32_t kind, float dt) {
    float rgb[3];
    if (!GetGlowColour(kind, rgb)) {
        entry.glowPhase = 0.0f;
        return 0;
    }
    // The wrap keeps the phase small, so adding a short frame time does not lose precision over a
    // long session. One pulse lasts 2 pi / 5, about 1.26 seconds.
    entry.glowPhase = std::fmod(entry.glowPhase + 5.0f * dt, kTwoPi);
    // Runs from 0 to 0.3, so a channel peaks at 76 of 255. At phase 0 the factor is 0.15, which
    // makes 38 (0x26), and kind 0 then answers 0xFF260000. The shifts below are 16, 8 and 0 for
    // red, green and blue.
    const float g = 0.15f * (std::sin(entry.glowPhase) + 1.0f);
    uint32_t colour = 0xFF000000u;
    for (int i = 0; i < 3; ++i)
        colour |= static_cast<uint32_t>(g * rgb[i] * 255.0f) << (16 - 8 * i);
    return colour;
}

// ---------------------------------------------------------------- item tests

bool IsPrototypeInstruction(const CItem* item) { return IsInstructionOf(item, 3, 3); }
bool IsModifierInstruction(const CItem* item) { return IsInstructionOf(item, 4, 4); }
bool IsShapeInstruction(const CItem* item) { return IsInstructionOf(item, 0, 2); }

bool IsMaterialItem(const CItem* item) {
    const CItemLoot* loot = AsLoot(item);
    return loot && loot->GetLootKind() == CItemLoot::kMaterial;
}

bool IsSpellItem(const CItem* item) { return item && item->GetTypeTag() == kTagSpellItem; }

bool IsWeaponArmorOrWand(const CItem* item) {
    if (!item) return false;
    const CItemPrototype* prototype = item->GetPrototype();
    // A prototype with design flag 0 rules the item out whatever its type. An item without a
    // prototype gets past this test: a weapon or armour then still counts, while a quick item
    // fails below for want of a spell name.
    if (prototype && prototype->designFlag == 0) return false;
    switch (item->GetTypeTag()) {
        case kTagWeapon:
        case kTagArmor: return true;
        case kTagQuick: {
            const CQuickItemPrototype* quick = QuickPrototype(item);
            // An empty spell name names no spell either.
            return quick && !quick->spellName.empty() && !SameTextNoCase(quick->spellName, "none");
        }
        default: return false;
    }
}

const CItemPrototype* GetShapePrototype(const CItem* item, int32_t* typeTag) {
    // This test also guarantees that AsLoot below is not null. On the early null returns typeTag
    // is left unwritten.
    if (!IsShapeInstruction(item)) return nullptr;
    const CItemLoot* loot = AsLoot(item);
    const int32_t referenced = loot->GetReferencedIndex();
    // Must come before the conversion to size_t, where -1 would turn into a huge index.
    if (referenced < 0) return nullptr;
    const auto index = static_cast<size_t>(referenced);
    const CItemDatabase& items = GetItemDatabase();
    switch (loot->GetInstructionKind()) {
        case CItemLoot::kWeapon:
            if (typeTag) *typeTag = kTagWeapon;
            return items.Weapons().GetAt(index);
        case CItemLoot::kArmor:
            if (typeTag) *typeTag = kTagArmor;
            return items.Armor().GetAt(index);
        // Takes whichever kind of the range 0 to 2 is neither weapon nor armour, as
        // IsShapeInstruction has already excluded the rest.
        default:
            if (typeTag) *typeTag = kTagQuick;
            return items.QuickItems().GetAt(index);
    }
}

// ---------------------------------------------------------------- figures and textures

CI3DFigure* GetItemFigure(CInterface3D* owner, const std::string& name) {
    if (!owner) return nullptr;
    // The name with its extension is tried first, then the bare name. An empty name asks for a
    // blank figure, which is then given its own rectangle.
    if (CI3DFigure* figure = owner->CreateFigure(name + ".fig")) return figure;
    if (CI3DFigure* figure = owner->CreateFigure(name)) return figure;
    // A placeholder the texture still shows on.
    CI3DFigure* placeholder = owner->CreateFigure(std::string());
    if (placeholder) placeholder->CreateRect(10.0f, 70.0f, 0.0f, 100.0f, 100.0f, 0.0f, 0, 0, 128, 128);
    return placeholder;
}

CTexture* LoadItemTexture(const std::string& name) {
    CTextureManager* manager = g_TextureManager;
    if (!manager) return nullptr;
    CTexture* texture =
        manager->CreateTexture(CInventoryScreen::kTextureSize, CInventoryScreen::kTextureSize, kPictureFormat);
    if (!texture) return nullptr;
    // This is the reference handed to the caller; the texture cache gives it back with Release on
    // eviction or destruction.
    texture->AddRef();

    // The picture as 32-bit ARGB rows from the top.
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    int32_t size = 0;
    if (const uint8_t* image = manager->ReadEntry(name + ".mmp", size)) {
        // A negative size counts as no data, so that it cannot turn into a huge unsigned length in
        // the checks that follow.
        const size_t have = size > 0 ? static_cast<size_t>(size) : 0;
        if (have >= kMmpHeaderSize) {
            const SMmpHeader header = SMmpHeader::Load(image);
            const uint64_t start = uint64_t{kMmpHeaderSize} + header.extraSize;
            const uint64_t count = uint64_t{header.width} * header.height;
            IGraphicsProcessor* processor =
                manager->GetDevice() ? manager->GetDevice()->GetGraphicsProcessor() : nullptr;
            // The header comes from the data, so it is checked before use. Testing start against
            // have first keeps the subtraction from wrapping, and dividing the remainder by 4
            // compares pixels with pixels: 256 x 256 needs 65536 of them, or 262144 bytes, behind
            // the start. The limit of 4096 keeps count within 16777216, which fits the int32_t
            // passed to PaintLayer.
            if (processor && header.width > 0 && header.height > 0 && header.width <= 4096 && header.height <= 4096 &&
                start <= have && (have - start) / 4 >= count) {
                width = static_cast<int32_t>(header.width);
                height = static_cast<int32_t>(header.height);
                pixels.assign(count, 0);
                processor->PaintLayer(pixels.data(), image + start, static_cast<int32_t>(count),
                                      header.format == kMmpFormatPnt3 ? 1 : 0);
            }
        }
        // Reached for rejected images as well, so an entry that was read is given back in either
        // case. Nothing below needs it, because the pixels were painted into a vector of their
        // own.
        manager->ReleaseEntry(image);
    }

    platform::SurfaceView view;
    if (!texture->Lock(&view)) ReportFatalError("Can't lock surface.\n");
    // Empty covers the several ways to have no picture: no entry, too little data, a rejected
    // header or no graphics processor.
    if (pixels.empty()) {
        for (int32_t y = 0; y < view.height; ++y)
            for (int32_t x = 0; x < view.width; ++x)
                view.SetPixel(x, y, 0xFFFFFFFFu);
    } else {
        // The picture's last row on the texture's last row, its first column
        // on column 0; what lies beyond the texture is cut off.
        const int32_t columns = std::min(width, view.width);
        // Rows are counted from the bottom. A picture 128 high in a texture 256 high puts its row
        // 127 on texture row 255 and its row 0 on row 128. One 512 high supplies its rows 511 down
        // to 256 and loses the upper half.
        const int32_t rows = std::min(height, view.height);
        for (int32_t r = 0; r < rows; ++r) {
            const uint32_t* source = &pixels[static_cast<size_t>(height - 1 - r) * static_cast<size_t>(width)];
            const int32_t ty = view.height - 1 - r;
            for (int32_t x = 0; x < columns; ++x)
                view.SetPixel(x, ty, ArgbTo1555(source[x]));
        }
    }
    texture->Unlock();
    return texture;
}

// ---------------------------------------------------------------- the screen

CInventoryScreen::CInventoryScreen(CInterface3D* owner, IScreenServices& services)
    : CScreen(owner), m_services(services) {}

// Gives back the single reference a cache holds per entry. The eviction observer is not called for
// these.
CInventoryScreen::~CInventoryScreen() {
    for (SCache* cache : {&m_textures, &m_figures}) {
        for (auto& [name, entry] : cache->entries)
            entry.object->Release();
        cache->entries.clear();
    }
}

void CInventoryScreen::Evict(SCache& cache, const char* cacheName) {
    bool reread = false;
    while (cache.entries.size() > cache.capacity) {
        // Entries stamped at this very tick are passed over at first, since they may belong to the
        // picture being prepared now. Among the older ones the smallest stamp goes, and on a tie
        // the name that sorts first.
        const uint32_t now = m_services.GetTickCount();
        auto oldest = cache.entries.end();
        for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it)
            if (it->second.stamp < now && (oldest == cache.entries.end() || it->second.stamp < oldest->second.stamp))
                oldest = it;
        if (oldest == cache.entries.end()) {
            // Everything was stamped this millisecond: read the clock once more,
            // then (a clock that does not move) take the oldest all the same.
            if (!reread) {
                reread = true;
                continue;
            }
            oldest = std::min_element(cache.entries.begin(), cache.entries.end(),
                                      [](const auto& a, const auto& b) { return a.second.stamp < b.second.stamp; });
        }
        reread = false;
        // The observer is told before the erase because it receives the key by reference, and the
        // key disappears with the entry.
        if (m_observer) m_observer(cacheName, oldest->first);
        oldest->second.object->Release();
        cache.entries.erase(oldest);
    }
}

void CInventoryScreen::EvictFigures() { Evict(m_figures, "figures"); }
void CInventoryScreen::EvictTextures() { Evict(m_textures, "textures"); }

CGameObject* CInventoryScreen::LookUp(SCache& cache, const char* cacheName, const std::string& name,
                                      const std::function<CGameObject*()>& make) {
    auto it = cache.entries.find(name);
    if (it != cache.entries.end()) {
        // The new stamp is what makes eviction go by last use rather than by age.
        it->second.stamp = m_services.GetTickCount();
        return it->second.object;
    }
    CGameObject* object = make();
    // A failure is not stored, so the next request for the same name tries to make it again.
    if (!object) return nullptr;
    cache.entries[name] = {object, m_services.GetTickCount()};
    Evict(cache, cacheName);
    // The eviction can hit the entry just added, for instance when the stamps are all equal and
    // its name sorts first. Its reference is then gone, and null is returned instead of a stale
    // pointer. A pointer that is returned still belongs to the cache, and a later lookup in the
    // same cache may release it.
    return cache.entries.count(name) ? object : nullptr;
}

// The cast holds because this cache is filled here and nowhere else, with what GetItemFigure
// returns. LookUpTexture keeps to the same rule for its own cache.
CI3DFigure* CInventoryScreen::LookUpFigure(const std::string& name) {
    return static_cast<CI3DFigure*>(
        LookUp(m_figures, "figures", name, [&]() -> CGameObject* { return GetItemFigure(m_interface, name); }));
}

CTexture* CInventoryScreen::LookUpTexture(const std::string& name) {
    return static_cast<CTexture*>(
        LookUp(m_textures, "textures", name, [&]() -> CGameObject* { return LoadItemTexture(name); }));
}

void CInventoryScreen::BuildBase() {
    m_frame = new CInventoryFrameWidget(m_interface);
    AddChild(m_frame);
    if (!GetTextures().empty()) m_frame->AddTextureRef(GetTextures().front());
    m_frame->BuildFrame();
    // The order of these two calls matters: with the concrete screen's texture at index 0, the
    // drawing code expects the rune marks at index 1 and the slot backgrounds at index 2.
    AddTexture("modifiers2", kScreenTextureKind);
    AddTexture("campslots", kScreenTextureKind);
    if (CD3DVisualizator* renderer = m_interface ? m_interface->GetRenderer() : nullptr)
        renderer->SetBackgroundColor(0);
    // Fog starts at 99, far behind the frame's depth of 8.
    if (ITLPipeline* pipeline = GetTLPipeline()) pipeline->SetFogRange(99.0f, 100.0f);
    const bool low = m_interface && m_interface->GetHost().IsVideoMemoryLow();
    // Lowers the initial capacity of 50. The two evictions below apply the new limit at once;
    // otherwise the caches would shrink only when something new is loaded.
    m_figures.capacity = m_textures.capacity = low ? kLowMemoryCapacity : kCapacity;
    EvictTextures();
    EvictFigures();
}

void CInventoryScreen::DrawItemPicture(CD3DVisualizator* renderer, const SPictureRequest& request) {
    CItem* item = request.item;
    if (!item) return;
    CI3DFigure* figure = LookUpFigure(item->GetPictureKey());
    // Figures and textures sit in separate caches, so this lookup cannot evict the figure just
    // obtained.
    CTexture* texture = LookUpTexture(item->GetPictureName());
    if (!figure || !texture) return;

    // Items with the same picture key share one cached figure, so texture, place, scale, material,
    // orientation and tint are set again before it is drawn.
    figure->SetTexture(texture);
    figure->SetScreenPosition(request.x, request.y, request.depth);
    // Scaling with the depth cancels the perspective, so a picture keeps its size on the screen
    // whichever depth it is drawn at.
    figure->SetScale(request.size * kPictureScale * request.depth);
    figure->SetMaterial(GetBlackMaterial());
    // NextRandom is called for every picture drawn, even if the record exists, because the
    // argument is evaluated first. The random sequence therefore advances with drawing.
    CPictureCacheEntry* state = EnsurePictureRecord(*item, m_services.NextRandom());
    const float dt = m_interface ? m_interface->GetFrameSeconds() : 0.0f;
    const bool flat = IsFlatPicture(item);
    float tint[3] = {1.0f, 1.0f, 1.0f};
    CTexture* slots = GetTextures().size() > 2 ? GetTextures()[2] : nullptr;

    if (request.panelCode != kPanelInfo) {
        const int32_t kind = GlowKind(item);
        if (kind < 8) figure->SetSpecular(StepPictureGlow(*state, kind, dt));
        // The spin state advances for flat pictures and shape instructions too, although their
        // orientation below ignores the angle.
        StepPictureSpin(*state, item == m_hovered, dt);
        CQuaternion orientation;
        if (flat) {
            orientation = Turn(0, 0, 1, std::numbers::pi_v<float>);
        } else {
            const CQuaternion halfX = Turn(1, 0, 0, std::numbers::pi_v<float>);
            if (item->GetTypeTag() == kTagWeapon)
                orientation = CQuaternion::Product(Turn(1, 1, 0, state->angle), halfX);
            else if (IsShapeInstruction(item))
                orientation = halfX;
            else
                orientation = CQuaternion::Product(Turn(0, 1, 0, state->angle), halfX);
        }
        figure->LocalOrientation() = orientation;
        // The slot background lies behind the picture at 1.3 times its depth. It is 70 layout
        // units wide and takes 70 texels (157 to 227), one for each unit.
        DrawTemporaryQuad(*this, renderer, request.depth * 1.3f, request.x - 35, request.y - 35, request.x + 35,
                          request.y + 35, 157, 157, 227, 227, slots, tint);
    } else {
        // In the information panel the picture is dimmed to half and stands still, without glow,
        // slot background or overlay.
        tint[0] = tint[1] = tint[2] = 0.5f;
        figure->LocalOrientation() =
            flat ? Turn(0, 0, 1, std::numbers::pi_v<float>) : Turn(1, 0, 0, std::numbers::pi_v<float>);
        // Fitted to the size by the larger of its extents.
        CVector low = figure->GetBoxMin(), high = figure->GetBoxMax();
        // A figure without a stored extent in either direction is measured from its vertices
        // instead. The floor of 1e-6 below then keeps the scale from dividing by zero. Extents of
        // 4 and 2 give m = 4, so the longer side decides the scale.
        if (high.x <= low.x && high.y <= low.y) MeasureVertices(*figure, low, high);
        const float m = std::max({high.x - low.x, high.y - low.y, 1e-6f});
        const float cx = (high.x + low.x) * 0.5f, cy = (high.y + low.y) * 0.5f;
        figure->SetScreenPosition(request.x - cx * request.size / 2, request.y + cy * request.size / 2, request.depth);
        figure->SetScale(kLayoutViewFactor * request.size * request.depth * 0.00125f / m);
    }

    figure->SetTint(tint[0], tint[1], tint[2]);
    // The same tint packed as an opaque colour, with fractions cut off: 0.5 becomes 127, giving
    // 0xFF7F7F7F, and 1.0 gives 0xFFFFFFFF.
    figure->SetColor(0xFF000000u | (static_cast<uint32_t>(tint[0] * 255) << 16) |
                     (static_cast<uint32_t>(tint[1] * 255) << 8) | static_cast<uint32_t>(tint[2] * 255));
    figure->Draw(renderer);

    // Rune marks around a spell item, clockwise from the top.
    const CSpell* spell = IsSpellItem(item) ? item->GetSpell() : nullptr;
    const int runes = spell ? spell->GetRuneCount() : 0;
    CTexture* modifiers = GetTextures().size() > 1 ? GetTextures()[1] : nullptr;
    if (runes > 0) {
        float x0, y0, z;
        // Read back from the figure instead of the request, since the information panel moves the
        // figure off the requested point.
        figure->GetScreenPosition(x0, y0, z);
        const float s = figure->GetScaleX();
        if (CI3DFigure* mark = AddFigure(std::string())) {
            // One quad serves for the whole ring and is moved and given new texture offsets for
            // each rune. At 0.9 of the depth it lies in front of the picture.
            mark->CreateRect(0.9f * z, 100.0f, 0, 0, 35, 35, 0, 0, 32, 32);
            mark->SetTexture(modifiers);
            mark->SetScale(s);
            mark->SetTint(tint[0], tint[1], tint[2]);
            static constexpr int kPlaces[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
            // The figure's scale contains the depth, so dividing by z makes the ring's radius
            // independent of it.
            const float d = z != 0.0f ? s * 550.0f / z : 0.0f;
            const CSpell::RuneString& string = spell->GetRuneString();
            for (int i = 0; i < runes && i < CSpell::kMaxRunes; ++i) {
                const int r = string[size_t(i)];
                // A skipped entry leaves a gap in the ring, because the place goes by i and not by
                // the number of marks drawn.
                if (r < 1) continue;
                // Rune numbers start at 1 and run through rows of eight cells. Rune 10 gives
                // column 1 and row 1, so the offsets are 0.125 and -0.125.
                mark->SetTextureOffsets(static_cast<float>((r - 1) % 8) / 8.0f,
                                        -static_cast<float>((r - 1) / 8) / 8.0f);
                mark->SetScreenPosition(x0 + float(kPlaces[i][0]) * d, y0 + float(kPlaces[i][1]) * d, 0.9f * z);
                mark->Draw(renderer);
            }
            RemoveFigure(mark);
        }
    }

    // The overlay of an item that cannot be used here.
    if (request.panelCode != kPanelInfo && !IsItemUsable(item, request.panelCode)) {
        if (CI3DFigure* overlay = AddFigure(std::string())) {
            // A flat picture is covered from the front at 0.8, which is also nearer than its rune
            // marks at 0.9. A solid model gets the overlay behind it at 1.25, still in front of
            // the slot background at 1.3, so the slot is coloured and the model stays visible. The
            // base class answers false for usability, so a screen that does not override it shows
            // this on each picture outside the information panel.
            overlay->CreateRect(request.depth * (flat ? 0.8f : 1.25f), 100.0f, request.x - 35, request.y - 35,
                                request.x + 35, request.y + 35, 0, 0, 256, 256);
            overlay->SetTexture(nullptr);
            overlay->SetTint(0x80 / 255.0f, 0x40 / 255.0f, 0x40 / 255.0f);
            overlay->SetColor(kUnusableColour);
            overlay->Draw(renderer);
            RemoveFigure(overlay);
        }
    }
}

void CInventoryScreen::DrawPortrait(CD3DVisualizator* renderer, const SPictureRequest& request) {
    // A name without a hero record (or its prototype) draws nothing.
    const CUnitDatabase& units = GetUnitDatabase();
    const CHeroRecord* hero = units.HeroRecords().Find(request.heroName);
    // Two steps: the requested name finds the hero record, and the name in that record finds the
    // prototype.
    const CUnitPrototype* prototype = hero ? units.Prototypes().Find(hero->name) : nullptr;
    if (!hero || !prototype) return;
    const std::string gender = prototype->modelName == "unhuma"   ? "m"
                               : prototype->modelName == "unhufe" ? "f"
                                                                  : std::string();
    // The head's texture points span the texture's bottom-left cell, where
    // the face picture loaded on its own lies: no offsets.
    CI3DFigure* figure = LookUpFigure(FormatString("infa%sme%dface", prototype->modelName.c_str(), 1));
    // With model "unhuma" and kept1 equal to 3, the figure is "infaunhumame1face" and the texture
    // "facem03". Other models leave the letter out.
    CTexture* texture = LookUpTexture(FormatString("face%s%02d", gender.c_str(), hero->kept1));
    if (!figure || !texture) return;
    figure->SetTexture(texture);
    figure->SetScreenPosition(request.x, request.y, request.depth);
    figure->SetScale(request.size * request.depth * kPictureScale);
    figure->SetMaterial(GetBlackMaterial());
    figure->SetTint(1.0f, 1.0f, 1.0f);
    // The head tilts slightly with its height on the screen: not at all at y = 300, and by 0.25
    // radians at y = 550.
    figure->LocalOrientation() =
        CQuaternion::Product(Turn(-1, 0, 0, (request.y - 300.0f) * 0.001f), Turn(1, 0, 0, std::numbers::pi_v<float>));
    const float white[3] = {1.0f, 1.0f, 1.0f};
    CTexture* slots = GetTextures().size() > 2 ? GetTextures()[2] : nullptr;
    DrawTemporaryQuad(*this, renderer, request.depth * 1.3f, request.x - 35, request.y - 35, request.x + 35,
                      request.y + 35, 157, 157, 227, 227, slots, white);
    figure->Draw(renderer);
}

std::vector<platform::Rect> CInventoryScreen::HeroModelRects(float x, bool sheetLayout) {
    // With the sheet layout x is ignored. The large rectangle is joined by five strips 18 units
    // wide, two on its left edge and three on its right.
    if (sheetLayout)
        return {{290, 100, 510, 500}, {272, 190, 290, 260}, {272, 340, 290, 410},
                {510, 190, 528, 210}, {510, 290, 528, 310}, {510, 390, 528, 410}};
    if (x > 400.0f) return {{410, 100, 700, 500}};
    return {{200, 100, 600, 500}};
}

void CInventoryScreen::StartHeroIdle(CObject3D* figure) {
    // A missing figure, animation system or idle entry ends the call without any change.
    IAnimationSystem* animation = figure ? figure->GetAnimationSystem() : nullptr;
    const CAnimationEntry* idle = animation ? figure->FindAnimationEntry(kHeroIdleAnimation) : nullptr;
    if (!idle) return;
    animation->StartEntry(idle);
    animation->SetTime(HeroClock(m_services) - m_services.NextRandom() % 51);
}

void CInventoryScreen::DrawHeroModel(CD3DVisualizator* renderer, CObject3D* figure, float angle, float x,
                                     bool sheetLayout) {
    namespace d3d = platform::d3d;
    // The model stands over the screen drawn before it.
    FlushFigureQueue();
    // Every condition is tested before the depth buffer, the device states or the object are
    // touched, so this return has nothing to undo.
    auto* look = figure ? dynamic_cast<CObject3DClientSpecific*>(figure->GetSpecific()) : nullptr;
    CD3DDevice* device = renderer ? renderer->GetDevice() : nullptr;
    d3d::Device* d = device ? device->GetD3DDevice() : nullptr;
    if (!look || !d || !m_interface) return;

    // The depth buffer lets the model through only where it may show: far
    // inside the rectangles, nearest everywhere else.
    std::vector<d3d::ClearRect> visible;
    for (const platform::Rect& layout : HeroModelRects(x, sheetLayout)) {
        // Clear works in screen pixels, so the layout rectangles are converted first.
        const platform::Rect r = m_interface->ScaleRect(layout);
        visible.push_back({r.left, r.top, r.right, r.bottom});
    }
    SModelDrawStates states;
    {
        platform::RenderLockGuard lock;
        // Batched drawing has to go out before the depth buffer is cleared and the states change,
        // or it would be drawn under the model's settings.
        device->FlushBatch();
        // The order counts: first the whole buffer gets the nearest depth, which hides the model
        // everywhere, then the visible rectangles are opened with the farthest.
        d->Clear(0, nullptr, d3d::CLEAR_ZBUFFER, 0, 0.0f, 0);
        d->Clear(static_cast<uint32_t>(visible.size()), visible.data(), d3d::CLEAR_ZBUFFER, 0, 1.0f, 0);
        states.SaveAndSet(d);
    }

    // The object belongs to the world and is only borrowed for this picture. Position, orientation
    // and flags are saved here and put back after drawing; without that the unit would stay where
    // the interface placed it.
    const CVector position = figure->Position();
    const CQuaternion orientation = figure->Orientation();
    const uint32_t flags = figure->GetFlags();
    // Never fogged: the model stands in the interface, not in the zone.
    figure->SetFlags(flags | CObject3D::kNeverFogged);
    // The idle animation runs by the clock.
    if (IAnimationSystem* animation = figure->GetAnimationSystem())
        animation->SetTime(HeroClock(m_services));

    // Upright (a quarter turn about x) and turned by the angle about the
    // upright axis; on the right of the frame it first turns a little
    // towards the middle.
    const float quarter = std::numbers::pi_v<float> / 2;
    // 0.15 of a quarter turn is 13.5 degrees.
    const CQuaternion towardsMiddle = x > 400.0f ? Turn(0, 0, -1, 0.15f * quarter) : CQuaternion();
    figure->Orientation() =
        CQuaternion::Product(Turn(0, 1, 0, angle), CQuaternion::Product(Turn(1, 0, 0, quarter), towardsMiddle));
    figure->Position() = CVector((x * kLayoutStep - 1.0f) * kLayoutViewFactor * kHeroDepth,
                                 kLayoutViewFactor * 2.1f, kHeroDepth);

    {
        // The inner block limits the lighting to the model's own draw call; it ends before the
        // object is put back.
        const CModelLightScope light(*renderer, *look);
        look->Draw(renderer, nullptr);
    }

    figure->Position() = position;
    figure->Orientation() = orientation;
    figure->SetFlags(flags);
    platform::RenderLockGuard lock;
    // The model's batch is sent while its states are still set. Restoring first would draw it with
    // the interface's states.
    device->FlushBatch();
    states.Restore(d);
}

CItem* CInventoryScreen::MoveItem(CItem* item, CParty& destination, CParty& source, uint32_t capacity, bool stack,
                                  bool mark) {
    if (!item) return nullptr;
    const bool whole = stack && m_interface && m_interface->IsShiftDown();
    // A full destination still takes a unit that joins an equal entry. The size test guarantees
    // that the iterator at capacity is valid. With capacity 3 and five entries, just the first
    // three are compared.
    if (capacity > 0 && destination.Inventory().size() >= capacity) {
        const auto& entries = destination.Inventory();
        const auto end = entries.begin() + static_cast<std::ptrdiff_t>(capacity);
        if (std::none_of(entries.begin(), end, [&](const CItem* e) { return e && e->IsEqual(*item); })) return nullptr;
        // The entry that receives the unit was there before, so it is not marked as bought.
        mark = false;
    }
    // Added first and removed afterwards: if the destination refuses, the source is still
    // complete. The entry returned may be another object than the item passed in, which is why the
    // mark goes on entry.
    CItem* entry = destination.AddItem(item, whole, stack);
    if (!entry) return nullptr;
    source.RemoveItem(item, whole);
    if (mark) EnsurePictureRecord(*entry, m_services.NextRandom())->traderMark = 1;
    return entry;
}

CItem* CInventoryScreen::MoveAllItems(CParty& destination, CParty& source) {
    CItem* last = nullptr;
    // The front is fetched anew on each pass because the removal changes the list; the loop
    // depends on RemoveItem taking the whole entry out. An empty source gives null.
    while (!source.Inventory().empty()) {
        CItem* first = source.Inventory().front();
        last = destination.AddItem(first, true, true);
        source.RemoveItem(first, true);
    }
    return last;
}

// ---------------------------------------------------------------- frame and panels

void CInventoryFrameWidget::BuildFrame() {
    // Smaller depths lie in front: the background is at 8.0, the side bars at 7.9 and the
    // ornaments at 7.8.
    const auto rect = [&](float z, float l, float t, float r, float b, int u0, int v0, int u1, int v1, int cols,
                          int rows) {
        CI3DFigure* f = AddFigure(std::string());
        if (f) f->CreateGrid(z, 100.0f, l, t, r, b, u0, v0, u1, v1, cols, rows);
        return f;
    };
    rect(8.0f, 0, 100, 800, 500, 14, 14, 114, 114, 8, 4);
    // Four columns, each 200 wide. For c = 200 the side bars cover 200 to 221 and 379 to 400.
    // Swapped texture coordinates mirror the same piece of texture for the opposite side.
    for (float c : {0.0f, 200.0f, 400.0f, 600.0f}) {
        rect(7.9f, c, 100, c + 21, 500, 254, 76, 233, 176, 1, 4);
        rect(7.9f, c + 179, 100, c + 200, 500, 233, 76, 254, 176, 1, 4);
        rect(7.8f, c, 100, c + 100, 130, 254, 2, 154, 32, 1, 1);
        rect(7.8f, c + 100, 100, c + 200, 130, 154, 2, 254, 32, 1, 1);
        rect(7.8f, c, 470, c + 100, 500, 254, 32, 154, 2, 1, 1);
        rect(7.8f, c + 100, 470, c + 200, 500, 154, 32, 254, 2, 1, 1);
    }
    for (float l : {0.0f, 100.0f, 600.0f, 700.0f}) {
        // A bar consists of two halves of 100. Those at 0 and 600 are left halves, those at 100
        // and 700 right halves, which use the texture mirrored.
        const bool left = static_cast<int>(l) % 200 == 0;
        rect(7.8f, l, 380, l + 100, 420, left ? 254 : 154, 34, left ? 154 : 254, 74, 1, 1);
    }
    m_separator[0] = rect(7.8f, 200, 280, 300, 320, 254, 34, 154, 74, 1, 1);
    m_separator[1] = rect(7.8f, 300, 280, 400, 320, 154, 34, 254, 74, 1, 1);
}

void CInventoryFrameWidget::SetSeparator(int32_t y) {
    // The bar is 40 high and centred on y, so 300 gives 280 to 320. The existing figures are
    // rebuilt in place with the same depth and texture part, and a half that could not be made is
    // skipped.
    const float top = static_cast<float>(y - 20), bottom = static_cast<float>(y + 20);
    if (m_separator[0]) m_separator[0]->CreateGrid(7.8f, 100.0f, 0, top, 100, bottom, 254, 34, 154, 74, 1, 1);
    if (m_separator[1]) m_separator[1]->CreateGrid(7.8f, 100.0f, 100, top, 200, bottom, 154, 34, 254, 74, 1, 1);
}

void CCampPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    if (!m_screen) return;
    int32_t help = 0;
    // An item takes precedence over a help code. With neither, the click is ignored, which is what
    // the base HitTest leads to.
    if (CItem* item = HitTest(x, y, help))
        m_screen->ActivateItem(item, m_panelCode);
    else if (help != 0)
        m_screen->OnEmptyCellClicked(help, m_panelCode);
}
