// The Player motivation: group moves that wait for the followers, follow
// targets that never close a circle, commands, fights of its own and its
// stored fields; the Tamed kind's power.
#include <gtest/gtest.h>

#include "ai/ai_parameters.h"
#include "ai/motivations.h"
#include "core/memory_stream.h"
#include "unit_ai_support.h"

using namespace unit_ai_test;

namespace {

// Marks the owner as a player and hands a new motivation to the unit's AI. The returned pointer is
// for the test's use only and is not to be deleted.
CMotivationPlayer* GivePlayer(AIUnit& u) {
    u.owner.player = true;
    auto* player = new CMotivationPlayer();
    u.ai.AddMotivation(player);
    return player;
}

}  // namespace

TEST(PlayerMotivation, AGroupMoveWaitsForItsFollowersOutOfBattle) {
    // FollowMaxDist 4: followers beyond 2 x 4 + 1 = 9 hold the start; the
    // walk starts once all are within 1.4 x 4 + 1 = 6.6.
    ASSERT_FLOAT_EQ(g_AIParameters.followMaxDist, 4.0f);
    AIField field;
    AIUnit& leader = field.Add(1, 1, 10, 10);
    AIUnit& follower = field.Add(2, 1, 19.5f, 10);
    CMotivationPlayer* lead = GivePlayer(leader);
    CMotivationPlayer* follow = GivePlayer(follower);
    // Sets the target directly, without the check for circles that SetFollowTarget makes. At 19.5
    // the follower is 9.5 away, just too far for the start.
    follow->HoldFollowTarget(&leader);

    lead->OrderGroupMove(leader.ai, CVector(40, 40, 0), 0, 0, CVector());
    // The move state says only that a group move is on; whether it walks or waits is kept in
    // destination.z, 1 for walking and 0 for waiting.
    EXPECT_EQ(lead->moveState, CMotivationPlayer::kGroupMove);
    EXPECT_TRUE(leader.owner.moves.empty()) << "only planned";
    ASSERT_EQ(leader.owner.plans.size(), 1u);
    EXPECT_FLOAT_EQ(lead->destination.z, 0.0f) << "waiting";

    struct Case {
        float followerX;
        bool walking;
    };
    // 7 is still too far for the start; 6.5 is close enough.
    for (const Case& c : {Case{17.0f, false}, Case{16.5f, true}}) {
        follower.sense.position.x = c.followerX;
        lead->Act(leader.ai);
        EXPECT_EQ(lead->destination.z == 1.0f, c.walking) << c.followerX;
    }
    ASSERT_EQ(leader.owner.moves.size(), 1u);
    EXPECT_FLOAT_EQ(leader.owner.moves[0].x, 40.0f);
    EXPECT_FLOAT_EQ(leader.owner.moves[0].z, -1313.0f) << "the planned path is taken up";
    EXPECT_EQ(leader.ai.GetOrderMode(), CUnitAI::kMoveOrder);

    // Walking on while the follower keeps within 9; waiting with notice 33
    // when it falls behind.
    follower.sense.position.x = 19.0f;
    lead->Act(leader.ai);
    EXPECT_TRUE(leader.owner.notices.empty());
    follower.sense.position.x = 19.5f;
    lead->Act(leader.ai);
    EXPECT_EQ(leader.owner.notices, (std::vector<int32_t>{CMotivationPlayer::kNoticeWaiting}));
    EXPECT_FLOAT_EQ(lead->destination.z, 0.0f);
    // The walk order is gone but the group move stays, so the leader is waiting again just as it
    // was before the start.
    EXPECT_EQ(leader.ai.GetOrderMode(), CUnitAI::kNoOrder);
    EXPECT_EQ(lead->moveState, CMotivationPlayer::kGroupMove);
}

TEST(PlayerMotivation, AGroupMoveWithFollowersCloseOrInBattleWalksAtOnce) {
    struct Case {
        float followerX;
        bool inBattle;
    };
    // At 18.9 the follower is 8.9 away. That is more than the 6.6 that ends a wait, but a new move
    // is held only beyond 9. In the second case it is 20 away and the battle alone lets the leader
    // go.
    for (const Case& c : {Case{18.9f, false}, Case{30.0f, true}}) {
        AIField field;
        AIUnit& leader = field.Add(1, 1, 10, 10);
        AIUnit& follower = field.Add(2, 1, c.followerX, 10);
        CMotivationPlayer* lead = GivePlayer(leader);
        GivePlayer(follower)->HoldFollowTarget(&leader);
        leader.owner.inBattle = c.inBattle;
        lead->OrderGroupMove(leader.ai, CVector(40, 40, 0), 0, 1, CVector());
        ASSERT_EQ(leader.owner.moves.size(), 1u) << c.followerX;
        EXPECT_TRUE(leader.owner.plans.empty());
        EXPECT_FLOAT_EQ(lead->destination.z, 1.0f);
        // Arrived: the move ends.
        leader.ai.SetOrderMode(CUnitAI::kNoOrder);
        lead->Act(leader.ai);
        EXPECT_EQ(lead->moveState, CMotivationPlayer::kNoMove);
    }
}

TEST(PlayerMotivation, AFollowTargetNeverClosesACircle) {
    AIField field;
    AIUnit& a = field.Add(1, 1, 10, 10);
    AIUnit& b = field.Add(2, 1, 12, 10);
    AIUnit& c = field.Add(3, 1, 14, 10);
    AIUnit& d = field.Add(4, 1, 16, 10);
    CMotivationPlayer* pa = GivePlayer(a);
    CMotivationPlayer* pb = GivePlayer(b);
    CMotivationPlayer* pc = GivePlayer(c);
    CMotivationPlayer* pd = GivePlayer(d);
    EXPECT_TRUE(pa->SetFollowTarget(a.ai, &b));
    EXPECT_TRUE(pb->SetFollowTarget(b.ai, &c));
    EXPECT_EQ(a.ai.GetLeader(), &b);

    struct Case {
        const char* what;
        CMotivationPlayer* player;
        AIUnit* unit;
        CGameObject* target;
        bool taken;
        CGameObject* after;
    };
    // The rows run in order and build on one another. The first two would close a, b, c, a and a,
    // b, a. The refused unit is left following nobody: b loses even its earlier target c. The
    // third makes d follow a, which the group check below relies on, and the last clears a's
    // target.
    const Case cases[] = {
        {"a circle through another", pc, &c, &a, false, nullptr},
        {"a direct circle", pb, &b, &a, false, nullptr},
        {"no circle", pd, &d, &a, true, &a},
        {"the unit itself stops following", pa, &a, &a, true, nullptr},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.player->SetFollowTarget(k.unit->ai, k.target), k.taken) << k.what;
        EXPECT_EQ(k.player->GetFollowTarget(), k.after) << k.what;
    }

    // A walk into a circle that does not pass the unit still ends.
    pb->HoldFollowTarget(&c);
    pc->HoldFollowTarget(&b);
    EXPECT_TRUE(pa->SetFollowTarget(a.ai, &b));
    std::vector<CGameObject*> group;
    // Collects along the targets from d: a, then b, then c, whose target b is already in the
    // group. Each unit is counted once, which gives four.
    CMotivationPlayer::CollectGroup(d.ai, group);
    EXPECT_EQ(group.size(), 4u) << "d, its leader a and on through b and c";
}

TEST(PlayerMotivation, AFollowCommandEndsAMoveAndAMoveEndsTheFollowing) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& leader = field.Add(2, 1, 14, 10);
    CMotivationPlayer* p = GivePlayer(u);
    GivePlayer(leader);
    p->OrderMove(u.ai, CVector(30, 30, 0), 0, 1, CVector());
    EXPECT_EQ(p->moveState, CMotivationPlayer::kMove);
    EXPECT_EQ(p->run, 1);
    // Taking a leader clears the move and its order at once, but gives no follow order itself;
    // that comes with the next act.
    ASSERT_TRUE(p->SetFollowTarget(u.ai, &leader));
    EXPECT_EQ(p->moveState, CMotivationPlayer::kNoMove);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
    p->Act(u.ai);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kFollowOrder);
    EXPECT_EQ(u.ai.GetOrderObject(), &leader);
    // The reverse case: a plain move drops the follow target, so the unit does not go back to its
    // leader afterwards.
    p->OrderMove(u.ai, CVector(30, 30, 0), 0, 0, CVector());
    EXPECT_EQ(p->GetFollowTarget(), nullptr);
}

TEST(PlayerMotivation, AnAttackOnTheUnitItselfDoesNothing) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& enemy = field.Add(2, 2, 12, 10);
    CMotivationPlayer* p = GivePlayer(u);
    p->OrderMove(u.ai, CVector(30, 30, 0), 0, 0, CVector());
    // The whole command is ignored when the target is the unit itself. It must not clear the move
    // under way, as an attack on another unit does further down.
    p->OrderAttack(u.ai, &u, 3, 0);
    EXPECT_TRUE(u.owner.attacks.empty());
    EXPECT_EQ(p->GetAttackHint(), nullptr);
    EXPECT_EQ(p->moveState, CMotivationPlayer::kMove);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kMoveOrder);

    p->OrderAttack(u.ai, &enemy, 3, 1);
    ASSERT_EQ(u.owner.attacks.size(), 1u);
    EXPECT_EQ(u.owner.attacks[0].part, 3);
    EXPECT_EQ(u.owner.attacks[0].notice, 2);
    EXPECT_EQ(p->GetAttackHint(), &enemy);
    EXPECT_EQ(p->moveState, CMotivationPlayer::kNoMove);
}

TEST(PlayerMotivation, AUnitWithoutAPlayerKeepsAnUnknownTargetAsAHint) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& enemy = field.Add(2, 2, 12, 10);
    // This one is not added to the AI, and the owner is not marked as a player. The target is kept
    // as a hint only: no attack reaches the owner and no order is set.
    CMotivationPlayer p;
    p.OrderAttack(u.ai, &enemy, 6, 0);
    EXPECT_TRUE(u.owner.attacks.empty());
    EXPECT_EQ(p.GetAttackHint(), &enemy);
    EXPECT_EQ(u.ai.GetOrderMode(), CUnitAI::kNoOrder);
}

TEST(PlayerMotivation, HitNoticeAndFightsOfItsOwnByBehaviourMode) {
    struct Case {
        int32_t behaviourMode;
        bool attacks;
        bool notice;
    };
    // With mode 1 the unit takes up the fight by itself and sends no hit notice; with mode 0 it
    // sends the notice and does not attack.
    for (const Case& c : {Case{1, true, false}, Case{0, false, true}}) {
        AIField field;
        AIUnit& u = field.Add(1, 1, 10, 10);
        AIUnit& enemy = field.Add(2, 2, 11, 10);
        enemy.info.hitPoints = 20.0f;
        CMotivationPlayer* p = GivePlayer(u);
        u.owner.behaviourMode = c.behaviourMode;
        u.ai.AttackOptions().First().push_back({CAttackOption::kWeapon, -1, 1.5f, 0, 0.0f, 0, {0, 10, 0, 0, 0, 0, 0, 0}});
        u.ai.OnAttacked(&enemy);
        // Puts the enemy straight into the list of seen units, so the act below has a target to
        // consider without a perception update.
        u.ai.Perception().Seen().emplace_back(&enemy.sense);
        // The enemy is set on the unit's side: it counts for the fights of its own.
        enemy.sense.huntsAllies = true;
        p->Act(u.ai);
        EXPECT_EQ(u.owner.notices == std::vector<int32_t>{CMotivationPlayer::kNoticeHit}, c.notice);
        EXPECT_EQ(!u.owner.attacks.empty(), c.attacks) << c.behaviourMode;
        if (c.attacks) {
            EXPECT_EQ(u.owner.attacks[0].target, &enemy);
            // The limited path was switched on once for this search and must be off again
            // afterwards, or later walks would be limited too.
            EXPECT_EQ(u.owner.limitedPathUses, 1) << "a fight of its own is sought close by";
            EXPECT_FALSE(u.owner.limitedPath);
        }
    }
}

TEST(PlayerMotivation, StoredFieldsAndTheOldScriptGroup) {
    AIField field;
    AIUnit& u = field.Add(1, 1, 10, 10);
    AIUnit& other = field.Add(2, 2, 12, 10);
    CMotivationTamed tamed;
    motivation_io::Hold(tamed.attackHint, &other);
    tamed.HoldFollowTarget(&u);
    tamed.destination = CVector(1, 2, 1);
    tamed.moveState = CMotivationPlayer::kGroupMove;
    tamed.run = 1;
    // The tamed kind shares the player's stored fields but has a far higher power, 100000000
    // against 10.
    EXPECT_EQ(tamed.GetPower(u.ai), 100000000);
    EXPECT_EQ(CMotivationPlayer().GetPower(u.ai), 10);
    CMemoryStream s;
    tamed.Write(s);
    // Two object ids of 4 bytes, the destination with 12 and the move state with 4 make 24. The
    // run flag has no place in the record.
    ASSERT_EQ(s.GetSize(), 4 + 4 + 12 + 4);
    const auto objects = [&](int32_t id) -> CGameObject* { return id == 1 ? &u : id == 2 ? &other : nullptr; };

    struct Case {
        int32_t version;
        int32_t groupCount;  // -1: no group in this version
    };
    // Versions 70 and 93 carry a group after the other fields, 69 and 116 do not. The rows sit on
    // both sides of that range, and one has an empty group.
    for (const Case& c : {Case{116, -1}, Case{93, 3}, Case{70, 0}, Case{69, -1}}) {
        CMemoryStream in;
        in.SetVersion(c.version);
        in.Write(s.GetData(), s.GetSize());
        if (c.groupCount >= 0) {
            in.WriteInt32(c.groupCount);
            // The callback knows no ids from 100 up. The reader has to pass over these entries
            // without failing, and to the end, since nothing may remain.
            for (int32_t i = 0; i < c.groupCount; ++i) in.WriteInt32(100 + i);
        }
        in.Seek(0);
        CMotivationTamed back;
        ASSERT_TRUE(back.Read(in, objects)) << c.version;
        EXPECT_EQ(in.GetRemaining(), 0) << c.version;
        EXPECT_EQ(back.GetAttackHint(), &other);
        EXPECT_EQ(back.GetFollowTarget(), &u);
        EXPECT_FLOAT_EQ(back.destination.z, 1.0f);
        EXPECT_EQ(back.moveState, CMotivationPlayer::kGroupMove);
        EXPECT_EQ(back.run, 0) << "the run flag is not kept";
    }
    // A group count larger than the record is refused.
    CMemoryStream bad;
    // In this version a group is expected, and its count of 1000 has no entries behind it, so Read
    // must return false.
    bad.SetVersion(80);
    bad.Write(s.GetData(), s.GetSize());
    bad.WriteInt32(1000);
    bad.Seek(0);
    CMotivationPlayer refused;
    EXPECT_FALSE(refused.Read(bad, objects));

    // Each call clears only the pointer to the object that goes: first the attack hint, then the
    // follow target.
    tamed.OnObjectRemoved(&other);
    tamed.OnObjectRemoved(&u);
    EXPECT_EQ(tamed.GetAttackHint(), nullptr);
    EXPECT_EQ(tamed.GetFollowTarget(), nullptr);
}
