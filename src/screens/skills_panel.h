#pragma once
// Where a hero spends experience: the weapon and magic skills and the science
// level one step at a time, and perks, which come in groups of three tiers.
// Spending goes onto the member's parameter record at once, so the sheet and
// the info panel show the new values, but it stays provisional: the panel
// keeps a snapshot of every member; committing takes a new one, reverting
// puts it back.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rpg/unit_stats.h"
#include "screens/inventory_screen.h"
#include "screens/item_picture_widget.h"

class CI3DSurface;
class CParty;

class CSkillsPanel : public CCampPanel {
public:
    // Skill bytes shown (0..5; 2 is kept but neither shown nor raised).
    static constexpr int32_t kShownSkills = 6;
    static constexpr int32_t kHiddenSkill = 2;
    static constexpr int32_t kMaxLevel = 100;
    static constexpr int32_t kLearnableRows = 23;
    static constexpr int32_t kLearnedRows = 10;
    // Hit regions.
    enum : int32_t {
        kLearnedUp = 0,
        kLearnedDown = 1,
        kLearnableUp = 2,
        kLearnableDown = 3,
        kFirstSkill = 4,
        kScience = 10,
        kFirstLearnable = 11,
        kFirstLearned = 34,
    };

    struct SRow {
        std::string displayName;
        std::string name;
        std::string nextName;
        int32_t price = 0;
        int32_t level = 0;
        bool available = false;
    };
    struct SSnapshot {
        uint8_t science = 0;
        std::array<uint8_t, kShownSkills> skills{};
        std::array<uint8_t, kPerkGroupCount> tiers{};
        float experience = 0.0f;
        float spent = 0.0f;
        float pending = 0.0f;
        bool changed = false;
    };

    CSkillsPanel(CInterface3D* owner, CInventoryScreen* screen) : CCampPanel(owner, screen) {}

    // The panel over (200,100)-(600,500) for the members of the party; a
    // snapshot of every member.
    void Init(CParty* party);
    void SetHero(int32_t member);
    void RebuildLists();
    void Redraw();
    void ClampScroll();
    void Snapshot();
    void Revert();
    void SnapshotAll();
    void CommitOrRevert(bool commit, bool all);
    bool HasChanges() const;
    int32_t GetExperienceLeft() const;
    int32_t GetSpentNow() const;
    void GetHint(int32_t x, int32_t y, SCampHint& hint);

    // 1500 "1.5k", 25000 "25k", 3200000 "3.2m"; a negative amount counts as
    // the largest.
    static std::string FormatAmount(int32_t n);

    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(uint32_t keys, int32_t x, int32_t y) override;
    void Update() override;

    const std::array<SRow, kShownSkills>& GetSkills() const { return m_skills; }
    const SRow& GetScienceRow() const { return m_science; }
    const std::vector<SRow>& GetLearnable() const { return m_learnable; }
    const std::vector<SRow>& GetLearned() const { return m_learned; }
    int32_t GetFreeExperience() const { return m_experienceLeft; }
    // The texts the last Redraw wrote, in order.
    const std::vector<std::string>& GetLines() const { return m_lines; }
    int32_t GetBuyMarkCount() const { return static_cast<int32_t>(m_marks.size()); }

private:
    CPartyMember* Member() const;
    // One skill (region 4..9) or science (10) step; false when refused.
    bool BuySkill(int32_t region);
    void Line(const std::string& text, int32_t left, int32_t top, int32_t right, uint32_t colour, uint32_t format);
    void BuyMark(int32_t left, int32_t top);

    CParty* m_party = nullptr;
    int32_t m_member = 0;
    int32_t m_learnableScroll = 0;
    int32_t m_learnedScroll = 0;
    std::vector<SRow> m_learnable;
    std::vector<SRow> m_learned;
    std::array<SRow, kShownSkills> m_skills;
    SRow m_science;
    int32_t m_experienceLeft = 0;
    std::vector<SSnapshot> m_snapshots;
    std::array<std::string, 3> m_labels;
    int32_t m_held = -1;
    float m_timer = 0.0f;
    CI3DSurface* m_surface = nullptr;
    std::array<CI3DFigure*, 4> m_arrows{};
    std::vector<CI3DFigure*> m_marks;
    std::vector<std::string> m_lines;
};
