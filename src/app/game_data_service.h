#pragma once
// The program's loaders of game data at start-up: the AI parameters, the
// databases of "database.res" through their own loaders, and the zone list.
// Each load tells the console what it read, with its record counts.
#include <string>
#include <utility>
#include <vector>

#include "app/shell_services.h"
#include "core/text_manager.h"
#include "units/unit_client.h"

class CGameDataService final : public IDataService {
public:
    // The campaign's archive classes: traders (1) and stored parties (2).
    void RegisterArchiveClasses() override;
    void LoadAIParameters(const std::string& path) override;
    ~CGameDataService() override;
    // "perks", "quests", "units", "spells", "items", "levers" and "acks" go to
    // their loaders (the units' step sounds are counted in the sound packs
    // opened before, the acknowledgement lines are installed for the units'
    // client parts); "prints" loads the terrain prints database.
    void LoadDatabase(const std::string& which, const std::string& folder) override;
    // The units, perks, spells and items databases, in that order, each
    // emptied and loaded again from the pack.
    void ReloadGameDatabases(const std::string& folder, const std::string& pack) override;
    // Opens "texts.res" and "textsLmp.res" of `folder` (a missing pack is
    // fatal) and fills the program's zone list from them.
    void LoadZoneList(const std::string& folder) override;
    std::vector<std::pair<std::string, std::string>> GetAcknowledgementPhrases() override;
    // The named texts of the two packs (empty before LoadZoneList).
    CTextManager& Texts() { return m_texts; }

private:
    void LoadDatabaseFrom(const std::string& which, const std::string& folder, const std::string& pack);

    // The zone list's texts, read before the world client (whose own text
    // manager opens the same two packs) is made.
    CTextManager m_texts;
    std::vector<SAcknowledgement> m_acknowledgements;
};
