// Players' orders through the units' Player motivations: a unit with the
// unit AI obeys its player only through that motivation (a unit without one
// ignores the order); a unit whose server part carries no unit AI takes the
// order straight into its server part.
#include "ai/motivations.h"
#include "server/world_server.h"
#include "units/unit.h"
#include "units/unit_ai_host.h"
#include "units/unit_server.h"

namespace {

// The overrides share one pattern: AIOf tells whether the unit has a unit AI, the base class
// handles the order if not, and otherwise the order goes to the Player motivation or is dropped
// when there is none. The class has no fields, so a single instance can serve any number of units.
class CMotivationOrders : public IPlayerOrders {
public:
    void OrderMove(CUnit& unit, const CVector& point, bool multiple, int32_t flag, const CVector& offset,
                   bool second) override {
        bool hasAI = false;
        CUnitAI* ai = AIOf(unit, hasAI);
        // The qualified call runs the base version itself; an unqualified one would come back into
        // this override without end.
        if (!hasAI) return IPlayerOrders::OrderMove(unit, point, multiple, flag, offset, second);
        CMotivationPlayer* player = PlayerMotivationOf(ai);
        if (!player) return;
        // Any non-zero flag counts as running, so 1, 4 and -1 all give 1.
        const uint8_t run = flag != 0 ? 1 : 0;
        const int32_t group = multiple ? 1 : 0;
        if (second)
            player->OrderGroupMove(*ai, point, group, run, offset);
        else
            player->OrderMove(*ai, point, group, run, offset);
    }

    void OrderTarget(CUnit& unit, CGameObject& target, int32_t value, int32_t flag) override {
        bool hasAI = false;
        CUnitAI* ai = AIOf(unit, hasAI);
        if (!hasAI) return IPlayerOrders::OrderTarget(unit, target, value, flag);
        if (CMotivationPlayer* player = PlayerMotivationOf(ai)) player->OrderAttack(*ai, &target, value, flag);
    }

    void OrderUseAtPoint(CUnit& unit, int32_t index, const CVector& point, int32_t flag) override {
        bool hasAI = false;
        CUnitAI* ai = AIOf(unit, hasAI);
        if (!hasAI) return IPlayerOrders::OrderUseAtPoint(unit, index, point, flag);
        // The motivation takes the index and the point alone; flag matters just on the base class
        // path. OrderUseOnTarget treats its flag the same way.
        if (CMotivationPlayer* player = PlayerMotivationOf(ai)) player->OrderCastAtPoint(*ai, index, point);
    }

    void OrderUseOnTarget(CUnit& unit, int32_t index, CGameObject& target, int32_t flag) override {
        bool hasAI = false;
        CUnitAI* ai = AIOf(unit, hasAI);
        if (!hasAI) return IPlayerOrders::OrderUseOnTarget(unit, index, target, flag);
        if (CMotivationPlayer* player = PlayerMotivationOf(ai)) player->OrderCastAt(*ai, index, &target);
    }

    void OrderAction(CUnit& unit, CGameObject* target, int32_t action, int32_t parameter, int32_t flag) override {
        bool hasAI = false;
        CUnitAI* ai = AIOf(unit, hasAI);
        if (!hasAI) return IPlayerOrders::OrderAction(unit, target, action, parameter, flag);
        if (CMotivationPlayer* player = PlayerMotivationOf(ai)) player->OrderUse(*ai, target, action, parameter, flag);
    }

    void SetFollowTarget(CUnit& unit, CUnit* target) override {
        bool hasAI = false;
        CUnitAI* ai = AIOf(unit, hasAI);
        if (!hasAI) return IPlayerOrders::SetFollowTarget(unit, target);
        if (CMotivationPlayer* player = PlayerMotivationOf(ai)) player->SetFollowTarget(*ai, target);
    }

private:
    // A unit with no specific part, a part that is not a CUnitServer, and a server part without a
    // unit AI all give null and hasAI false. When hasAI is true the pointer is therefore valid,
    // which is why the callers dereference it without a further test.
    static CUnitAI* AIOf(CUnit& unit, bool& hasAI) {
        auto* part = dynamic_cast<CUnitServer*>(unit.GetUnitSpecific());
        CUnitAI* ai = part ? GetUnitAI(*part) : nullptr;
        hasAI = ai != nullptr;
        return ai;
    }
};

}  // namespace

// The instance is made on the first call and lives until the program ends, so callers may keep the
// reference but must not delete it.
IPlayerOrders& MotivationPlayerOrders() {
    static CMotivationOrders orders;
    return orders;
}
