// The battle display's cursor: over the world or a hero's portrait it shows
// what a click there would do, by the same rules the click follows.
#include <string>
#include <vector>

#include "screens/battle_display.h"
#include "screens/battle_world.h"
#include "screens/unit_info_panel.h"
#include "ui/interface3d.h"

namespace {

// The shapes of the mouse cursor the display chooses from.
constexpr int32_t kKeepCursor = -1;
constexpr int32_t kAttackCursor = 1;
constexpr int32_t kSpellCursor = 2;
constexpr int32_t kUseCursor = 4;
constexpr int32_t kCancelCursor = 13;
constexpr int32_t kMoveCursor = 15;
constexpr int32_t kFirstAimCursor = 16;  // head .. right leg: 16 .. 21
constexpr int32_t kNoSpellCursor = 23;
constexpr int32_t kStealCursor = 24;

} // namespace

// A unit counts as hovered only when its key is 0 or above, its record can be read and it carries
// kTargetFlag. Failing one of these, both the info panel and the cursor choice get -1, as over
// empty ground.
void CBattleScreen::UpdateCursor(int32_t unit, int32_t x, int32_t y) {
    SBattleUnit hovered;
    const bool known = unit >= 0 && Unit(unit, hovered) && (hovered.flags & kTargetFlag);
    // A living unit shows in the unit info panel; a dead one or none clears it.
    if (m_info) m_info->SetHoveredUnit(known && !hovered.dead ? unit : -1);
    const int32_t shape = ChooseCursor(known ? unit : -1, x, y);
    if (shape != kKeepCursor && m_interface) m_interface->GetHost().SetCursorShape(shape);
}

// Tests run by priority: Alt, then a held aim, then Ctrl, and only then the chosen action.
// Readiness, enmity and items are judged for the first selected unit alone, however many are
// selected.
int32_t CBattleScreen::ChooseCursor(int32_t unit, int32_t x, int32_t y) {
    const std::vector<int32_t> selected = GetSelectedUnits();
    // Must come before front(), which is undefined on an empty vector.
    if (selected.empty()) return kKeepCursor;
    const int32_t first = selected.front();
    SBattleUnit target;
    const bool hasTarget = unit >= 0 && Unit(unit, target) && (target.flags & kTargetFlag);
    const bool live = hasTarget && !target.dead;
    const auto ground = [&] {
        CVector point;
        m_world.ScreenToGround(x, y, point);
        return point;
    };
    // Zero means ready; another value is the reason why not. The flag picks whether m_actionSlot
    // is read as a quick item's slot or a spell's.
    const auto ready = [&](bool quickItem) { return m_world.GetReadiness(first, quickItem, m_actionSlot) == 0; };

    if (m_interface && m_interface->IsAltDown()) {
        int32_t index = -1;
        std::string name;
        return m_world.FindZoneExit(ground(), index, name) ? kMoveCursor : kKeepCursor;
    }
    // The aim is an offset from the first aim shape: aim 0 gives 16, aim 5 gives 21.
    if (const int32_t aim = FirstHeldAim(); aim != kNoAim) return kFirstAimCursor + aim;
    if (m_interface && m_interface->IsCtrlDown()) return kAttackCursor;

    switch (m_actionKind) {
    case kNoAction: {
        if (!hasTarget) {
            const SBattleObject object = m_world.PickObject(x, y);
            // With two or more units selected, a usable object does not count and the exit test
            // below decides.
            if (object.key >= 0 && object.usable && !object.locked && selected.size() == 1) return kUseCursor;
            int32_t index = -1;
            return ExitBlocksMove(ground(), index) ? kMoveCursor : kKeepCursor;
        }
        // Tested before enmity, so a dead enemy shows the use cursor, not the attack one.
        if (target.dead) return kUseCursor;
        return m_world.IsEnemy(first, unit) ? kAttackCursor : kKeepCursor;
    }
    case kSpellAtUnit:
        return live && ready(false) ? kSpellCursor : kNoSpellCursor;
    case kSpellAtPoint:
    case kItemAtPoint: {
        // Over a living unit the aim is its own position; over a dead one it is the ground under
        // the mouse.
        const CVector point = live ? target.position : ground();
        const bool somewhere = point.x != 0.0f || point.y != 0.0f;
        return somewhere && ready(m_actionKind == kItemAtPoint) ? kSpellCursor : kNoSpellCursor;
    }
    case kItemAtUnit: {
        // A used-up item goes only to its own holder.
        SBattleItem item;
        // When the slot is empty the && stops early, ownOnly stays false and any living unit will
        // do.
        const bool ownOnly =
            m_world.GetUnitItem(first, IBattleWorld::kQuickSlots, m_actionSlot, item) && item.quickKind == 8;
        return live && ready(true) && (!ownOnly || unit == first) ? kSpellCursor : kNoSpellCursor;
    }
    case kTool: {
        SBattleObject object = m_world.PickObject(x, y);
        // A targetable unit replaces the picked object and counts as usable, leaving the decision
        // to AcceptsTool.
        if (hasTarget) object = {unit, true, false};
        return object.key >= 0 && object.usable && m_world.AcceptsTool(object.key, m_actionValue) ? kUseCursor
                                                                                                   : kCancelCursor;
    }
    case kFollow:
        return live ? kMoveCursor : kCancelCursor;
    case kScience: {
        if (!hasTarget) {
            const SBattleObject object = m_world.PickObject(x, y);
            return object.key >= 0 && object.usable ? kUseCursor : kCancelCursor;
        }
        // Death is not tested here, so a dead unit that is not the player's own also gives the
        // steal cursor.
        return IsOwn(unit) ? kCancelCursor : kStealCursor;
    }
    default:
        return kKeepCursor;
    }
}
