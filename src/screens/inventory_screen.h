#pragma once
// The base of the screens that show heroes and their items (camp, hero
// management, exchange): items drawn as small turning 3D models with their
// slot background, enchantment glow, rune marks and the overlay of items that
// cannot be used; hero head portraits; two least-recently-used caches of the
// figures and textures those pictures need; moving items and stacks between
// item lists; the item classification tests; and the operations through which
// the panels ask the concrete screen about items and heroes.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/base_object.h"
#include "platform/surface_types.h"
#include "ui/screen.h"

class CD3DVisualizator;
class CObject3D;
class CI3DFigure;
class CItem;
class CItemPrototype;
class CParty;
class CPartyMember;
class CTexture;
class CUnit;
class IScreenServices;

// The number a camp panel passes with a clicked item.
enum ECampPanelCode : int32_t {
    kPanelEquipment = 0,
    kPanelInventory = 1,
    kPanelTraderSpells = 2,
    kPanelTraderItems = 3,
    kPanelSpellTrade = 4,
    kPanelItemTrade = 5,
    kPanelSpellConstructor = 6,
    kPanelItemConstructor = 7,
    kPanelRepair = 8,
    kPanelInfo = 9,
};

// Item type tags.
constexpr int32_t kTagWeapon = 0x3004;
constexpr int32_t kTagArmor = 0x3005;
constexpr int32_t kTagQuick = 0x3006;
constexpr int32_t kTagLoot = 0x3007;
constexpr int32_t kTagSpellItem = 0x3008;
constexpr int32_t kTagQuest = 0x3009;

// The interface's state of one item's picture, held by the item: its spin and
// glow from frame to frame and the mark of an item bought from a trader.
class CPictureCacheEntry : public CBaseObject {
public:
    CPictureCacheEntry* Clone() const;

    float angle = 0.0f; // radians, 0 .. 2 pi
    float speed = 0.0f; // radians per second, 0 .. 5
    uint8_t traderMark = 0;
    float glowPhase = 0.0f;
};

// The item's picture record, made (angle and speed 0, a random glow phase)
// when it has none.
CPictureCacheEntry* EnsurePictureRecord(CItem& item, uint32_t random);

// One frame of a picture's spin: a hovered picture speeds up by 8 rad/s^2 up
// to 5 rad/s; a released one runs on towards 2 pi at 4 x (2 pi - angle) and
// rests at 0 once its speed falls below 0.1.
void StepPictureSpin(CPictureCacheEntry& entry, bool hovered, float dt);
// The glow colour of enchantment kind k (0..7) as red, green, blue 0..1;
// false for k of 8 or more (no glow).
bool GetGlowColour(int32_t kind, float (&rgb)[3]);
// One frame of the glow: advances the phase by 5 x dt and answers the
// specular colour 0xFFRRGGBB of 0.15 x (sin phase + 1) x colour(k); for k of 8
// or more the phase goes to 0 and the answer is 0 (colour left alone).
uint32_t StepPictureGlow(CPictureCacheEntry& entry, int32_t kind, float dt);

// What DrawItemPicture and DrawPortrait draw, and where.
struct SPictureRequest {
    CItem* item = nullptr;
    std::string heroName;
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
    float size = 0.0f;
    int32_t panelCode = kPanelInfo;

    // A cell picture: an item 100 units large at a point and depth.
    static SPictureRequest Cell(CItem* item, float x, float y, float depth, int32_t panelCode) {
        SPictureRequest request;
        request.item = item;
        request.x = x;
        request.y = y;
        request.depth = depth;
        request.size = 100.0f;
        request.panelCode = panelCode;
        return request;
    }
};

class CInventoryScreen : public CScreen {
public:
    static constexpr uint32_t kInitialCapacity = 50;
    static constexpr uint32_t kCapacity = 30;
    static constexpr uint32_t kLowMemoryCapacity = 20;
    // Side of an item picture texture.
    static constexpr int32_t kTextureSize = 256;

    CInventoryScreen(CInterface3D* owner, IScreenServices& services);
    ~CInventoryScreen() override;

    // What the panels and pictures ask of the concrete screen.
    virtual void ActivateItem(CItem* item, int32_t panelCode) {
        (void)item;
        (void)panelCode;
    }
    virtual bool IsItemUsable(CItem* item, int32_t panelCode) {
        (void)item;
        (void)panelCode;
        return false;
    }
    virtual void OnEmptyCellClicked(int32_t helpCode, int32_t panelCode) {
        (void)helpCode;
        (void)panelCode;
    }
    virtual void GetPartyBest(int32_t school, int32_t& bestSkill, int32_t& bestPower) {
        (void)school;
        bestSkill = 0;
        bestPower = 0;
    }
    virtual void RefreshHeroModel() {}
    virtual void RefreshHeroStats() {}
    virtual void NextHero() {}
    virtual void PreviousHero() {}
    virtual CUnit* GetHeroUnit(int32_t member) {
        (void)member;
        return nullptr;
    }
    virtual CPartyMember* GetCurrentMember() { return nullptr; }
    virtual void OnEntryClicked(const std::string& name) { (void)name; }
    virtual float GetEncumbrance() { return 0.0f; }
    virtual int32_t GetPrice(CItem* item, int32_t priceKind) {
        (void)item;
        (void)priceKind;
        return 0;
    }

    // Called by the concrete screen's Build after it added its first
    // texture: the frame widget, the textures "modifiers2" and "campslots",
    // black clearing, and the caches' capacities (30, or 20 when texture
    // memory is low), evicting at once (textures first).
    void BuildBase();
    void DrawItemPicture(CD3DVisualizator* renderer, const SPictureRequest& request);
    void DrawPortrait(CD3DVisualizator* renderer, const SPictureRequest& request);
    // A hero's whole model (its unit of the client world), turned by the
    // angle about its upright axis, standing at the layout x on the frame's
    // floor and lit white; it shows only inside the rectangles of
    // HeroModelRects, in front of whatever the screen drew there. Its idle
    // animation runs on the clock; the unit keeps its place in the world.
    void DrawHeroModel(CD3DVisualizator* renderer, CObject3D* figure, float angle, float x, bool sheetLayout);
    // The layout rectangles the hero model shows in: those around the hero
    // sheet with the sheet layout, else the frame's right part for x above
    // 400 and its middle otherwise.
    static std::vector<platform::Rect> HeroModelRects(float x, bool sheetLayout);
    // Starts the idle animation of a hero model, when its model has one, at
    // a moment of its own (up to 50 steps before the clock's).
    void StartHeroIdle(CObject3D* figure);

    // Moves one unit of the item (its whole stack with the stack flag and
    // Shift held) from source to destination. A destination holding
    // `capacity` entries or more (capacity 0: no limit) takes the item only
    // onto a stack of its kind among its first `capacity` entries. With the
    // mark flag the destination entry gets the trader mark. Answers the
    // destination's entry, null when nothing moved.
    CItem* MoveItem(CItem* item, CParty& destination, CParty& source, uint32_t capacity, bool stack, bool mark);
    // Every entry of source, whole and stacking; the last destination entry.
    CItem* MoveAllItems(CParty& destination, CParty& source);

    // The caches: the figure or texture of the name with one reference held
    // by the cache (null when it cannot be had), stamped with the clock.
    CI3DFigure* LookUpFigure(const std::string& name);
    CTexture* LookUpTexture(const std::string& name);
    void EvictFigures();
    void EvictTextures();
    size_t GetFigureCount() const { return m_figures.entries.size(); }
    size_t GetTextureCount() const { return m_textures.entries.size(); }
    uint32_t GetFigureCapacity() const { return m_figures.capacity; }
    uint32_t GetTextureCapacity() const { return m_textures.capacity; }
    bool HasFigure(const std::string& name) const { return m_figures.entries.count(name) != 0; }
    bool HasTexture(const std::string& name) const { return m_textures.entries.count(name) != 0; }
    // Told of every eviction (the cache's name, "figures" or "textures", and
    // the entry's), for those who watch the caches.
    void SetEvictionObserver(std::function<void(const char*, const std::string&)> observer) {
        m_observer = std::move(observer);
    }

    CItem* GetHoveredItem() const { return m_hovered; }
    void SetHoveredItem(CItem* item) { m_hovered = item; }
    class CInventoryFrameWidget* GetFrameWidget() const {
        return m_frame;
    }
    IScreenServices& GetServices() const { return m_services; }

protected:
    IScreenServices& m_services;

private:
    struct SCacheEntry {
        CGameObject* object = nullptr;
        uint32_t stamp = 0;
    };
    struct SCache {
        std::map<std::string, SCacheEntry> entries;
        uint32_t capacity = kInitialCapacity;
    };
    void Evict(SCache& cache, const char* name);
    CGameObject* LookUp(SCache& cache, const char* cacheName, const std::string& name,
                        const std::function<CGameObject*()>& make);

    CItem* m_hovered = nullptr;
    class CInventoryFrameWidget* m_frame = nullptr;
    SCache m_figures;
    SCache m_textures;
    std::function<void(const char*, const std::string&)> m_observer;
};

// The interface figure of "<name>.fig", or a placeholder quad when there is
// none; one reference for the caller.
CI3DFigure* GetItemFigure(CInterface3D* owner, const std::string& name);
// A 256 x 256 1-5-5-5 texture holding the picture "<name>.mmp" anchored at its
// bottom-left corner (a larger picture is clipped to the texture), or opaque
// white without a picture; one reference for the caller, null when no texture
// can be made.
CTexture* LoadItemTexture(const std::string& name);

// Item tests.
bool IsPrototypeInstruction(const CItem* item);
bool IsModifierInstruction(const CItem* item);
bool IsShapeInstruction(const CItem* item);
bool IsMaterialItem(const CItem* item);
bool IsSpellItem(const CItem* item);
bool IsWeaponArmorOrWand(const CItem* item);
// The weapon, armour or quick-item prototype a shape instruction describes
// and the type tag of what it makes; none for other items.
const CItemPrototype* GetShapePrototype(const CItem* item, int32_t* typeTag = nullptr);

// The common background of the inventory screens from the screen's first texture.
class CInventoryFrameWidget : public CWidget {
public:
    explicit CInventoryFrameWidget(CInterface3D* owner) : CWidget(owner) {}
    void BuildFrame();
    // Moves the movable bar pair to the layout height y.
    void SetSeparator(int32_t y);

private:
    CI3DFigure* m_separator[2] = {};
};

// The base of every panel of the inventory screens: its code and its screen;
// a left click reports the item under the pointer, or an empty cell's help
// code, to the screen.
class CCampPanel : public CWidget {
public:
    CCampPanel(CInterface3D* owner, CInventoryScreen* screen) : CWidget(owner), m_screen(screen) {}
    // The hit region under a screen point.
    using CWidget::HitTest;
    // The item under the layout point and the help code of the place; the
    // base finds nothing (help code 0).
    virtual CItem* HitTest(int32_t x, int32_t y, int32_t& helpCode) {
        (void)x;
        (void)y;
        helpCode = 0;
        return nullptr;
    }
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    int32_t GetPanelCode() const { return m_panelCode; }
    void SetPanelCode(int32_t code) { m_panelCode = code; }
    CInventoryScreen* GetScreen() const { return m_screen; }

protected:
    int32_t m_panelCode = 0;
    CInventoryScreen* m_screen;
};
