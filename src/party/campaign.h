#pragma once
// The campaign state: what belongs to the whole campaign rather than to the
// zone being played or the party in play. The parties stored under player
// names (the party in play is copied out of this store when a zone is entered
// and back when it leaves), the traders with their stocks and, on a
// multiplayer server, the parties of the network players by party id. There
// is one for the whole run; the game flow writes it as the first block of the
// scenario save and reads it back.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base_object.h"
#include "party/party.h"

class CStream;
class CTagArchive;
class CTrader;

// A party kept under a player name (archive class id 2).
class CStoredParty : public CBaseObject {
public:
    static constexpr int kArchiveClassId = 2;

    // An empty name and an empty party with its managers.
    CStoredParty();
    // The save form: the name (key 1) and the party with its variables as a
    // nested stream (key 2). A party or name that cannot be read marks the
    // record refused.
    void Hook(CTagArchive& archive) override;
    bool IsRefused() const { return m_refused; }

    CParty party;
    std::string name;

private:
    bool m_refused = false;
};

// Records that nothing adds to; a load keeps them for the next save.
struct CReservedRecord {
    std::string first;
    std::string second;
    std::vector<int32_t> values;
};

class CCampaign {
public:
    // What a campaign block read from a save may hold; more is refused.
    static constexpr int kMaxStoredParties = 1024;
    static constexpr int kMaxTraders = 256;
    static constexpr int kMaxPartyTable = 4096;
    static constexpr int kMaxReservedRecords = 4096;
    static constexpr int kMaxReservedValues = 65536;
    // The zone and the game time of a new game's party, and its hero's name.
    static constexpr const char* kNewGameZone = "gz1g";
    static constexpr const char* kNewGameHero = "Hero";
    static constexpr float kNewGameHour = 6.0f;

    CCampaign() = default;
    ~CCampaign();
    CCampaign(const CCampaign&) = delete;
    CCampaign& operator=(const CCampaign&) = delete;

    // A new game: the single hero party and the default traders of the
    // single-player or the multiplayer set.
    void NewGame();
    void NewMultiplayerGame();
    // The stored parties become one party with an empty name holding the
    // member "Hero" of "Human Hero" in zone "gz1g" at hour 6; both names empty.
    void ResetStoredParties();

    // Name rule: the first stored party of exactly that name, else the last
    // one with an empty name, else none.
    CParty* FindStoredParty(const std::string& name);
    void AddStoredParty(const std::string& name);
    void RemoveStoredParties(const std::string& name);
    // Copies the party into the stored party of the play name and its
    // variables, zone and entry into every stored party.
    void StorePlayerParty(const CParty& party);
    // Fills the party from the stored party of the load name (empties it when
    // there is none); the play name becomes the load name.
    void LoadPlayerParty(CParty& party);

    // Network parties. Id 0 empties the party and answers true; a kept id
    // copies its party; any other id answers false and leaves the party.
    bool FetchPartyById(uint32_t id, CParty& party);
    bool KeepPartyById(uint32_t id, const CParty& party);
    // An id that no entry of the party table holds.
    void NewPartyId(uint32_t& id);

    // Appends the campaign block (a length-prefixed archive) to the stream.
    void Save(CStream& stream);
    // Reads the campaign block at the stream's position. A present part
    // replaces the campaign's, an absent one leaves it. A block that cannot
    // be read, breaks the limits or holds a party or trader that cannot be
    // read is refused whole: nothing changes and the answer is false.
    bool Load(CStream& stream);

    // Traders.
    void CreateDefaultTraders(bool multiplayer);
    CTrader* FindTrader(int32_t number);
    void MarkTradersForRestock();

    // Program start again: no parties, traders or records, names empty.
    void Clear();

    const std::vector<CStoredParty*>& GetStoredParties() const { return m_storedParties; }
    const std::vector<CTrader*>& GetTraders() const { return m_traders; }
    const std::map<uint32_t, std::unique_ptr<CParty>>& GetPartyTable() const { return m_partyTable; }
    std::vector<CReservedRecord>& ReservedRecords() { return m_reservedRecords; }
    int32_t GetReservedValue() const { return m_reservedValue; }
    void SetReservedValue(int32_t value) { m_reservedValue = value; }
    const std::string& GetLoadName() const { return m_loadName; }
    void SetLoadName(std::string name) { m_loadName = std::move(name); }
    const std::string& GetPlayName() const { return m_playName; }

private:
    CStoredParty* FindStored(const std::string& name);
    void ReleaseStoredParties();
    void ReleaseTraders();

    std::map<uint32_t, std::unique_ptr<CParty>> m_partyTable;
    std::vector<CReservedRecord> m_reservedRecords;
    int32_t m_reservedValue = 0;
    std::vector<CStoredParty*> m_storedParties;
    std::string m_loadName;
    std::string m_playName;
    std::vector<CTrader*> m_traders;
    uint32_t m_nextPartyId = 1;
};

// The campaign state of the program.
CCampaign& GetCampaign();

// Enters the trader (class id 1) and the stored party (class id 2) in the
// archive class table.
void RegisterCampaignArchiveClasses();
