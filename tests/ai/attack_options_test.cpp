// Attack options: building them from weapon and spells, scoring, validity of
// area spells and the choice of target.
#include <gtest/gtest.h>

#include "unit_ai_support.h"

using namespace unit_ai_test;

namespace {

// Only one component is set, so damage after protection is a single subtraction in the expected
// scores.
DamageRecord Damage(int16_t value) { return {0, value, 0, 0, 0, 0, 0, 0}; }

CAttackOption Weapon(int16_t value) {
    CAttackOption o;
    o.damage = Damage(value);
    return o;
}

}  // namespace

TEST(AttackOptions, SpellPrototypesClassify) {
    struct Case {
        std::vector<int32_t> prototypes;
        int32_t kind;
    };
    const Case cases[] = {
        {{0, 1, 2, 40, 41}, 1},   {{3, 4, 5}, 2},
        {{6, 7, 8}, 3},           {{25, 30, 32}, 4},
        {{9, 10, 11, 26, 29}, 5}, {{12, 13, 14, 15, 16, 17, 31, 33}, 6},
        {{24}, 7},                {{18, 19, 20, 21, 22, 23, 27, 28, 34, 35, 36, 37, 38, 39, 42, 99, -1}, -1},
    };
    for (const Case& c : cases)
        for (int32_t p : c.prototypes) EXPECT_EQ(CAttackOptions::Classify(p), c.kind) << p;
}

TEST(AttackOptions, BuildFillsBothListsAndTheBestValue) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    u.owner.weaponRange = 2.0f;
    u.owner.weaponDamage = Damage(8);
    u.owner.spells[0] = {4, 0, 0.0f, 3.0f, 9.0f, 3, 0};     // area
    u.owner.spells[2] = {24, 0, 30.0f, 0.0f, 5.0f, 1, 0};   // healing
    u.owner.spells[3] = {7, 64, 0.0f, 2.0f, 6.0f, 1, 0};    // lasting area
    u.owner.spells[5] = {20, 0, 0.0f, 0.0f, 5.0f, 1, 0};    // no kind
    u.owner.spells[6] = {13, 0, 0.0f, 0.0f, 4.0f, 1, 0};    // helping
    u.owner.spellDamage[0] = Damage(10);
    u.owner.spellDamage[3] = Damage(4);
    CAttackOptions& options = u.ai.AttackOptions();
    // The weapon and the two damaging spells go into the first list, healing and helping into the
    // second, both in slot order. The spell in slot 5 classifies as -1 and enters neither, which
    // is why FindBySlot(5) finds nothing.
    options.Build(u.owner);
    ASSERT_EQ(options.First().size(), 3u);
    EXPECT_EQ(options.First()[0].kind, CAttackOption::kWeapon);
    EXPECT_FLOAT_EQ(options.First()[0].range, 2.0f);
    EXPECT_EQ(options.First()[1].kind, CAttackOption::kAreaSpell);
    // The spell's count of 3 takes in the main target, so 3 - 1 = 2 are left as extra targets.
    EXPECT_EQ(options.First()[1].extraTargets, 2);
    EXPECT_FLOAT_EQ(options.First()[1].radius, 3.0f);
    EXPECT_EQ(options.First()[2].parameter, 64);
    ASSERT_EQ(options.Second().size(), 2u);
    EXPECT_FLOAT_EQ(options.Second()[0].radius, 30.0f) << "healing keeps its effect value";
    EXPECT_EQ(options.Second()[1].parameter, 13);
    EXPECT_FLOAT_EQ(options.GetBestAttackValue(), 13.0f) << "the area spell's 10 x 1.3";
    // Compares addresses: FindBySlot hands out the list's own element, not a copy, so the result
    // must not be kept across a rebuild.
    EXPECT_EQ(options.FindBySlot(6), &options.Second()[1]);
    EXPECT_EQ(options.FindBySlot(5), nullptr);

    // A named unit fights with its weapon alone; natural weapon 16 means none.
    u.owner.nameId = true;
    // Building again replaces the earlier options instead of adding to them: the first list
    // shrinks from three entries to one.
    options.Build(u.owner);
    EXPECT_EQ(options.First().size(), 1u);
    EXPECT_TRUE(options.Second().empty());
    u.owner.nameId = false;
    u.owner.naturalWeapon = 16;
    options.Build(u.owner);
    EXPECT_EQ(options.First()[0].kind, CAttackOption::kAreaSpell);
    EXPECT_FLOAT_EQ(options.First()[0].range, u.owner.naturalReach);
}

// The weapon score is damage after protection, less 2 per hit needed (hit points / damage,
// fraction dropped), less 25 per unit of distance, plus 10 if the target is also passed as the
// current one. All calls but one pass -1e20 as threshold, so the early return cannot cut the score
// short.
TEST(AttackOptions, ScoresByKind) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& e1 = field.Add(2, 2, 10, 10);
    AIUnit& e2 = field.Add(3, 2, 11, 10);
    e1.info.protection = Damage(2);
    e1.info.hitPoints = 30;
    e2.info.hitPoints = 30;
    CAttackOptions& options = u.ai.AttackOptions();
    const std::vector<ISenseUnit*> list{&e1.sense, &e2.sense};
    const CVector from = u.sense.position;

    // Weapon: 10 - 2 = 8 damage, 30 / 8 = 3 hits.
    EXPECT_FLOAT_EQ(options.Score(from, u.ai, list, nullptr, &e1.sense, -1e20f, Weapon(10)), 8.0f - 6.0f);
    EXPECT_FLOAT_EQ(options.Score(from, u.ai, list, &e1.sense, &e1.sense, -1e20f, Weapon(10)), 18.0f - 6.0f);
    // 25 per unit of distance.
    e1.sense.position = CVector(12, 10, 0);
    EXPECT_FLOAT_EQ(options.Score(from, u.ai, list, nullptr, &e1.sense, -1e20f, Weapon(10)), 2.0f - 50.0f);
    // Below the threshold: the early score without distance and hits.
    EXPECT_FLOAT_EQ(options.Score(from, u.ai, list, nullptr, &e1.sense, 100.0f, Weapon(10)), 8.0f);
    // Back to distance zero, so the area scores hold no distance term; e2, 1 unit away, lies
    // inside the radius of 2.
    e1.sense.position = CVector(10, 10, 0);

    // Area spell of radius 2: both enemies, 8 + 10 = 18; one extra target.
    CAttackOption area = Weapon(10);
    area.kind = CAttackOption::kAreaSpell;
    area.radius = 2.0f;
    area.extraTargets = 1;
    // The hits are counted with the summed damage of 18, not the 8 done to e1. 30 / 18 is an
    // integer division and gives 1, so the score is 23.4 + 3 + 18 - 2 = 42.4; writing 30.0f would
    // change the expected value.
    EXPECT_FLOAT_EQ(options.Score(from, u.ai, list, nullptr, &e1.sense, -1e20f, area),
                    1.3f * 18 + 3 + 18 - 2.0f * (30 / 18));
    // Lasting: refused on a unit following a path, damage times parameter / 8.
    area.kind = CAttackOption::kLastingAreaSpell;
    // 17 / 8 is cut to 2, so the damage sum doubles from 18 to 36. 30 / 36 then gives 0 hits and
    // that term vanishes: 46.8 + 3 + 36 = 85.8.
    area.parameter = 17;
    e1.info.bodyState = 0;
    EXPECT_EQ(options.Score(from, u.ai, list, nullptr, &e1.sense, -1e20f, area), CAttackOptions::kRejected);
    e1.info.bodyState = 2;
    EXPECT_FLOAT_EQ(options.Score(from, u.ai, list, nullptr, &e1.sense, -1e20f, area),
                    1.3f * 36 + 3 + 36 - 0.0f);

    // Effect spells are refused on a unit that carries the effect.
    CAttackOption effect;
    effect.kind = CAttackOption::kEffectSpell;
    effect.parameter = 25;
    EXPECT_FLOAT_EQ(options.Score(from, u.ai, list, nullptr, &e1.sense, -1e20f, effect), 1.0f);
    e1.effects = {25};
    EXPECT_EQ(options.Score(from, u.ai, list, nullptr, &e1.sense, -1e20f, effect), CAttackOptions::kRejected);
}

// The high scores are multiples of the ally's best attack value, set by hand to 6: 4 x 6 = 24 with
// an unhurt caster, 3 x 6 = 18 with a hurt one. Of 30 attainable points, 28.5 is too small a wound
// to heal, 27 and 10 both score 5, and 9 is low enough for the high score.
TEST(AttackOptions, HealingWeighsTheAllysWorth) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& ally = field.Add(2, 1, 10, 10);
    ally.ai.AttackOptions().SetBestAttackValue(6.0f);
    ally.info.attainableHitPoints = 30.0f;
    CAttackOption heal;
    heal.kind = CAttackOption::kHealingSpell;
    heal.range = 5.0f;
    const std::vector<ISenseUnit*> list{&u.sense, &ally.sense};
    CAttackOptions& options = u.ai.AttackOptions();
    struct Case {
        float hitPoints;
        bool casterUnhurt;
        float score;
    };
    const Case cases[] = {
        {28.5f, true, CAttackOptions::kRejected},
        {27.0f, true, 5.0f},
        {10.0f, true, 5.0f},
        {9.0f, true, 24.0f},
        {9.0f, false, 18.0f},
    };
    for (const Case& c : cases) {
        ally.info.hitPoints = c.hitPoints;
        u.owner.fullHealth = c.casterUnhurt;
        EXPECT_FLOAT_EQ(options.Score(u.sense.position, u.ai, list, nullptr, &ally.sense, -1e20f, heal), c.score)
            << c.hitPoints;
    }
    // Helping spells lose 250 per unit beyond their range.
    ally.info.hitPoints = 9.0f;
    // Distance 6 is 1 beyond the range of 5, which costs 250. fullHealth is still false from the
    // last case, so the base is 18; the 25 per unit charged to weapons is absent here.
    ally.sense.position = CVector(16, 10, 0);
    EXPECT_FLOAT_EQ(options.Score(u.sense.position, u.ai, list, nullptr, &ally.sense, -1e20f, heal), 18.0f - 250.0f);
}

// The order of the lines matters: each verdict depends on the positions and airborne flags left by
// the lines before it.
TEST(AttackOptions, AreaSpellsSpareGroundedAlliesAndTheCaster) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& enemy = field.Add(2, 2, 20, 10);
    AIUnit& ally = field.Add(3, 1, 26, 10);
    CAttackOption area;
    area.kind = CAttackOption::kAreaSpell;
    area.slot = 1;
    area.radius = 3.0f;
    u.ai.AttackOptions().First() = {area};
    u.ai.Perception().Seen().emplace_back(&ally.sense);
    const CAttackChoice choice{1, &enemy.sense};
    CAttackOptions& options = u.ai.AttackOptions();

    EXPECT_FALSE(options.IsChoiceValid(u.ai, choice)) << "a grounded ally 6 from the target";
    ally.sense.position = CVector(27.0f, 10, 0);
    EXPECT_TRUE(options.IsChoiceValid(u.ai, choice)) << "7 away is outside";
    // 26.9 - 20 = 6.9 is refused while exactly 7 was accepted, so the limit itself counts as
    // outside.
    ally.sense.position = CVector(26.9f, 10, 0);
    EXPECT_FALSE(options.IsChoiceValid(u.ai, choice)) << "a grounded ally within 7";
    ally.info.airborne = true;
    EXPECT_TRUE(options.IsChoiceValid(u.ai, choice)) << "a flying ally";
    ally.info.airborne = false;
    u.owner.airborne = true;
    EXPECT_TRUE(options.IsChoiceValid(u.ai, choice)) << "a flying caster";
    u.owner.airborne = false;
    // The ally is now 20 from the target, so the refusal can come only from the caster, 2 from the
    // target with a radius of 3.
    ally.sense.position = CVector(40, 10, 0);
    u.sense.position = CVector(18, 10, 0);
    EXPECT_FALSE(options.IsChoiceValid(u.ai, choice)) << "the caster inside the radius";
    EXPECT_FALSE(options.IsChoiceValid(u.ai, {7, &enemy.sense})) << "no option for the slot";
    // Without a target the choice is valid, even for a slot that has no option.
    EXPECT_TRUE(options.IsChoiceValid(u.ai, {7, nullptr}));
}

// Both enemies share position and hit points, so their scores tie until the current target's bonus
// is added. That bonus has to beat the list order, in which a comes first.
TEST(AttackOptions, TheCurrentTargetKeepsItsPlaceAgainstAnEqualOne) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& a = field.Add(2, 2, 11, 10);
    AIUnit& b = field.Add(3, 2, 11, 10);
    a.info.hitPoints = b.info.hitPoints = 20;
    u.ai.AttackOptions().First() = {Weapon(10)};
    u.ai.Perception().Seen().emplace_back(&a.sense);
    u.ai.Perception().Seen().emplace_back(&b.sense);
    u.ai.OrderAttack(&b);
    CAttackChoice choice;
    u.ai.AttackOptions().ChooseTarget(u.ai, choice, {&a.sense, &b.sense}, u.sense.position, false, true);
    EXPECT_EQ(choice.target, &b.sense);

    // Without a current attack the earlier of two equal enemies wins.
    u.ai.ClearOrder();
    u.ai.AttackOptions().ChooseTarget(u.ai, choice, {&a.sense, &b.sense}, u.sense.position, false, true);
    EXPECT_EQ(choice.target, &a.sense);
    EXPECT_EQ(choice.slot, -1);
}

// Damage 1 at distance 20 would score very poorly, and canPerform is false, which gets the target
// dropped in the next test. Here the single candidate is already under attack and stays chosen in
// spite of both.
TEST(AttackOptions, AnOnlyEnemyUnderAttackSkipsTheScoring) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& a = field.Add(2, 2, 30, 10);
    u.ai.AttackOptions().First() = {Weapon(1)};
    u.ai.Perception().Seen().emplace_back(&a.sense);
    u.ai.OrderAttack(&a);
    u.owner.canPerform = false;
    CAttackChoice choice;
    u.ai.AttackOptions().ChooseTarget(u.ai, choice, {&a.sense}, u.sense.position, false, true);
    EXPECT_EQ(choice.target, &a.sense);
}

TEST(AttackOptions, UnreachableTargetsAreDroppedAndIgnored) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& a = field.Add(2, 2, 11, 10);
    u.ai.AttackOptions().First() = {Weapon(10)};
    u.owner.canPerform = false;
    CAttackChoice choice;
    u.ai.AttackOptions().ChooseTarget(u.ai, choice, {&a.sense}, u.sense.position, false, true);
    EXPECT_EQ(choice.target, nullptr);
    EXPECT_TRUE(u.ai.Perception().IsIgnored(a.sense));
}

// Runs the whole path from the seen units through the second list to a cast by the owner. The ally
// has 5 of 30 hit points and stands 1 unit away, so it is both hurt enough and in range.
TEST(AttackOptions, SupportChoicesBecomeOrders) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& ally = field.Add(2, 1, 11, 10);
    ally.info.hitPoints = 5.0f;
    ally.info.attainableHitPoints = 30.0f;
    CAttackOption heal;
    heal.kind = CAttackOption::kHealingSpell;
    heal.slot = 3;
    heal.range = 5.0f;
    u.ai.AttackOptions().Second() = {heal};
    u.ai.Perception().Seen().emplace_back(&ally.sense);
    u.ai.AttackOptions().TryAttack(u.ai, true);
    ASSERT_EQ(u.owner.casts.size(), 1u);
    EXPECT_EQ(u.owner.casts[0].slot, 3);
    EXPECT_EQ(u.owner.casts[0].target, &ally);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kCastOrder);
    EXPECT_EQ(u.ai.GetOrderClock(), 3);
    // The same choice again gives no second order.
    u.ai.AttackOptions().TryAttack(u.ai, true);
    EXPECT_EQ(u.owner.casts.size(), 1u);
}
