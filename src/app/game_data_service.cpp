/*
 * Loads game data sets by name into their global databases and prints what was read to the
 * console. LoadDatabase and ReloadGameDatabases both end in LoadDatabaseFrom, which compares the
 * name and calls the matching loader. The acknowledgement lines are also copied into a table owned
 * by this object, which the units' client code points at, so the destructor has to detach it.
 * Loading the units asks the sound manager for its files, so the sound packs should be open by
 * then.
 */
#include "app/game_data_service.h"

#include <string>

#include "ai/ai_parameters.h"
#include "app/debug_channels.h"
#include "audio/ack_database.h"
#include "audio/sound_manager.h"
#include "party/campaign.h"
#include "rpg/database_file.h"
#include "rpg/item_database.h"
#include "rpg/lever_database.h"
#include "rpg/perk_database.h"
#include "rpg/quest_database.h"
#include "rpg/spell_database.h"
#include "rpg/unit_database.h"
#include "terrain/prints_database.h"
#include "units/unit_client.h"
#include "world/zone_list.h"

namespace {

// The start-up pack. The "acks" branch reads from it whatever pack name it was passed.
constexpr const char* kDatabasePack = "database.res";

// The noun is used as given, so callers pass the plural: Count(3, "perks") gives "3 perks".
std::string Count(size_t n, const char* what) { return std::to_string(n) + " " + what; }

// A database goes back to its freshly made state before it loads again.
template <class Database>
void Empty(Database& db) {
    // The assignment replaces the contents in place, so a reference from the database's getter
    // still names the same object afterwards.
    db = Database();
}

} // namespace

void CGameDataService::RegisterArchiveClasses() { RegisterCampaignArchiveClasses(); }

void CGameDataService::LoadAIParameters(const std::string& path) {
    // A failed read only changes the console line. The method returns normally either way, so the
    // caller cannot tell the two cases apart.
    if (g_AIParameters.Load(path))
        ConsolePrint("AI parameters read from \"" + path + "\"");
    else
        ConsolePrint("AI parameters: built-in values (\"" + path + "\" not read)");
}

void CGameDataService::LoadDatabase(const std::string& which, const std::string& folder) {
    LoadDatabaseFrom(which, folder, kDatabasePack);
}

// Quests, levers, prints and acknowledgements are not touched here and stay as they were loaded.
void CGameDataService::ReloadGameDatabases(const std::string& folder, const std::string& pack) {
    Empty(GetUnitDatabase());
    LoadDatabaseFrom("units", folder, pack);
    Empty(GetPerkDatabase());
    LoadDatabaseFrom("perks", folder, pack);
    Empty(GetSpellDatabase());
    LoadDatabaseFrom("spells", folder, pack);
    Empty(GetItemDatabase());
    LoadDatabaseFrom("items", folder, pack);
}

// A name that matches no branch loads nothing and prints nothing. The folder is joined to file
// names as it stands, so it must end in a separator.
void CGameDataService::LoadDatabaseFrom(const std::string& which, const std::string& folder, const std::string& pack) {
    if (which == "perks") {
        CPerkDatabase& db = GetPerkDatabase();
        db.LoadPerkDatabase(folder, pack);
        ConsolePrint("Perks database: " + Count(db.Skills().size(), "skills") + ", " +
                     Count(db.Perks().size(), "perks"));
    } else if (which == "quests") {
        CQuestDatabase& db = GetQuestDatabase();
        // This loader takes the folder alone; the pack argument has no effect here, nor for levers
        // and prints.
        db.Load(folder);
        ConsolePrint("Quests database: " + Count(db.Quests().GetCount(), "quests") + ", " +
                     Count(db.Briefings().GetCount(), "briefings"));
    } else if (which == "units") {
        CUnitDatabase& db = GetUnitDatabase();
        db.LoadUnitDatabase(folder, pack);
        // The step sounds of each ground are counted in the sound packs.
        std::vector<std::string> sounds;
        // Without a sound manager the list stays empty, and the count below still runs on no
        // names.
        if (CSoundManager* manager = GetSoundManager()) manager->ListPackFiles(sounds, "*.wav");
        // A reload has to count again, because ReloadGameDatabases has just replaced the whole
        // units database.
        db.CountSoundNames(sounds);
        ConsolePrint("Units database: " + Count(db.BodyParts().GetCount(), "body parts") + ", " +
                     Count(db.Models().GetCount(), "models") + ", " +
                     Count(db.Prototypes().GetCount(), "prototypes") + ", " +
                     Count(db.HeroRecords().GetCount(), "heroes"));
    } else if (which == "spells") {
        CSpellDatabase& db = GetSpellDatabase();
        db.LoadSpellDatabase(folder, pack);
        // The three recipe lists are reported as one sum: 5, 3 and 4 recipes print as "12
        // recipes".
        ConsolePrint("Spells database: " + Count(db.Prototypes().GetCount(), "prototypes") + ", " +
                     Count(db.Runes().GetCount(), "runes") + ", " +
                     Count(db.ContainerRecipes().size() + db.ArmorRecipes().size() + db.WeaponRecipes().size(),
                           "recipes"));
    } else if (which == "items") {
        CItemDatabase& db = GetItemDatabase();
        db.LoadItemDatabase(folder, pack);
        ConsolePrint("Items database: " + Count(db.Materials().GetCount(), "materials") + ", " +
                     Count(db.Weapons().GetCount(), "weapons") + ", " + Count(db.Armor().GetCount(), "armour") +
                     ", " + Count(db.QuickItems().GetCount(), "quick items") + ", " +
                     Count(db.QuestItems().GetCount(), "quest items") + ", " + Count(db.Loot().GetCount(), "loot"));
    } else if (which == "levers") {
        CLeverDatabase& db = GetLeverDatabase();
        db.LoadLeverDatabase(folder);
        ConsolePrint("Levers database: " + Count(db.Levers().GetCount(), "levers"));
    } else if (which == "prints") {
        CPrintsDatabase& db = GetPrintsDatabase();
        LoadPrintsDatabase(db, folder);
        ConsolePrint("Prints database: " + Count(db.Blood().size(), "blood grounds") + ", " +
                     Count(db.Foot().size(), "foot grounds") + ", " + Count(db.Fire().size(), "fire grounds"));
    } else if (which == "acks") {
        CAckDatabase& db = GetAckDatabase();
        const std::vector<uint8_t> image = ReadDatabaseMember(folder + kDatabasePack, "acks.db", "Can't open acks database\n");
        db.ReadImage(image.data(), image.size());
        // The units' client parts know the lines by number.
        m_acknowledgements.clear();
        // A line's number is its position in this table, so the order of Entries() must be kept:
        // the third entry lands at index 2.
        for (const AckEntry* entry : db.Entries()) m_acknowledgements.push_back({entry->name, entry->sound});
        // The client code keeps this address, not a copy, so the member must stay in place while
        // it is installed.
        CUnitClientSpecific::SetAcknowledgements(&m_acknowledgements);
        ConsolePrint("Acknowledgements database: " + Count(db.AckSets().size(), "units") + ", " +
                     Count(db.AlertAckSets().size(), "creatures") + ", " + Count(m_acknowledgements.size(), "lines"));
    }
}

std::vector<std::pair<std::string, std::string>> CGameDataService::GetAcknowledgementPhrases() {
    return GetAckDatabase().GetPhrases();
}

CGameDataService::~CGameDataService() {
    // Detaches only its own table; one installed since by somebody else is left alone.
    if (GetAcknowledgementTable() == &m_acknowledgements) CUnitClientSpecific::SetAcknowledgements(nullptr);
}

void CGameDataService::LoadZoneList(const std::string& folder) {
    // Both packs must be added before the zone list loads, since it reads its texts from this
    // manager.
    m_texts.Create();
    m_texts.AddSource(folder + "texts.res");
    m_texts.AddSource(folder + "textsLmp.res");
    g_ZoneList.Load(m_texts);
    ConsolePrint("Zone list: " + Count(static_cast<size_t>(g_ZoneList.GetRegionCount()), "regions") + ", " +
                 Count(static_cast<size_t>(g_ZoneList.GetZoneCount()), "zones"));
}
