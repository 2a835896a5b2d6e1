/*
 * Holds the stored parties, traders and network parties as one campaign object, and moves parties
 * between that store and the game by copying them. A new game fills the store with one nameless
 * party and a default trader set; loading copies the party of the load name out, storing copies it
 * back under the play name. Stored parties and traders are reference counted, and the lists own
 * one reference for each entry. Saving writes everything as one archive block. Loading first
 * parses such a block into a temporary holder and takes the parts over only after the whole block
 * has been accepted, so a refused block changes nothing.
 */
#include "party/campaign.h"

#include <optional>

#include "core/memory_stream.h"
#include "core/stream.h"
#include "core/tag_archive.h"
#include "party/trader.h"

namespace {

// The campaign block's top-level keys.
enum : int { kPartyTableKey = 1, kReservedRecordsKey = 2, kReservedValueKey = 3, kTradersKey = 4, kStoredKey = 5 };

// One row of a default trader set.
struct STraderRow {
    int32_t number;
    uint8_t goods;
    uint8_t spells;
    // True gives the trader price factors of zero instead of the default ones.
    bool free;
};

// Trader 5 is the one row here with zero price factors; traders 1 and 2 each carry just one of the
// two flags.
constexpr STraderRow kSinglePlayerSet[] = {
    {1, 1, 0, false}, {2, 0, 1, false}, {3, 1, 1, false}, {4, 1, 1, false}, {5, 1, 1, true},
};
// There is no row for number 2, so FindTrader(2) answers null after this set is built. Every row
// uses the default price factors.
constexpr STraderRow kMultiplayerSet[] = {
    {1, 1, 1, false}, {3, 1, 1, false}, {4, 1, 1, false}, {5, 1, 1, false},
};

// The length is counted in bytes, and a name of exactly kMaxTextLength still fits.
bool NameFits(const std::string& name) { return name.size() <= static_cast<size_t>(CParty::kMaxTextLength); }

// Copies a party through its stream form with variables (the target is
// emptied first).
void CopyParty(const CParty& from, CParty& to) {
    // Write draws its money mask from the game's random numbers, so a copy made here advances them
    // by one draw. CParty::Assign copies with mask 0 and does not.
    CMemoryStream stream;
    from.Write(stream, true);
    // Writing leaves the position at the end, so it has to go back to the start before the read.
    stream.Seek(0);
    to.Read(stream, true);
}

template <class T>
void ReleaseList(std::vector<T*>& list) {
    // The list is emptied by the swap before the first Release, so code that runs while an object
    // goes away finds no half-released list.
    std::vector<T*> held;
    held.swap(list);
    for (T* object : held) object->Release();
}

// Everything a campaign block holds, read apart before any of it is taken.
struct SLoadedBlock {
    // An optional without a value means the save had no such part; an empty table means it had one
    // with nothing in it. Load keeps the campaign's part in the first case and replaces it in the
    // second.
    std::optional<std::map<uint32_t, std::unique_ptr<CParty>>> partyTable;
    std::optional<std::vector<CReservedRecord>> records;
    int32_t reservedValue = 0;
    std::optional<std::vector<CTrader*>> traders;
    std::optional<std::vector<CStoredParty*>> storedParties;
    std::string loadName;
    std::string playName;

    // Releases what ReadReferences collected when the block is refused. After a good load the
    // lists have been swapped with emptied ones, so nothing is left to release here.
    ~SLoadedBlock() {
        if (traders) ReleaseList(*traders);
        if (storedParties) ReleaseList(*storedParties);
    }
};

// The objects of a list of references (key 1 chunks inside the current
// chunk) that are of class T; false for too many or a refused object.
template <class T>
bool ReadReferences(CTagArchive& archive, int limit, std::vector<T*>& out) {
    // Selectors count from 1, so the loop runs from 1 to count inclusive. On a false answer the
    // entries already added stay in out with their references, and the owner of the list releases
    // them.
    const int count = archive.CountChunks(1);
    if (count > limit) return false;
    for (int n = 1; n <= count; ++n) {
        archive.SetSelector(n);
        // The cast also turns a null pointer into null, so a missing object and one of the wrong
        // class take the same path.
        T* object = dynamic_cast<T*>(archive.ReadPointer(1));
        // A reference that resolves to nothing, or to an object of another
        // class, makes no entry.
        if (!object) continue;
        if (object->IsRefused()) return false;
        // This reference keeps the object alive once the archive is closed. An object referenced
        // twice gets two entries and two references.
        object->AddRef();
        out.push_back(object);
    }
    return true;
}

// Reads pairs of sibling chunks: the n-th chunk of key 1 holds the id and the n-th chunk of key 2
// holds the party. Without an id chunk the id stays 0.
bool ReadPartyTable(CTagArchive& archive, std::map<uint32_t, std::unique_ptr<CParty>>& table) {
    const int count = archive.CountChunks(1);
    if (count > CCampaign::kMaxPartyTable) return false;
    for (int n = 1; n <= count; ++n) {
        archive.SetSelector(n);
        uint32_t id = 0;
        if (archive.BeginChunk(1)) {
            archive.ExchangeValue(1, id);
            archive.EndChunk();
        }
        // A repeated id finds the party made earlier, and Serialize empties it before reading, so
        // the last chunk of that id wins.
        std::unique_ptr<CParty>& party = table[id];
        if (!party) {
            party = std::make_unique<CParty>();
            party->Create();
        }
        // The same n is selected again for key 2, which pairs the party with the id just read.
        archive.SetSelector(n);
        if (archive.BeginChunk(2)) {
            // The result is held until the chunk is closed, so the archive's nesting stays
            // balanced on the refusal path too. The other readers here do the same.
            const bool good = party->Serialize(archive);
            archive.EndChunk();
            if (!good) return false;
        }
    }
    return true;
}

bool ReadReservedRecords(CTagArchive& archive, std::vector<CReservedRecord>& records) {
    const int count = archive.CountChunks(1);
    if (count > CCampaign::kMaxReservedRecords) return false;
    // All records exist before the loop, so a chunk that cannot be opened leaves an empty record
    // at its place and the later ones keep their index.
    records.resize(static_cast<size_t>(count));
    for (int n = 1; n <= count; ++n) {
        CReservedRecord& record = records[static_cast<size_t>(n - 1)];
        archive.SetSelector(n);
        if (!archive.BeginChunk(1)) continue;
        archive.ExchangeString(1, record.first);
        archive.ExchangeString(2, record.second);
        bool good = NameFits(record.first) && NameFits(record.second);
        if (good && archive.BeginChunk(3)) {
            const int values = archive.CountChunks(1);
            good = values <= CCampaign::kMaxReservedValues;
            // When the number of values is over the limit, good is already false and the loop does
            // not run, so no oversized list is built.
            for (int m = 1; good && m <= values; ++m) {
                int32_t value = 0;
                archive.SetSelector(m);
                if (archive.BeginChunk(1)) {
                    archive.ExchangeValue(1, value);
                    archive.EndChunk();
                }
                // A value whose chunk cannot be opened is kept as 0, which preserves the positions
                // of the values after it.
                record.values.push_back(value);
            }
            archive.EndChunk();
        }
        archive.EndChunk();
        if (!good) return false;
    }
    return true;
}

// Fills the holder part by part and stops at the first refusal; whatever has been read by then
// stays in the holder, whose destructor cleans it up.
bool ReadBlock(CTagArchive& archive, SLoadedBlock& block) {
    if (archive.IsObjectLimitExceeded()) return false;
    if (archive.BeginChunk(kPartyTableKey)) {
        block.partyTable.emplace();
        const bool good = ReadPartyTable(archive, *block.partyTable);
        archive.EndChunk();
        if (!good) return false;
    }
    if (archive.BeginChunk(kReservedRecordsKey)) {
        block.records.emplace();
        const bool good = ReadReservedRecords(archive, *block.records);
        archive.EndChunk();
        if (!good) return false;
    }
    archive.ExchangeValue(kReservedValueKey, block.reservedValue);
    if (archive.BeginChunk(kTradersKey)) {
        block.traders.emplace();
        bool good = true;
        if (archive.BeginChunk(1)) {
            good = ReadReferences(archive, CCampaign::kMaxTraders, *block.traders);
            archive.EndChunk();
        }
        archive.EndChunk();
        if (!good) return false;
    }
    if (archive.BeginChunk(kStoredKey)) {
        block.storedParties.emplace();
        bool good = true;
        if (archive.BeginChunk(1)) {
            good = ReadReferences(archive, CCampaign::kMaxStoredParties, *block.storedParties);
            archive.EndChunk();
        }
        archive.ExchangeString(2, block.loadName);
        archive.ExchangeString(3, block.playName);
        archive.EndChunk();
        if (!good || !NameFits(block.loadName) || !NameFits(block.playName)) return false;
    }
    return true;
}

} // namespace

// ---- stored party ----------------------------------------------------------------

CStoredParty::CStoredParty() { party.Create(); }

// One method serves both directions. ExchangeString writes the name when saving and replaces it
// when loading; the party needs separate branches because it passes through a nested stream.
void CStoredParty::Hook(CTagArchive& archive) {
    archive.ExchangeString(1, name);
    CMemoryStream stream;
    if (!archive.IsReading()) {
        party.Write(stream, true);
        archive.ExchangeStream(2, stream);
        return;
    }
    // Hook returns nothing, so a bad record is only flagged here. ReadReferences asks IsRefused
    // and turns the flag into a refusal of the whole block.
    if (!NameFits(name)) m_refused = true;
    archive.ExchangeStream(2, stream);
    // The nested stream takes the archive's version, because the party's reader decides by it
    // which fields are present.
    stream.SetVersion(archive.GetVersion());
    if (!party.Read(stream, true)) m_refused = true;
}

// ---- campaign ----------------------------------------------------------------------

CCampaign::~CCampaign() { Clear(); }

// The counter behind NewPartyId is not reset, so new ids carry on from the last one handed out.
void CCampaign::Clear() {
    m_partyTable.clear();
    m_reservedRecords.clear();
    m_reservedValue = 0;
    ReleaseStoredParties();
    ReleaseTraders();
    m_loadName.clear();
    m_playName.clear();
}

void CCampaign::ReleaseStoredParties() { ReleaseList(m_storedParties); }

void CCampaign::ReleaseTraders() { ReleaseList(m_traders); }

void CCampaign::NewGame() {
    ResetStoredParties();
    CreateDefaultTraders(false);
}

void CCampaign::NewMultiplayerGame() {
    ResetStoredParties();
    CreateDefaultTraders(true);
}

void CCampaign::ResetStoredParties() {
    ReleaseStoredParties();
    m_loadName.clear();
    m_playName.clear();
    // The empty name makes this party the fallback of FindStored, so every player name resolves to
    // it until a party of that name is added.
    AddStoredParty("");
    CParty& party = m_storedParties.back()->party;
    party.AddMember(kNewGameHero, "Human Hero", "");
    party.SetZoneName(kNewGameZone);
    party.SetZoneEntryIndex(0);
    party.Vars().SetVar("gtime", kNewGameHour);
}

// An exact match returns at once, while the fallback is overwritten on the way and so ends as the
// last nameless party. With the names "", "A", "" a search for "B" gives the third entry, but a
// search for "" gives the first.
CStoredParty* CCampaign::FindStored(const std::string& name) {
    CStoredParty* fallback = nullptr;
    for (CStoredParty* stored : m_storedParties) {
        if (stored->name == name) return stored;
        if (stored->name.empty()) fallback = stored;
    }
    return fallback;
}

CParty* CCampaign::FindStoredParty(const std::string& name) {
    CStoredParty* stored = FindStored(name);
    return stored ? &stored->party : nullptr;
}

// Duplicates are not checked. A second party of the same non-empty name is stored and saved, but
// FindStored stops at the first.
void CCampaign::AddStoredParty(const std::string& name) {
    auto* stored = new CStoredParty;
    stored->name = name;
    stored->AddRef();
    m_storedParties.push_back(stored);
}

// Removes every party of exactly this name; the fallback to a nameless party does not apply here.
void CCampaign::RemoveStoredParties(const std::string& name) {
    std::vector<CStoredParty*> kept;
    for (CStoredParty* stored : m_storedParties) {
        if (stored->name == name) {
            stored->Release();
        } else {
            kept.push_back(stored);
        }
    }
    m_storedParties.swap(kept);
}

void CCampaign::StorePlayerParty(const CParty& party) {
    if (CStoredParty* target = FindStored(m_playName); target && &target->party != &party)
        CopyParty(party, target->party);
    // These are copies taken before the loop, so each stored party gets the same values even when
    // the argument is itself one of them.
    const CGameStateVars vars = party.Vars();
    const std::string zone = party.GetZoneName();
    const int32_t entry = party.GetZoneEntryIndex();
    // Variables and place are shared by the whole campaign, while members, items and money of the
    // other stored parties stay their own.
    for (CStoredParty* stored : m_storedParties) {
        stored->party.Vars() = vars;
        stored->party.SetZoneName(zone);
        stored->party.SetZoneEntryIndex(entry);
    }
}

void CCampaign::LoadPlayerParty(CParty& party) {
    CStoredParty* source = FindStored(m_loadName);
    if (!source) {
        party.Reset(true);
    } else if (&source->party != &party) {
        CopyParty(source->party, party);
    }
    // The name is taken even when the party came from the fallback. StorePlayerParty searches by
    // the same rule and so finds the same record again while the store is unchanged.
    m_playName = m_loadName;
}

bool CCampaign::FetchPartyById(uint32_t id, CParty& party) {
    if (id == 0) {
        party.Reset(true);
        return true;
    }
    const auto found = m_partyTable.find(id);
    if (found == m_partyTable.end()) return false;
    party.Assign(*found->second);
    return true;
}

bool CCampaign::KeepPartyById(uint32_t id, const CParty& party) {
    std::unique_ptr<CParty>& entry = m_partyTable[id];
    if (!entry) {
        entry = std::make_unique<CParty>();
        entry->Create();
    }
    entry->Assign(party);
    return true;
}

// Skips 0, which FetchPartyById treats as the empty party, and ids in use. With the counter at 3
// and a table holding 3 and 4, the answer is 5 and the counter becomes 6. The id is not entered in
// the table; the advanced counter keeps the next call from repeating it. After the largest value
// the counter wraps to 0 and moves on to 1.
void CCampaign::NewPartyId(uint32_t& id) {
    while (m_nextPartyId == 0 || m_partyTable.contains(m_nextPartyId)) ++m_nextPartyId;
    id = m_nextPartyId++;
}

// The chunk nesting written here is exactly what the readers above expect, so a change on one side
// needs the same change on the other.
void CCampaign::Save(CStream& stream) {
    CMemoryStream block;
    CTagArchive archive;
    archive.Open(block, false, stream.GetVersion());

    archive.BeginChunk(kPartyTableKey);
    for (auto& [id, party] : m_partyTable) {
        archive.BeginChunk(1);
        // ExchangeValue needs a variable it could also read into, and a map key is constant.
        uint32_t value = id;
        archive.ExchangeValue(1, value);
        archive.EndChunk();
        archive.BeginChunk(2);
        party->Serialize(archive);
        archive.EndChunk();
    }
    archive.EndChunk();

    archive.BeginChunk(kReservedRecordsKey);
    for (CReservedRecord& record : m_reservedRecords) {
        archive.BeginChunk(1);
        archive.ExchangeString(1, record.first);
        archive.ExchangeString(2, record.second);
        archive.BeginChunk(3);
        for (int32_t value : record.values) {
            archive.BeginChunk(1);
            archive.ExchangeValue(1, value);
            archive.EndChunk();
        }
        archive.EndChunk();
        archive.EndChunk();
    }
    archive.EndChunk();

    archive.ExchangeValue(kReservedValueKey, m_reservedValue);

    archive.BeginChunk(kTradersKey);
    archive.BeginChunk(1);
    for (CTrader* trader : m_traders) archive.WritePointer(1, trader);
    archive.EndChunk();
    archive.EndChunk();

    archive.BeginChunk(kStoredKey);
    archive.BeginChunk(1);
    for (CStoredParty* stored : m_storedParties) archive.WritePointer(1, stored);
    archive.EndChunk();
    archive.ExchangeString(2, m_loadName);
    archive.ExchangeString(3, m_playName);
    archive.EndChunk();

    // The archive has to be closed before the block is written out.
    archive.Close(block);
    stream.WriteBlock(block);
}

// Nothing of the campaign is touched until the block has been parsed in full; after that point no
// step can refuse.
bool CCampaign::Load(CStream& stream) {
    CMemoryStream block;
    if (!stream.ReadBlock(block)) return false;
    block.Seek(0);
    SLoadedBlock loaded;
    CTagArchive archive;
    // Every object of the block is a trader or a stored party.
    archive.SetObjectLimit(kMaxTraders + kMaxStoredParties);
    archive.Open(block, true, stream.GetVersion());
    const bool good = ReadBlock(archive, loaded);
    // The block's own references keep what is taken; the archive lets the rest go.
    archive.Close(block);
    if (!good) return false;

    if (loaded.partyTable) m_partyTable = std::move(*loaded.partyTable);
    if (loaded.records) m_reservedRecords = std::move(*loaded.records);
    m_reservedValue = loaded.reservedValue;
    if (loaded.traders) {
        // The old traders are released first, which leaves an empty list for the swap to hand to
        // the holder.
        ReleaseTraders();
        m_traders.swap(*loaded.traders);
    }
    if (loaded.storedParties) {
        ReleaseStoredParties();
        m_storedParties.swap(*loaded.storedParties);
        // Both names travel with the stored parties they refer to, so a block without that part
        // leaves them alone.
        m_loadName = loaded.loadName;
        m_playName = loaded.playName;
    }
    return true;
}

// ---- traders ---------------------------------------------------------------------------

void CCampaign::CreateDefaultTraders(bool multiplayer) {
    ReleaseTraders();
    const auto add = [this](const STraderRow& row) {
        auto* trader = new CTrader;
        trader->number = row.number;
        trader->goodsFlag = row.goods;
        trader->spellFlag = row.spells;
        if (row.free) {
            trader->priceFactors.fill(0.0f);
        } else {
            trader->priceFactors = CTrader::kDefaultPriceFactors;
        }
        // Called after the number, flags and price factors are set, so that the assortment is
        // built on a complete trader.
        trader->BuildAssortment();
        trader->AddRef();
        m_traders.push_back(trader);
    };
    if (multiplayer) {
        for (const STraderRow& row : kMultiplayerSet) add(row);
    } else {
        for (const STraderRow& row : kSinglePlayerSet) add(row);
    }
}

CTrader* CCampaign::FindTrader(int32_t number) {
    for (CTrader* trader : m_traders)
        if (trader->number == number) return trader;
    return nullptr;
}

// Only sets a flag on each trader; no stock changes here.
void CCampaign::MarkTradersForRestock() {
    for (CTrader* trader : m_traders) trader->restockFlag = 1;
}

CCampaign& GetCampaign() {
    // Built on the first call and destroyed at program end, where its destructor releases the
    // parties and traders still held.
    static CCampaign campaign;
    return campaign;
}

// The factories return objects without a reference of their own; ReadReferences adds the one that
// the campaign keeps.
void RegisterCampaignArchiveClasses() {
    RegisterArchiveClass(CTrader::kArchiveClassId, []() -> CBaseObject* { return new CTrader; });
    RegisterArchiveClass(CStoredParty::kArchiveClassId, []() -> CBaseObject* { return new CStoredParty; });
}
