// The unit client part: what the unit wears (armour and weapon slots, figure
// parts, composite skins), wounds, mouth, effects and its answers to the
// unit's questions.
#include "units/unit_client.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "ai/ai_parameters.h"
#include "core/client_specific_manager.h"
#include "gfx/material.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "rpg/item_database.h"
#include "rpg/item_names.h"
#include "world/game_state_vars.h"
#include "units/unit.h"
#include "rpg/unit_database.h"
#include "rpg/unit_rules.h"
#include "gfx/client_services.h"
#include "world/map_object_client.h"
#include "world/object3d_client.h"
#include "world/world.h"
#include "world/world_settings.h"

namespace {

// These three pointers are shared by all unit client parts in the process and are borrowed:
// nothing here deletes them. Null is a normal state: without a composer the texture manager does
// the work, and without a server world no speaking marks are set.
ISkinComposer* g_skinComposer = nullptr;
CWorld* g_serverWorld = nullptr;
const std::vector<SAcknowledgement>* g_acknowledgements = nullptr;


// An item id packs two 16-bit halves, the upper one being the index into the prototype tables.
// Either half at 0xFFFF makes the id invalid, so 0x00020001 passes and selects prototype 2, while
// 0xFFFF0001 and 0x0002FFFF both fail.
bool IsValidItemId(int32_t id) {
    const uint32_t u = static_cast<uint32_t>(id);
    return id != -1 && (u >> 16) != 0xFFFF && (u & 0xFFFF) != 0xFFFF;
}

// Null means an invalid id or whatever the database has no record for, so callers test the result
// before reading it. The shift is done unsigned so that an id with its top bit set still gives a
// non-negative index.
const CArmorPrototype* ArmourOf(int32_t id) {
    if (!IsValidItemId(id)) return nullptr;
    return GetItemDatabase().Armor().GetAt(static_cast<uint32_t>(id) >> 16);
}

const CWeaponPrototype* WeaponOf(int32_t id) {
    if (!IsValidItemId(id)) return nullptr;
    return GetItemDatabase().Weapons().GetAt(static_cast<uint32_t>(id) >> 16);
}

// The body-part codes an armour type changes.
const std::vector<std::string>& ArmourCodes(int32_t type) {
    // The index is the armour type. Types 0 to 2 swap figures on the model; for others the empty
    // set is returned, so loops over the codes do nothing. Both objects are static, which keeps
    // the returned reference valid after the call.
    static const std::vector<std::string> sets[3] = {
        {"hr", "hd"},
        {"bd", "rh1", "rh2", "rh3", "lh1", "lh2", "lh3"},
        {"hp", "rl1", "rl2", "rl3", "ll1", "ll2", "ll3"},
    };
    static const std::vector<std::string> none;
    return type >= 0 && type <= 2 ? sets[type] : none;
}

// The texture manager's composition.
class CManagerSkinComposer final : public ISkinComposer {
public:
    explicit CManagerSkinComposer(CTextureManager* manager) : m_manager(manager) {}
    int Compose(const std::string& target, const std::vector<std::string>& layers, std::string& name,
                const std::string& shared, int32_t size, uint32_t format) override {
        if (!m_manager) return 0;
        SLayerSet set;
        set.layers = layers;
        set.size = size;
        // The key is the layer names joined in drawing order, so the same pictures in another
        // order give a different key.
        for (const std::string& layer : layers) set.key.insert(set.key.end(), layer.begin(), layer.end());
        return m_manager->ComposeLayers(name, set, target, shared, 3, 0, format);
    }

private:
    CTextureManager* m_manager;
};

}  // namespace

// Text beyond 255 characters is cut off by vsnprintf, which still ends the buffer with a zero.
// Strings must be passed as c_str(), since a std::string cannot go through a printf-style argument
// list.
std::string FormatName(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

const std::vector<SAcknowledgement>* GetAcknowledgementTable() { return g_acknowledgements; }

// Like the two setters below, this returns the previous pointer, so a caller can install its own
// for a while and put the old one back.
ISkinComposer* CUnitClientSpecific::SetSkinComposer(ISkinComposer* composer) {
    return std::exchange(g_skinComposer, composer);
}

CWorld* CUnitClientSpecific::SetServerWorld(CWorld* world) { return std::exchange(g_serverWorld, world); }

const std::vector<SAcknowledgement>* CUnitClientSpecific::SetAcknowledgements(
    const std::vector<SAcknowledgement>* table) {
    return std::exchange(g_acknowledgements, table);
}

void RegisterUnitClientPart() {
    CClientSpecificManager::RegisterPartFactory(CClientSpecificManager::kUnitPart,
                                                []() -> CGameObject* { return new CUnitClientSpecific; });
}

// Destroy may already have run by now. The releases in this class null their pointers first, so
// repeating them does nothing.
CUnitClientSpecific::~CUnitClientSpecific() {
    Destroy();
    m_acks.clear();
}

int CUnitClientSpecific::Create() {
    CUnitSpecific::Create();
    // The effect slots are nulled without a release, so a part that is used again must go through
    // Destroy before Create, or the references it holds are lost.
    for (IParticle*& effect : m_effects) effect = nullptr;
    m_lastAnimationTime = 0.0f;
    m_lastAnimationEntry = nullptr;
    m_lastStepTime = 0.0f;
    m_order.Reset();
    m_weaponHidden = m_arrowHidden = 0;
    m_opacity = 1.0f;
    m_flashCountdown = 0;
    m_footprint = m_footprintCountdown = -1;
    m_idleSound = m_secondSound = m_exclusiveVoice = -1;
    m_lastAck = nullptr;
    // -1 marks an empty slot in both arrays. Zero would not do, because it passes IsValidItemId
    // and names prototype 0.
    std::fill(std::begin(m_armour), std::end(m_armour), -1);
    std::fill(std::begin(m_weapons), std::end(m_weapons), -1);
    ReleaseMouthTexture();
    m_talking = false;
    m_mouthCountdown = m_mouthOpen = 0;
    return 1;
}

void CUnitClientSpecific::Destroy() {
    ReleaseEffect();
    SetEffects(nullptr, nullptr);
    ReleaseMouthTexture();
    CUnitSpecific::Destroy();
}

// Slot 0 is handled apart from slots 1 and 2, which SetEffects owns. The pointer is cleared before
// Detach, so a call that comes back here meanwhile finds the slot empty.
void CUnitClientSpecific::ReleaseEffect() {
    if (IParticle* old = std::exchange(m_effects[0], nullptr)) {
        old->Detach();
        old->Release();
    }
}

// Old effects are released before the new ones get their reference. A caller that passes an effect
// already held here must therefore own a reference itself, or the effect may be gone before
// AddRef. Passing the same effect twice takes two references, matching the two later releases.
void CUnitClientSpecific::SetEffects(IParticle* first, IParticle* second) {
    for (int32_t i : {1, 2}) {
        if (IParticle* old = std::exchange(m_effects[i], nullptr)) {
            old->Detach();
            old->Release();
        }
    }
    m_effects[1] = first;
    m_effects[2] = second;
    for (IParticle* effect : {first, second})
        if (effect) effect->AddRef();
}

// The part's own world wins; the owner's world is the fallback. The result can still be null, so
// users check it before asking for the texture manager.
CWorld* CUnitClientSpecific::GetOwnerWorld() const {
    if (CWorld* world = GetWorld()) return world;
    return m_unitOwner ? m_unitOwner->GetWorld() : nullptr;
}

const CUnitPrototype* CUnitClientSpecific::Prototype() const {
    return m_unitOwner ? m_unitOwner->GetPrototype() : nullptr;
}

const CUnitModel* CUnitClientSpecific::Model() const { return m_unitOwner ? m_unitOwner->GetModelRecord() : nullptr; }

bool CUnitClientSpecific::IsHuman() const { return m_unitOwner && m_unitOwner->GetTypeCode() == CUnit::kHuman; }

// The slot number is kept by the unit while the item ids are kept here, so the answer changes as
// soon as the unit's current slot does. No owner, a slot out of range and an empty slot all give
// -1.
int32_t CUnitClientSpecific::CurrentWeapon() const {
    const int32_t slot = m_unitOwner ? m_unitOwner->GetCurrentWeaponSlot() : -1;
    return slot >= 0 && slot < kWeaponSlots ? m_weapons[slot] : -1;
}

CObject3DClientSpecific* CUnitClientSpecific::GetObjectPart() const {
    return m_unitOwner ? dynamic_cast<CObject3DClientSpecific*>(m_unitOwner->GetSpecific()) : nullptr;
}

void CUnitClientSpecific::SetMaterialsOpacity(float opacity) {
    if (CObject3DClientSpecific* part = GetObjectPart()) part->SetOpacity(opacity);
}

int CUnitClientSpecific::ApplyOpacity() {
    SetMaterialsOpacity(m_opacity);
    return 1;
}

// Both the stored opacity and the materials are set to zero, so that a later ApplyOpacity pushes
// the same value instead of bringing the unit back to full opacity.
void CUnitClientSpecific::StartFadeIn() {
    m_opacity = 0.0f;
    SetMaterialsOpacity(0.0f);
}

void CUnitClientSpecific::SetHeroLight(bool on) {
    // The unit's light record belongs to its map-object client part, which
    // keeps its own light; a player's unit shows the hero light colour.
    if (!on || !m_unitOwner) return;
    auto* map = dynamic_cast<CMapObjectClientSpecific*>(m_unitOwner->GetMapSpecific());
    if (!map) return;
    const CWorldSettings& settings = WorldSettings();
    const float colour[4] = {settings.heroLightR, settings.heroLightG, settings.heroLightB, 1.0f};
    map->SetLight(colour, settings.heroLightRadius, false);
}

int32_t CUnitClientSpecific::GetLevel() {
    if (!m_unitOwner) return 0;
    // As on the server: experience below one point counts as one, so that a
    // unit without experience has the lowest level rather than none.
    const float experience = std::max(static_cast<float>(m_unitOwner->GetStatsSummary().totalExperience), 1.0f);
    // The level is the logarithm of experience / considerModifier to the base considerLogBase,
    // rounded to the nearest whole number. With a modifier of 100 and base 2, 800 experience gives
    // log2(8) = 3, while 1 experience gives about -6.6, so -7.
    const float level =
        std::round(std::log(experience / g_AIParameters.considerModifier) / std::log(g_AIParameters.considerLogBase));
    // A zero modifier or a base of 1 makes the quotient infinite or NaN, and converting that to an
    // integer is undefined; such settings give level 0.
    return std::isfinite(level) ? static_cast<int32_t>(level) : 0;
}

void CUnitClientSpecific::MarkSpeaking(bool on) const {
    // The mark lives on the world server's copy of the unit: only when this
    // process runs the server and that copy exists (a client joined to a
    // server elsewhere has none).
    if (!g_serverWorld || !m_unitOwner) return;
    CMapObject* unit = g_serverWorld->GetUnit(m_unitOwner->GetKey());
    if (!unit) return;
    const uint32_t flags = unit->GetFlags();
    unit->SetFlags(on ? flags | CUnit::kSpeaking : flags & ~CUnit::kSpeaking);
}

// ---------------------------------------------------------------- weapons

void CUnitClientSpecific::CollectWeaponParts(int32_t itemId, std::vector<std::string>& names) const {
    // The list is emptied before the id is checked, so callers may reuse one vector: an invalid id
    // leaves it empty and their loops over it do nothing.
    names.clear();
    if (!IsValidItemId(itemId)) return;
    std::list<std::string> list;
    ListWeaponPartNames(static_cast<uint32_t>(itemId), list);
    names.assign(list.begin(), list.end());
}

// Takes the first free slot and returns false for an invalid id or when all slots are taken. The
// id is not compared with those already held, so two equal weapons occupy two slots.
bool CUnitClientSpecific::AddWeaponId(int32_t id) {
    if (!IsValidItemId(id)) return false;
    for (int32_t& slot : m_weapons) {
        if (slot == -1) {
            slot = id;
            return true;
        }
    }
    return false;
}

// Clears the first match only and does not close the gap, because the unit's current slot number
// refers to positions in this array.
bool CUnitClientSpecific::RemoveWeaponId(int32_t id) {
    for (int32_t& slot : m_weapons) {
        if (slot == id) {
            slot = -1;
            return true;
        }
    }
    return false;
}

// Invalid ids are skipped and do not reserve a slot: the list {-1, X} puts X into slot 0. A null
// list just empties the slots. Figures and skin are left alone here; SelectWeapon changes those.
void CUnitClientSpecific::SetWeapons(const int32_t* ids, int32_t count) {
    std::fill(std::begin(m_weapons), std::end(m_weapons), -1);
    for (int32_t i = 0; ids && i < std::min(count, kWeaponSlots); ++i) AddWeaponId(ids[i]);
}

void CUnitClientSpecific::SelectWeapon(int32_t slot) {
    if (!m_unitOwner) return;
    // The old weapon must be read before the unit's slot changes, since CurrentWeapon looks the
    // slot up in the unit. Otherwise the parts of the new weapon would be removed and those of the
    // old one would stay on the model.
    const int32_t old = CurrentWeapon();
    const int32_t fresh = slot >= 0 && slot < kWeaponSlots ? m_weapons[slot] : -1;
    IFigureManager* figures = m_unitOwner->GetWorld() ? m_unitOwner->GetWorld()->GetFigureServices() : nullptr;
    CFigureModel* model = figures ? figures->GetModel(m_unitOwner->GetModelName()) : nullptr;
    std::vector<std::string> parts;
    CollectWeaponParts(old, parts);
    for (const std::string& name : parts)
        if (IFigure* figure = m_unitOwner->RemovePartByName(name)) figure->Release();
    // The slot is set even when it is empty or out of range; the unit then simply shows no weapon
    // parts. It has to be set before UpdateSecondarySkin at the end, which draws the current
    // weapon into the skin.
    m_unitOwner->SetCurrentWeaponSlot(slot);
    m_weaponHidden = 0;
    if (IsValidItemId(fresh)) {
        CollectWeaponParts(fresh, parts);
        for (const std::string& name : parts)
            m_unitOwner->LoadFigure(name, model, (m_unitOwner->GetFlags() & CObject3D::kFiguresBuilt) != 0);
        m_arrowHidden = 0;
        const CWeaponPrototype* weapon = WeaponOf(fresh);
        // A bow is taken up with its arrow hidden. Setting the mark along with the figure flag
        // matters: HideArrow(false) returns early when the mark says the arrow is already visible.
        if (weapon && weapon->subtype == kBowType) {
            if (IFigure* arrow = m_unitOwner->GetPart(kArrowPart))
                arrow->SetFlags(arrow->GetFlags() | CObject3DClientSpecific::kFigureHidden);
            m_arrowHidden = 1;
        }
    }
    UpdateSecondarySkin();
}

void CUnitClientSpecific::HideWeapon(bool hide) {
    // Nothing is done when the mark already agrees with the request, so repeated calls are cheap.
    // SelectWeapon resets the mark because newly loaded parts start out visible.
    if (!m_unitOwner || (m_weaponHidden != 0) == hide) return;
    std::vector<std::string> parts;
    CollectWeaponParts(CurrentWeapon(), parts);
    for (const std::string& name : parts) {
        IFigure* figure = m_unitOwner->GetPart(name);
        if (!figure) continue;
        const uint32_t flags = figure->GetFlags();
        figure->SetFlags(hide ? flags | CObject3DClientSpecific::kFigureHidden
                              : flags & ~CObject3DClientSpecific::kFigureHidden);
    }
    // The arrow mark follows the weapon in both directions. After the weapon is shown again the
    // arrow counts as visible, so a HideArrow(true) takes effect and a HideArrow(false) is
    // skipped.
    m_weaponHidden = m_arrowHidden = hide ? 1 : 0;
}

void CUnitClientSpecific::HideArrow(bool hide) {
    if (!m_unitOwner || (m_arrowHidden != 0) == hide) return;
    const CWeaponPrototype* weapon = WeaponOf(CurrentWeapon());
    // Without a bow the call leaves the mark alone too, so it keeps describing the last real
    // change.
    if (!weapon || weapon->subtype != kBowType) return;
    if (IFigure* arrow = m_unitOwner->GetPart(kArrowPart)) {
        const uint32_t flags = arrow->GetFlags();
        arrow->SetFlags(hide ? flags | CObject3DClientSpecific::kFigureHidden
                             : flags & ~CObject3DClientSpecific::kFigureHidden);
    }
    m_arrowHidden = hide ? 1 : 0;
}

bool CUnitClientSpecific::GetWeaponBasePosition(CVector& out) const {
    if (!m_unitOwner) return false;
    std::string base;
    const int32_t weapon = CurrentWeapon();
    // The weapon's own base node is used when its prototype, the upper half of the id, has a name
    // for one. Empty hands or a failed lookup fall back to the node of the right hand.
    if (!IsValidItemId(weapon) || !GetWeaponBaseFigureName(static_cast<int32_t>(static_cast<uint32_t>(weapon) >> 16), base))
        base = "baserh3";
    const int32_t node = m_unitOwner->FindNodeIndex(base);
    IAnimationSystem* animation = m_unitOwner->GetAnimationSystem();
    // On failure out is left untouched, so a caller must test the result before using the
    // position.
    if (node < 0 || !animation) return false;
    out = animation->GetNodePosition(node);
    return true;
}

// ---------------------------------------------------------------- armour

void CUnitClientSpecific::CollectArmorPartNames(const std::vector<int32_t>& armourIds, int32_t hairStyle,
                                                std::vector<std::string>& armourParts,
                                                std::vector<std::string>& bareParts) {
    armourParts.clear();
    bareParts.clear();
    // Builds the names of the armoured figures for the given items. A type 0 item with model
    // number 3 on hair style 2 gives "hr.02.armor03" and "hd.armor03"; with a negative hair style
    // only the second. Types above 2 have no figures and are skipped.
    for (int32_t id : armourIds) {
        const CArmorPrototype* armour = ArmourOf(id);
        if (!armour || armour->subtype < 0 || armour->subtype > 2) continue;
        for (const std::string& code : ArmourCodes(armour->subtype)) {
            if (code != "hr") armourParts.push_back(FormatName("%s.armor%.2d", code.c_str(), armour->modelNumber));
            else if (hairStyle >= 0) armourParts.push_back(FormatName("hr.%.2d.armor%.2d", hairStyle, armour->modelNumber));
        }
    }
    // The bare list covers all three types whatever is worn, and does not leave out the parts that
    // armour replaces.
    for (int32_t type = 0; type <= 2; ++type) {
        for (const std::string& code : ArmourCodes(type)) {
            if (code != "hr") bareParts.push_back(code);
            else if (hairStyle >= 0) bareParts.push_back(FormatName("hr.%.2d", hairStyle));
        }
    }
}

// Gives 15 names, or 16 with hair: style 2 adds "hr.02". The number is padded to two digits, as in
// the other part names.
std::vector<std::string> HumanPartNames(int32_t hair) {
    std::vector<std::string> names = {"hd", "bd", "hp"};
    if (hair != -1) names.push_back(FormatName("hr.%.2d", hair));
    for (const char* name : {"lh1", "lh2", "lh3", "rh1", "rh2", "rh3", "ll1", "ll2", "ll3", "rl1", "rl2", "rl3"})
        names.push_back(name);
    return names;
}

// An empty result means there is no such part on this unit, which is the case for hair with a
// negative style; ApplyArmourParts skips those codes.
std::string CUnitClientSpecific::PartCodeName(const std::string& code) const {
    if (code != "hr") return code;
    return m_look.hairStyle < 0 ? std::string() : FormatName("hr.%.2d", m_look.hairStyle);
}

// Slots 3 to 6 alter only the composed skin, unlike slots 0 to 2, which also swap figures. The end
// pointer is one past the last slot tested.
bool CUnitClientSpecific::HasArmourInSlots3To6() {
    return std::any_of(m_armour + 3, m_armour + 7, [](int32_t id) { return id != -1; });
}

bool CUnitClientSpecific::HasArmourInSlots0To2() {
    return std::any_of(m_armour, m_armour + 3, [](int32_t id) { return id != -1; });
}

void CUnitClientSpecific::EquipArmour(int32_t itemId) { Equip(itemId); }

void CUnitClientSpecific::UnequipArmour(int32_t armourSlot) { Unequip(armourSlot); }

// The armour type is also the slot, so an item replaces whatever of its type was worn. Wearing the
// same id again succeeds without touching the figures. The skin is not redrawn here, so
// RefreshItems must follow for the new layers to show.
bool CUnitClientSpecific::Equip(int32_t itemId) {
    const CArmorPrototype* armour = ArmourOf(itemId);
    if (!armour || armour->subtype < 0 || armour->subtype > 6) return false;
    const int32_t type = armour->subtype;
    if (m_armour[type] == itemId) return true;
    m_armour[type] = itemId;
    if (type <= 2) ApplyArmourParts(type, armour->modelNumber, true);
    return true;
}

// Returns false for a slot out of range or already empty. The model number passed on is 0 because
// it is not read when armour comes off. As with Equip, the skin waits for RefreshItems.
bool CUnitClientSpecific::Unequip(int32_t armourSlot) {
    if (armourSlot < 0 || armourSlot >= kArmourSlots || !IsValidItemId(m_armour[armourSlot])) return false;
    m_armour[armourSlot] = -1;
    if (armourSlot <= 2) ApplyArmourParts(armourSlot, 0, false);
    return true;
}

void CUnitClientSpecific::ApplyArmourParts(int32_t armourType, int32_t modelNumber, bool equip) {
    CUnit* owner = m_unitOwner;
    if (!owner) return;
    IFigureManager* figures = owner->GetWorld() ? owner->GetWorld()->GetFigureServices() : nullptr;
    CFigureModel* model = figures ? figures->GetModel(owner->GetModelName()) : nullptr;
    // The flag goes along with each load so that a figure added to a finished model is treated
    // differently from one added while the model is still being assembled.
    const bool built = (owner->GetFlags() & CObject3D::kFiguresBuilt) != 0;
    auto remove = [owner](IFigure* figure) {
        if (!figure) return;
        // The extra reference keeps the figure alive while RemovePart works on it and is given
        // back right after.
        figure->AddRef();
        owner->RemovePart(figure);
        figure->Release();
    };
    for (const std::string& code : ArmourCodes(armourType)) {
        const std::string n = PartCodeName(code);
        if (n.empty()) continue;
        if (equip) {
            // The worn part is looked up before loading, because the armoured name begins with the
            // same prefix: once "bd.armor04" is on the model, a search for "bd" could return the
            // new part, and the removal would hit that one.
            IFigure* existing = owner->FindPartByPrefix(n);
            const std::string armourName = FormatName("%s.armor%.2d", n.c_str(), modelNumber);
            // Not every model has a figure for each armour. Where it is missing, the branches
            // below fall back to the bare part: it is loaded if nothing is there, and it replaces
            // the armoured part left by an earlier item.
            if (figures && figures->HasPartFigure(model, armourName)) {
                owner->LoadFigure(armourName, model, built);
                if (code != "hd") remove(existing);
            } else if (!existing) {
                owner->LoadFigure(n, model, built);
            } else if (code == "hr") {
                // Hair has no such fallback: when the armour has no figure for this hair style,
                // the hair present is taken off.
                remove(existing);
            } else if (existing->GetName() != n) {
                owner->LoadFigure(n, model, built);
                remove(existing);
            }
        } else {
            std::vector<IFigure*> parts;
            owner->CollectPartsByPrefix(n, parts);
            if (parts.size() == 1 && parts[0]->GetName() != n) {
                remove(parts[0]);
            } else {
                for (IFigure* part : parts) remove(part);
            }
            if (parts.size() != 1 || parts[0]->GetName() != n) owner->LoadFigure(n, model, built);
        }
    }
}

void CUnitClientSpecific::SetArmor(const int32_t* ids, int32_t count) {
    // Unequipping slot by slot gives figures back to slots 0 to 2 before the new items go on;
    // filling the array alone would leave the old armour on the model. The new ids may come in any
    // order, since Equip picks the slot, and of two with the same type the later one stays.
    for (int32_t slot = 0; slot < kArmourSlots; ++slot) Unequip(slot);
    std::fill(std::begin(m_armour), std::end(m_armour), -1);
    for (int32_t i = 0; ids && i < std::min(count, kArmourSlots); ++i) Equip(ids[i]);
}

// ---------------------------------------------------------------- skins

bool CUnitClientSpecific::LayerMatchesType(int32_t itemId, int32_t tag, int32_t layerType) {
    // Sorts a record from BuildSkinLayers into one of four layers: weapons (tag 0x3004) into 4,
    // armour (tag 0x3005) by type, with 3 to 6 in layer 1, 1 and 2 in layer 2, and 0 in layer 3.
    // Anything else, including armour without a prototype, matches no layer.
    if (tag == 0x3004) return layerType == 4;
    if (tag != 0x3005) return false;
    const CArmorPrototype* armour = ArmourOf(itemId);
    if (!armour) return false;
    const int32_t type = armour->subtype;
    if (type == 0) return layerType == 3;
    if (type == 1 || type == 2) return layerType == 2;
    return type >= 3 && type <= 6 && layerType == 1;
}

void CUnitClientSpecific::BuildSkinLayers(bool primary, std::vector<SLayerRecord>& out) const {
    out.clear();
    // The primary list starts with the body and then holds worn slots only, so its length varies.
    // The secondary list has exactly two records, armour slot 0 and the current weapon, even when
    // their ids are -1.
    if (primary) {
        out.push_back({CUnit::kHuman, m_unitOwner ? static_cast<int32_t>(m_unitOwner->GetTag()) : -1, -1});
        for (int32_t slot = 0; slot < kArmourSlots; ++slot)
            if (m_armour[slot] != -1) out.push_back({0x3005, m_armour[slot], slot});
    } else {
        out.push_back({0x3005, m_armour[0], 0});
        const CWeaponPrototype* weapon = WeaponOf(CurrentWeapon());
        out.push_back({0x3004, CurrentWeapon(), weapon ? weapon->subtype : -1});
    }
}

// The order of the returned names is the drawing order, so later pictures cover earlier ones. The
// armour array needs seven entries at least, as slots 3 to 6 are read directly.
std::vector<std::string> CUnitClientSpecific::SkinLayerNames(bool primary, const std::string& prefix,
                                                            int32_t skinNumber, const int32_t* armour, int32_t weapon) {
    std::vector<std::string> layers;
    // An item's layer picture is named like the model part it stands for, as
    // the archive holds it ("<part>.mmp"); "<model><part>" names the item's
    // picture in the inventory, a picture of another size.
    auto armourLayer = [armour, &layers](int32_t slot) {
        const int32_t id = armour[slot];
        if (!IsValidItemId(id)) return;
        const std::string layer =
            FormatArmorPartName(static_cast<int32_t>(static_cast<uint32_t>(id) >> 16), static_cast<int32_t>(id & 0xFFFF));
        if (!layer.empty()) layers.push_back(layer + ".mmp");
    };
    if (primary) {
        // The bare skin must be the first layer, since everything worn is painted on it. Skin
        // number 3 gives the model prefix followed by "skin_03.mmp".
        layers.push_back(FormatName("%sskin_%.2d.mmp", prefix.c_str(), skinNumber));
        for (int32_t slot : {3, 4, 5, 6}) armourLayer(slot);
        // The lower layer order goes first; on equal orders slot 1 does.
        const CArmorPrototype* body = ArmourOf(armour[1]);
        const CArmorPrototype* legs = ArmourOf(armour[2]);
        if (body && legs && legs->textureOrder < body->textureOrder) {
            armourLayer(2);
            armourLayer(1);
        } else {
            armourLayer(1);
            armourLayer(2);
        }
    } else {
        armourLayer(0);
        if (IsValidItemId(weapon)) {
            const std::string layer = FormatWeaponPartName(static_cast<int32_t>(static_cast<uint32_t>(weapon) >> 16),
                                                           static_cast<int32_t>(weapon & 0xFFFF));
            if (!layer.empty()) layers.push_back(layer + ".mmp");
        }
    }
    return layers;
}

int CUnitClientSpecific::ComposeSkin(CTextureManager* manager, const std::string& target,
                                     const std::vector<std::string>& layers, const std::string& shared, int32_t size,
                                     std::string* result) {
    CManagerSkinComposer fallback(manager);
    // An installed composer takes precedence. The fallback lives on the stack and serves this one
    // call; with a null manager it composes nothing and returns 0.
    ISkinComposer& composer = g_skinComposer ? *g_skinComposer : fallback;
    std::string name = target;
    const int composed = composer.Compose(target, layers, name, shared, size, kSkinFormat);
    // The composer may change the name, for instance to the shared one, so callers must use the
    // returned name. After a failure they get the plain target name instead, together with a
    // result of 0.
    if (result) *result = composed ? name : target;
    return composed;
}

int CUnitClientSpecific::BuildSkin(bool primary, std::string& name) {
    if (!m_unitOwner || !IsHuman()) return 0;
    const int32_t key = m_unitOwner->GetKey();
    const int32_t prototype = static_cast<int32_t>(m_unitOwner->GetTag());
    const CUnitPrototype* record = GetUnitDatabase().GetPrototype(prototype);
    const std::vector<std::string> layers = SkinLayerNames(primary, m_unitOwner->GetModelName(),
                                                           record ? record->skinNumber : 0, m_armour, CurrentWeapon());
    // The target name is tied to the unit's key and the shared name to its prototype: key 12 with
    // prototype 7 gives "mo12p" and "prot7p" for the primary skin, "mo12s" and "prot7s" for the
    // secondary. The two skins thus never share a name.
    const std::string target = FormatName(primary ? "mo%dp" : "mo%ds", key);
    const std::string shared = FormatName(primary ? "prot%dp" : "prot%ds", prototype);
    CWorld* world = GetOwnerWorld();
    return ComposeSkin(world ? dynamic_cast<CTextureManager*>(world->GetTextureManager()) : nullptr, target, layers,
                       shared, primary ? 256 : 128, &name);
}

int CUnitClientSpecific::RefreshSkin(bool primary) {
    CObject3DClientSpecific* part = GetObjectPart();
    if (!IsHuman() || !part) return 0;
    std::string name;
    const int composed = BuildSkin(primary, name);
    CObject3DClientSpecific::STextureSet* set = primary ? part->GetPrimarySet() : part->GetSecondarySet();
    CTexture* texture = set ? set->texture : nullptr;
    // Without a composition (no layer picture found) the part keeps the skin
    // it wears: a name with nothing behind it would draw it blank.
    if (!texture || !composed) return composed;
    // The texture object stays the same and only its name and content change, so whatever points
    // to it shows the new skin. The loaded flag has to be cleared first, or the texture would
    // still count as loaded with the old picture.
    texture->SetName(name);
    texture->SetFlags(texture->GetFlags() & ~kTextureLoaded);
    CWorld* world = GetOwnerWorld();
    if (auto* manager = world ? dynamic_cast<CTextureManager*>(world->GetTextureManager()) : nullptr)
        manager->LoadTexture(texture);
    return composed;
}

// Both skins are attempted even if the first fails; the result reports the secondary one only.
int CUnitClientSpecific::RefreshItems() {
    if (!IsHuman()) return 0;
    RefreshSkin(true);
    return RefreshSkin(false);
}

int CUnitClientSpecific::UpdateSecondarySkin() { return IsHuman() ? RefreshSkin(false) : 0; }

// ---------------------------------------------------------------- wounds

bool CUnitClientSpecific::ComputeWoundLevels(int32_t (&levels)[6]) const {
    std::fill(std::begin(levels), std::end(levels), 0);
    if (!m_unitOwner) return false;
    const CUnitStatsSummary& summary = m_unitOwner->GetStatsSummary();
    for (int32_t i = 0; i < 6; ++i) {
        const CUnitStatsSummary::Part& part = summary.parts[i];
        // Parts that are not in use, or have no hit points at all, stay at level 0; the second
        // test also prevents a division by zero below.
        if (part.state == 0 || part.maxHitPoints == 0) continue;
        const float maximum = part.maxHitPoints;
        const float r = part.hitPoints / maximum;
        if (r == 1.0f) continue;
        // With a maximum of 40, 1 hit point or fewer gives level 3, 13 (0.325) level 2, 20 (0.5)
        // level 1 and 30 (0.75) level 0. The order of the tests matters, as the first range lies
        // within the second.
        if (r <= 1.0f / maximum) levels[i] = 3;
        else if (r <= 0.33f) levels[i] = 2;
        else if (r >= 0.75f) levels[i] = 0;
        else levels[i] = 1;
    }
    if (IsHuman()) {
        // Worn armour whose woundFlag is 0 covers the wounds beneath it: type 2 both legs, type 1
        // the body and both arms, type 0 the head. Armour with another flag value lets them show.
        auto hide = [this, &levels](int32_t slot, std::initializer_list<int32_t> parts) {
            const CArmorPrototype* armour = ArmourOf(m_armour[slot]);
            if (!armour || armour->woundFlag != 0) return;
            for (int32_t p : parts) levels[p] = 0;
        };
        hide(2, {4, 5});
        hide(1, {1, 2, 3});
        hide(0, {0});
    } else {
        // Other models have one picture for both limbs of a pair, as the repeated codes in
        // BuildWoundsTexture show, so each pair takes the worse of its two levels.
        levels[4] = levels[5] = std::max(levels[4], levels[5]);
        levels[2] = levels[3] = std::max(levels[2], levels[3]);
    }
    return std::any_of(std::begin(levels), std::end(levels), [](int32_t level) { return level > 0; });
}

int CUnitClientSpecific::BuildWoundsTexture() {
    if (!m_unitOwner) return 0;
    int32_t levels[6];
    // An unhurt unit, or one whose wounds are all covered, ends here with 0, which makes
    // UpdateWounds clear the old picture.
    if (!ComputeWoundLevels(levels)) return 0;
    static const char* const kHumanCodes[6] = {"hd", "bd", "lh", "rh", "ll", "rl"};
    static const char* const kOtherCodes[6] = {"hd", "bd", "h", "h", "l", "l"};
    const char* const* codes = IsHuman() ? kHumanCodes : kOtherCodes;
    std::vector<std::string> layers;
    for (int32_t i = 0; i < 6; ++i)
        if (levels[i] > 0) layers.push_back(FormatName("%s%sw%d.mmp", m_unitOwner->GetModelName().c_str(), codes[i], levels[i]));
    const std::string name = FormatName("mo%dw", m_unitOwner->GetKey());
    CWorld* world = GetOwnerWorld();
    CManagerSkinComposer fallback(world ? dynamic_cast<CTextureManager*>(world->GetTextureManager()) : nullptr);
    ISkinComposer& composer = g_skinComposer ? *g_skinComposer : fallback;
    std::string composed = name;
    return composer.Compose(name, layers, composed, std::string(), IsHuman() ? 128 : 64, kWoundsFormat);
}

int CUnitClientSpecific::UpdateWounds() {
    CObject3DClientSpecific* part = GetObjectPart();
    const int composed = BuildWoundsTexture();
    if (!part) return composed;
    // The owner needs no test here, because GetObjectPart returns a part only when there is an
    // owner.
    if (composed) part->SetWoundsTexture(FormatName("mo%dw", m_unitOwner->GetKey()));
    else part->ClearWounds();
    return composed;
}

// ---------------------------------------------------------------- mouth

bool CUnitClientSpecific::LoadMouthTexture() {
    // The texture is fetched once and kept until ReleaseMouthTexture, so later calls only report
    // whether it is loaded. A changed face number has no effect until then.
    if (m_mouth) return m_mouth->IsLoaded();
    if (!m_unitOwner) return false;
    CWorld* world = GetOwnerWorld();
    auto* manager = world ? dynamic_cast<CTextureManager*>(world->GetTextureManager()) : nullptr;
    if (!manager) {
        m_talking = false;
        return false;
    }
    const std::string name = IsHuman() ? FormatName("%smouth_%.2d", m_unitOwner->GetModelName().c_str(), m_look.faceNumber)
                                       : m_unitOwner->GetModelName() + "mouth";
    m_mouth = manager->GetTexture(kTextureKindSkin, name);
    if (m_mouth) {
        // The reference is taken before loading, so that the failure path below can release the
        // texture the same way in each case.
        m_mouth->AddRef();
        if (!m_mouth->IsLoaded()) manager->LoadTexture(m_mouth);
    }
    if (!m_mouth || !m_mouth->IsLoaded()) {
        ReleaseMouthTexture();
        // Talking is switched off on failure, since there are no mouth frames to show; the next
        // call tries the load again.
        m_talking = false;
        return false;
    }
    return true;
}

void CUnitClientSpecific::ReleaseMouthTexture() {
    if (CTexture* old = std::exchange(m_mouth, nullptr)) old->Release();
}

void CUnitClientSpecific::CopySkinRegion(CTexture* skin, int32_t x, int32_t y, CTexture* source, int32_t left,
                                         int32_t top, int32_t right, int32_t bottom) {
    // The pixel copy between the two textures' surfaces, level by level,
    // each level with the rectangle and point halved.
    if (!skin || !source) return;
    platform::SurfaceView to;
    platform::SurfaceView from;
    if (!skin->Lock(&to)) return;
    if (!source->Lock(&from)) {
        // The skin is already locked at this point and must be unlocked before leaving, or it
        // would stay locked.
        skin->Unlock();
        return;
    }
    const int32_t bytes = static_cast<int32_t>(to.format.BytesPerPixel());
    // Pixels are copied as raw bytes without conversion, so surfaces with different pixel sizes
    // copy nothing.
    if (bytes > 0 && static_cast<uint32_t>(bytes) == from.format.BytesPerPixel()) {
        for (int32_t row = top; row < bottom; ++row) {
            const int32_t ty = y + (row - top);
            // Rows and columns outside either surface are skipped one by one, so a rectangle that
            // hangs over an edge is clipped and the rest still lands in the right place. With top
            // 8 and y 100, source row 10 goes to row 102.
            if (row < 0 || row >= from.height || ty < 0 || ty >= to.height) continue;
            for (int32_t column = left; column < right; ++column) {
                const int32_t tx = x + (column - left);
                if (column < 0 || column >= from.width || tx < 0 || tx >= to.width) continue;
                std::copy_n(from.Row(row) + column * bytes, bytes, to.Row(ty) + tx * bytes);
            }
        }
    }
    source->Unlock();
    skin->Unlock();
}

void CUnitClientSpecific::CopyMouthFrame(bool open) {
    // The mouth texture holds the open mouth above the closed one; either
    // frame goes to the mouth rectangle of the primary skin.
    CObject3DClientSpecific* part = GetObjectPart();
    const CUnitModel* model = Model();
    if (!m_mouth || !part || !part->GetPrimarySet() || !part->GetPrimarySet()->texture || !model) return;
    CTexture* skin = part->GetPrimarySet()->texture;
    // The model's mouth rectangle is given for a skin 256 wide; f scales it to the real one, so a
    // skin 128 wide has f = 0.5.
    const float f = static_cast<float>(skin->GetWidth()) / 256.0f;
    if (f <= 0.0f) return;
    const float h = static_cast<float>(model->mouthHeight), w = static_cast<float>(model->mouthWidth);
    // The two frames sit at the bottom of the mouth texture. At f = 1, a texture 64 high with a
    // mouth 20 high gives g = 24: the open frame covers rows 24 to 43 and the closed one rows 44
    // to 63.
    const float g = (static_cast<float>(m_mouth->GetHeight()) / f - 2.0f * h) / f;
    const float top = open ? g : g + h;
    auto round = [](float v) { return static_cast<int32_t>(std::lround(v)); };
    // mouthY counts from the edge opposite to row 0, hence the subtraction: at f = 1, mouthY 100
    // and height 20 give row 136.
    CopySkinRegion(skin, round(static_cast<float>(model->mouthX) * f),
                   round((256.0f - static_cast<float>(model->mouthY) - h) * f), m_mouth, 0, round(top * f), round(w * f),
                   round((top + h) * f));
    // The state is recorded only when this point is reached; after an early return it keeps its
    // old value, so the next OpenMouth or CloseMouth tries again.
    m_mouthOpen = open ? 1 : 0;
}

// Force copies the frame even if the state already matches, which is needed once the skin has been
// reloaded and has lost the copied pixels.
void CUnitClientSpecific::OpenMouth(bool force) {
    if (!m_mouthOpen || force) CopyMouthFrame(true);
}

void CUnitClientSpecific::CloseMouth(bool force) {
    if (m_mouthOpen || force) CopyMouthFrame(false);
}

// ---------------------------------------------------------------- combat values

void CUnitClientSpecific::GetCombatValues(CCombatValues& out) {
    if (!m_unitOwner) return;
    const CUnitStatsSummary& summary = m_unitOwner->GetStatsSummary();
    const int32_t weapon = CurrentWeapon();
    const CWeaponPrototype* prototype = WeaponOf(weapon);
    const bool named = IsNameId(m_unitOwner->GetKey());
    // Only a unit with a name id takes its numbers from the weapon's item data, with its skill
    // added to attack and defence. All others fight with their natural values, even with a weapon
    // in hand.
    if (named && prototype) {
        const uint32_t code = static_cast<uint32_t>(weapon);
        out.weaponKind = prototype->subtype;
        out.damageType = GetWeaponDamageType(code);
        out.weaponFactor = GetWeaponPrototypeFloatA(code);
        out.minDamage = GetWeaponMinDamage(code);
        out.maxDamage = GetWeaponMaxDamage(code);
        const float w = summary.GetWeaponSkill(out.weaponKind, true, prototype);
        // The sum is cut to a whole number, not rounded: 12.5 and a skill of 3.2 give 15.
        out.attack = static_cast<int32_t>(GetWeaponPrototypeFloatA(code) + w);
        out.defence = static_cast<int32_t>(GetWeaponPrototypeFloatB(code) + w);
    } else {
        out.minDamage = summary.naturalMinDamage;
        out.maxDamage = static_cast<float>(summary.naturalMinDamage) + summary.naturalDamageRange;
        out.attack = summary.naturalAttack[1];
        out.defence = summary.naturalAttack[3];
        out.weaponFactor = summary.naturalAttack[4];
        // For a unit on natural values the weapon supplies just its kind and damage type.
        if (prototype) {
            out.weaponKind = prototype->subtype;
            out.damageType = GetWeaponDamageType(static_cast<uint32_t>(weapon));
        } else {
            out.weaponKind = 8;
            if (const CUnitModel* model = Model()) {
                for (int32_t i = 0; i < static_cast<int32_t>(model->damageShares.size()); ++i) {
                    // The first damage type with a share decides, even if a later share is larger.
                    // Without a model or any share, damageType keeps the value the caller put in.
                    if (model->damageShares[i] != 0.0f) {
                        out.damageType = i;
                        break;
                    }
                }
            }
        }
    }
    // This comes after both branches so that these two kinds lose their defence whether it came
    // from the weapon or from the unit.
    if (out.weaponKind == 5 || out.weaponKind == 6) out.defence = 0;
    const float s = ::GetSizeFactor(m_unitOwner, kSizeFactorDamage);
    // The floor of 1 is applied after scaling: a factor of 0.5 turns a minimum of 1.2 into 0.6,
    // which is raised to 1.
    out.maxDamage = std::max(1.0f, s * out.maxDamage);
    out.minDamage = std::max(1.0f, s * out.minDamage);
    out.spread = summary.naturalAttack[2];
    // Difficulty comes last, so it works on values that are already scaled and floored, and it is
    // told whether the unit has a name id.
    ApplyDifficultyToCombatValues(out, named ? 1 : 0, GetDifficultyLevel());
}
