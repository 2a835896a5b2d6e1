// The battle display's panels in a headless new game on the demo data (fixed
// seed), the party's hero shown in the unit info panel: the whole frame on
// the overview page (the hero's own model turning in the panel, the minimap
// with its markers, the clock and the movement panel) and the unit info
// panel on its body-part and spell-effect pages, each against its reference
// in tests/data/panels. The hero's model shows only inside the panel, and
// the statistics page draws none. Then, the hero on the way to the raiders'
// camp, the raiders' hound shows its own model framed in the panel below its
// name. What the panel reads of the hero comes
// from the client world through the program's battle world. Last the clock's
// objectives disc opens the quest log over the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game_program.h"
#include "app/interface_service.h"
#include "app/shell.h"
#include "app/world_server_service.h"
#include "party/player.h"
#include "rpg/spell_database.h"
#include "screens/battle_display.h"
#include "screens/quest_log_screen.h"
#include "screens/unit_info_panel.h"
#include "server/client_access.h"
#include "support/golden_picture.h"
#include "support/program_frame.h"
#include "support/program_run.h"
#include "support/window_input.h"
#include "ui/interface3d.h"
#include "units/unit.h"
#include "world/spell_state.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Click;

using SRect = testing_support::SLayoutRect;

// The unit info panel (layout units) and the strip right of it that the
// model is kept out of (the zone there lies far from the hero the camera
// follows, so nothing else changes there when the hero is hidden).
constexpr SRect kPanel{20, 0, 180, 220};
constexpr SRect kBesidePanel{182, 0, 400, 150};
// The unit info panel's corner in the halved pictures.
constexpr int32_t kCropWidth = 95, kCropHeight = 115;
// The name over the model.
constexpr SRect kNameLabel{20, 0, 180, 24};
// The raiders' hound by their camp fire.
constexpr int32_t kHound = 102;

void Frame(CGameProgram& p) {
    CInterface3D& root = p.GetInterface()->Root();
    root.GetWorld().DrawWorld();
    root.Draw3D();
    root.Draw2D();
}

// The frame with the hero drawn and hidden (halved pictures).
void Shoot(CGameProgram& p, const fs::path& folder, const std::string& name, CUnit* hero) {
    Frame(p);
    program_frame::WritePpm(folder / (name + ".ppm"), program_frame::RenderSurfacePicture(2));
    hero->SetFlags(hero->GetFlags() | CObject3D::kHidden);
    Frame(p);
    program_frame::WritePpm(folder / (name + "_bare.ppm"), program_frame::RenderSurfacePicture(2));
    hero->SetFlags(hero->GetFlags() & ~CObject3D::kHidden);
}

struct SBattlePanelPlay {
    int step = 0;
    int at = 0;
    std::ofstream out;

    void Poll(CGameProgram& p, int frame, const fs::path& folder) {
        CInterface3D& root = p.GetInterface()->Root();
        if (step == 6 && frame >= at + 3) {
            // The quest log over the display: the zone's picture, its exits
            // and the places of the quest selected.
            auto* log = dynamic_cast<CQuestLogScreen*>(root.GetActiveScreen());
            out << "quest log " << (log ? log->GetZone() : std::string("none"));
            if (log) out << " places " << log->GetPlaces().size();
            out << "\n";
            out.flush();
            Frame(p);
            program_frame::WritePpm(folder / "questlog.ppm", program_frame::RenderSurfacePicture(2));
            step = 7;
            return;
        }
        auto* display = dynamic_cast<CBattleScreen*>(root.GetActiveScreen());
        if (!display || display->GetOwnUnits().empty() || frame < 60) return;
        CBattlePanel5* info = display->GetUnitInfo();
        const int32_t key = display->GetOwnUnits().front();
        CUnit* hero = CClientAccess::GetUnit(key);
        if (!info || !hero) return;
        if (step == 0) {
            info->SetSelectedUnit(key);
            Click(p, 10, 115);  // the overview page's button
            step = 1;
            at = frame;
        } else if (step == 1 && frame >= at + 2) {
            Shoot(p, folder, "overview", hero);
            WriteInfo(*info, key, hero);
            Click(p, 10, 145);  // body parts
            step = 2;
            at = frame;
        } else if (step == 2 && frame >= at + 2) {
            Shoot(p, folder, "body", hero);
            Click(p, 10, 175);  // statistics
            step = 3;
            at = frame;
        } else if (step == 3 && frame >= at + 2) {
            Shoot(p, folder, "statistics", hero);
            Click(p, 10, 205);  // spell effects
            step = 4;
            at = frame;
        } else if (step == 4 && frame >= at + 2) {
            hero->GetEffects().push_back(EmberDart());
            Shoot(p, folder, "effects", hero);
            hero->GetEffects().pop_back();
            step = 5;
            at = frame;
        } else if (step == 5 && frame >= at + 2) {
            // The zone's quest as a briefing hands it over: taken.
            if (CPlayer* player = p.GetWorldServer()->Server().FindPlayer(0))
                player->SetPartyVariable("q.gz1g.q_tollhut", 1.0f);
            // The sluice's quest done as the zone's script marks it, which
            // reaches the client's party too: its mark stands beside its name.
            const std::optional<std::string> error =
                p.GetWorldServer()->RunWorldScript("WorldScript( GSSetVar( 0, \"q.gz1g.q_sluice\", 2 ) )");
            if (error) out << "script " << *error << "\n";
            step = 51;
            at = frame;
        } else if (step == 51 && frame >= at + 5) {
            Click(p, 785, 585);  // the clock's objectives disc
            step = 6;
            at = frame;
        }
    }

    static CSpellState EmberDart() {
        CSpellState state;
        const auto& spells = GetSpellDatabase().Prototypes();
        for (size_t i = 0; i < spells.GetCount(); ++i)
            if (spells.GetAt(i)->name == "Ember Dart") state.kind = static_cast<uint8_t>(i);
        state.duration = 150;
        return state;
    }

    void WriteInfo(CBattlePanel5& panel, int32_t key, CUnit* hero) {
        const SBattleUnitInfo info = panel.InfoOf(key);
        out << "page " << panel.GetPage() << "\n";
        out << "height " << info.height << " lift " << info.lift << "\n";
        out << "parts";
        for (const auto& part : info.parts) out << " " << part.name << ":" << part.state << ":" << (part.hitPoints > 0);
        out << "\n";
        const CUnitStatsSummary& summary = hero->GetStatsSummary();
        out << "combat " << info.attack[0] << " " << info.attack[1] << " strength " << int(summary.strength)
            << " skills " << int(summary.skills[0]) << " " << int(summary.skills[1]) << " weapon "
            << hero->GetCurrentWeaponSlot() << "\n";
        out << "abilities " << info.hasAbilities << " sight " << (info.sightRange > 0.0f) << " damage "
            << (info.damageMax >= info.damageMin && info.damageMax > 0.0f) << "\n";
        hero->GetEffects().push_back(EmberDart());
        const SBattleUnitInfo withEffect = panel.InfoOf(key);
        hero->GetEffects().pop_back();
        for (const auto& effect : withEffect.effects)
            out << "effect " << effect.name << " " << effect.icon << " " << effect.value << "\n";
        for (const std::string& line : panel.EffectLines(withEffect)) out << "effect line " << line << "\n";
        out.flush();
    }
};

struct SShot {
    program_frame::SPicture shown, bare;
};

SShot ReadShot(const fs::path& folder, const std::string& name) {
    return {program_frame::ReadPpm(folder / (name + ".ppm")), program_frame::ReadPpm(folder / (name + "_bare.ppm"))};
}

// Pixels of a layout rectangle that the hero's model changes (a halved
// picture's pixel stands for the layout block of its centre). The model of
// the body and effects pages is dimmed and stands over the panel's dark
// backing: a change of a few steps counts.
int32_t Changed(const SShot& shot, const SRect& where) {
    const program_frame::SPicture& a = shot.shown;
    int32_t changed = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) {
            if (!where.Holds(2 * x + 1, 2 * y + 1)) continue;
            const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x)) * 3u;
            int32_t change = 0;
            for (size_t c = 0; c < 3; ++c) change += std::abs(a.rgb[i + c] - shot.bare.rgb[i + c]);
            if (change > 12) ++changed;
        }
    return changed;
}

std::vector<uint8_t> Crop(const program_frame::SPicture& picture, int32_t width, int32_t height) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < height; ++y) {
        const auto row = picture.rgb.begin() + static_cast<std::ptrdiff_t>(y) * picture.width * 3;
        out.insert(out.end(), row, row + width * 3);
    }
    return out;
}

std::string ReadPanelFile(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BattlePanelPictures, TheHeroTurnsInTheUnitInfoPanelBesideTheOtherPanels) {
    const testing_support::SProgramRun run = program_frame::RunNewGame(
        "dm_battle_panel_pictures", 150, [](CGameProgram& program, const fs::path& folder) {
            auto play = std::make_shared<SBattlePanelPlay>();
            play->out.open(folder / "panels.txt");
            for (int frame = 10; frame <= 150; ++frame)
                program.ScheduleAction(frame, [play, frame, folder](CGameProgram& p) { play->Poll(p, frame, folder); });
        });
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;

    const std::string info = ReadPanelFile(run.folder / "panels.txt");
    SCOPED_TRACE(info);
    EXPECT_NE(info.find("page 0\n"), std::string::npos) << info;
    // The hero's kind is 1.9 high at its own scale; its body parts are named
    // by its model and whole.
    EXPECT_NE(info.find("height 1.9 lift 0\n"), std::string::npos) << info;
    EXPECT_NE(info.find("parts skull:3:1 torso:3:1 arm:3:1 arm:3:1 leg:3:1 leg:3:1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("abilities 1 sight 1 damage 1\n"), std::string::npos) << info;
    // Attack and defence are the hero's weapon skill by the rules: its melee
    // skill 2 and Strength 28 (the skill's attribute term is Strength - 25),
    // the reed spear adding no bonus.
    EXPECT_NE(info.find("combat 5 5 strength 28 skills 2 2 weapon 0\n"), std::string::npos) << info;
    // A spell state: the spell's name and picture number, its first value
    // shown in fifteenths.
    EXPECT_NE(info.find("effect Ember Dart 1 150\n"), std::string::npos) << info;
    EXPECT_NE(info.find("effect line 10\n"), std::string::npos) << info;

    for (const char* name : {"overview", "body", "effects"}) {
        const SShot shot = ReadShot(run.folder, name);
        ASSERT_FALSE(shot.shown.rgb.empty()) << name << " was not drawn";
        EXPECT_GT(Changed(shot, kPanel), 300) << "the hero's model turns in the panel on " << name;
        EXPECT_EQ(Changed(shot, kBesidePanel), 0) << "the model stays inside the panel on " << name;
    }
    const SShot statistics = ReadShot(run.folder, "statistics");
    ASSERT_FALSE(statistics.shown.rgb.empty());
    EXPECT_EQ(Changed(statistics, kPanel), 0) << "the statistics page draws no model";

    const SShot overview = ReadShot(run.folder, "overview");
    testing_support::ExpectPictureMatchesReference(overview.shown.rgb, overview.shown.width, overview.shown.height,
                                                   DM_REFDATA_DIR "/panels/overview_400x300.ppm", "panels_overview");
    for (const char* name : {"body", "statistics", "effects"}) {
        const SShot shot = ReadShot(run.folder, name);
        testing_support::ExpectPictureMatchesReference(
            Crop(shot.shown, kCropWidth, kCropHeight), kCropWidth, kCropHeight,
            std::string(DM_REFDATA_DIR "/panels/") + name + "_95x115.ppm", std::string("panels_") + name);
    }

    // The clock's objectives disc opens the quest log of Fenbridge, whose
    // selected quest marks its place on the zone's picture with a cross.
    EXPECT_NE(info.find("quest log gz1g places 1\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("script "), std::string::npos) << info;
    const program_frame::SPicture log = program_frame::ReadPpm(run.folder / "questlog.ppm");
    ASSERT_FALSE(log.rgb.empty()) << "the quest log was not drawn";
    testing_support::ExpectPictureMatchesReference(log.rgb, log.width, log.height,
                                                   DM_REFDATA_DIR "/panels/questlog_400x300.ppm", "panels_questlog");
    // The done quest, second in the list, has its green mark beside its
    // name (the mark's place halved: 31-40 across, 27-39 down).
    int32_t green = 0;
    for (int32_t y = 27; y < 39; ++y)
        for (int32_t x = 31; x < 40; ++x) {
            const uint8_t* c = log.At(x, y);
            if (c[1] > 120 && c[1] > c[0] + 50 && c[1] > c[2] + 50) ++green;
        }
    EXPECT_GE(green, 6) << "no done mark beside the sluice's quest";
}

// The raiders' hound, selected as soon as the hero on the way to their camp
// sees it: its own four-legged model fills the panel below its name, lit as
// the hero's is, not a white glare over the name.
TEST(BattlePanelPictures, TheHoundStandsFramedInTheUnitInfoPanel) {
    // The play ends on its last step, once the hound is photographed; this
    // only ends a play that never gets there.
    constexpr int kFrames = 2000;
    const testing_support::SProgramRun run = program_frame::RunNewGame(
        "dm_hound_panel_picture", kFrames,
        [](CGameProgram& program, const fs::path& folder) {
            // The frame the hound came into sight, and the frame it was
            // selected (-2 once shot).
            auto seen = std::make_shared<int>(-1);
            auto selected = std::make_shared<int>(-1);
            for (int frame = 10; frame <= kFrames; ++frame)
                program.ScheduleAction(frame, [seen, selected, frame, folder](CGameProgram& p) {
                    auto* display = dynamic_cast<CBattleScreen*>(p.GetInterface()->Root().GetActiveScreen());
                    CBattlePanel5* info = display ? display->GetUnitInfo() : nullptr;
                    CUnit* hound = CClientAccess::GetUnit(kHound);
                    if (!info || !hound || *selected == -2) return;
                    if (*seen < 0) *seen = frame;
                    // A unit that comes into sight fades in over fifteen
                    // segments.
                    if (frame < *seen + 20) return;
                    if (*selected < 0) {
                        info->SetSelectedUnit(kHound);
                        Click(p, 10, 115);  // the overview page's button
                        *selected = frame;
                    } else if (frame >= *selected + 2) {
                        Shoot(p, folder, "hound", hound);
                        *selected = -2;
                        p.GetShell()->RequestQuit(0);
                    }
                });
        },
        {"--console", "80", "move 90 78"});
    ASSERT_TRUE(run.Succeeded()) << "the run ended with " << run.status;
    const SShot hound = ReadShot(run.folder, "hound");
    ASSERT_FALSE(hound.shown.rgb.empty()) << "the hound was not drawn";
    EXPECT_GT(Changed(hound, kPanel), 300) << "the hound's model stands in the panel";
    EXPECT_EQ(Changed(hound, kBesidePanel), 0) << "the hound's model stays inside the panel";
    EXPECT_EQ(Changed(hound, kNameLabel), 0) << "the hound's model stays clear of its name";
    int32_t glare = 0;
    for (int32_t y = 0; y < 110; ++y)
        for (int32_t x = 10; x < 90; ++x) {
            const uint8_t* c = hound.shown.At(x, y);
            if (c[0] > 235 && c[1] > 235 && c[2] > 235) ++glare;
        }
    EXPECT_LT(glare, 20) << "the hound is drawn white";
    testing_support::ExpectPictureMatchesReference(Crop(hound.shown, kCropWidth, kCropHeight), kCropWidth,
                                                   kCropHeight, DM_REFDATA_DIR "/panels/hound_95x115.ppm",
                                                   "panels_hound");
}

} // namespace
