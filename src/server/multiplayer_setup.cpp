/*
 * Makes and releases the sessions of a multiplayer game and keeps quest packs, the quest catalogue
 * and the local party's variables in step with them. The sessions sit in the shared NetSessions()
 * holder and are looked up again on each use, so one that has ended shows up as null. Hosting
 * makes a server and a client that logs in to it, while joining makes a client alone; both then
 * prepare the player's party. Once session data arrives, the party's variables are rebuilt from
 * it, which loads the packs they refer to and ends with the map's exit.
 */
#include "server/multiplayer_setup.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "core/random.h"
#include "net/net_sessions.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "party/party.h"
#include "world/game_state_vars.h"

namespace {

// A record can still be held after it was marked destructed, so null and destructed both count as
// absent.
template <class T>
bool IsLiveRecord(const T* record) {
    return record && !record->IsDestructed();
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return platform::ToLowerAscii(a) == platform::ToLowerAscii(b);
}

} // namespace

CMultiplayerSetup::CMultiplayerSetup(IMultiplayerHost& host, std::filesystem::path mapsFolder,
                                     platform::Network& network, int serverPort)
    : m_host(host), m_mapsFolder(std::move(mapsFolder)), m_network(network), m_serverPort(serverPort) {}

CMultiplayerSetup::~CMultiplayerSetup() {
    // The sessions made here answer to this object: they go with it.
    if (GetServerSession() || GetClientSession()) NetSessions().Clear();
}

// An index outside 0 to 3 gives the first map's zone with no constructor variable and no
// introduction; UpdateConstructorIntros skips both when they are empty.
SMultiplayerMap CMultiplayerSetup::GetMapInfo(int32_t mapIndex) {
    switch (mapIndex) {
        case 0: return {"bz1mpg", "b.smith.constr_1", "intro_1"};
        case 1: return {"bz2mpg", "b.Shopper.constr_3", "intro_2"};
        case 2: return {"bz3mpg", "b.kuzn.constr_4", "intro_3"};
        case 3: return {"bz4mpg", "b.golem.constr_5", "intro_4"};
        default: return {"bz1mpg", "", ""};
    }
}

// Compares whole names without regard to case: "Zone12" gives 1, while "zone1", being unlisted,
// gives 3. PickSessionQuests uses the class to choose which quests suit a session.
int32_t CMultiplayerSetup::GetMapClass(const std::string& mapName) {
    const std::string name = platform::ToLowerAscii(mapName);
    for (const char* zone : {"zone2", "zone3", "zone3obr", "zone4", "zone5", "zone6", "zone7", "zone8", "zone9"})
        if (name == zone) return 0;
    if (name == "zone12" || name == "zone13") return 1;
    if (name == "zone17" || name == "zone18") return 2;
    return 3;
}

std::vector<uint8_t> CMultiplayerSetup::MakePasswordField(const std::string& password) {
    return CClientSession::MakeLoginPayload(password);
}

// ---- sessions ----------------------------------------------------------------------------------

CServerSession* CMultiplayerSetup::GetServerSession() const {
    // Null covers three cases: an empty slot, a link that is no longer live, and a link of another
    // class. GetClientSession works alike.
    CServerLink* server = NetSessions().server.Get();
    return server && server->IsLive() ? dynamic_cast<CServerSession*>(server) : nullptr;
}

CClientSession* CMultiplayerSetup::GetClientSession() const {
    CClientLink* client = NetSessions().client.Get();
    return client && client->IsLive() ? dynamic_cast<CClientSession*>(client) : nullptr;
}

bool CMultiplayerSetup::IsMultiplayer() const { return GetClientSession() != nullptr; }

// Replaces whatever client session the holder had. The old one survives only while somebody else
// still holds a reference, as JoinServer does.
void CMultiplayerSetup::NewClientSession() { NetSessions().client.Assign(new CClientSession(this, m_network)); }

bool CMultiplayerSetup::StartServer(const std::string& serverName, int32_t playerLimit, int32_t mapIndex,
                                    const std::string& password, bool privateGame, int32_t masterKey) {
    // PickSessionQuests draws from the catalogue, so it has to be filled before the server session
    // is made and offers its quests.
    if (m_catalogue.empty()) BuildQuestCatalogue();
    m_host.EnableNetworkLog();
    NetSessions().server.Assign(new CServerSession(mapIndex, this, m_network, m_serverPort));
    NewClientSession();
    if (!NetSessions().server->IsBound()) {
        NetSessions().server.Release();
        return false;
    }
    CServerSession& server = *GetServerSession();
    CClientSession& client = *GetClientSession();
    // The host's own client logs in to the server it just made, on whatever
    // port that server listens; another program's server on the usual port
    // is not this game.
    client.Connect(CNetAddress({127, 0, 0, 1}, static_cast<uint16_t>(m_serverPort)), MakePasswordField(password));
    client.GetJoin().m.hostRequest = 1;
    // Each change to the join record in this class is followed by RaiseVersion; a new write to it
    // has to keep that pairing.
    client.GetJoin().RaiseVersion();
    server.SetServerName(serverName.empty() ? "Server" : serverName);
    server.SetPlayerLimit(playerLimit);
    if (!password.empty()) server.SetPassword(password);
    server.SetPublic(!privateGame);
    server.SetMasterKey(masterKey);
    client.SetMapIndex(mapIndex);
    // The quests offered while the session was being made hand out their
    // packs now that it is the process's server session.
    for (const auto& flag : server.GetFlags()) {
        const std::string& name = flag->m.text;
        // A flag "rats_1" loads the pack "rats", while "rats_2" is passed over, so a title's
        // numbered flags do not each load the same pack. The size test also keeps a bare "_1" from
        // giving an empty title.
        if (name.size() > 2 && name.compare(name.size() - 2, 2, "_1") == 0) LoadQuestPack(name.substr(0, name.size() - 2));
    }
    PrepareSessionPlayer();
    return true;
}

void CMultiplayerSetup::ConnectToServer(const CNetAddress& address, const std::string& password) {
    if (CClientSession* client = GetClientSession()) client->Connect(address, MakePasswordField(password));
}

void CMultiplayerSetup::JoinServer() {
    m_host.EnableNetworkLog();
    NetSessions().server.Release();
    // The fresh session keeps the servers the connection screen lists and
    // its address book: a refused join leaves the list as it was, and the
    // book the screen saves on its way out is still the player's.
    CRefPtr<CClientLink> browser = NetSessions().client;
    // The reference taken above keeps the old client session alive while its slot is refilled, so
    // its server list can still be read. It may be null when there was no client before, and then
    // nothing is taken over.
    NewClientSession();
    if (CClientSession* client = GetClientSession(); client && browser) client->TakeServersOf(*browser);
    PrepareSessionPlayer();
}

// Loads the multiplayer databases first, then strips the party of variables and quest items
// carried over from earlier play, then fills in the join record. The party is stripped even
// without a client session; only the join record needs one.
void CMultiplayerSetup::PrepareSessionPlayer() {
    m_host.LoadGameDatabases(1);
    CParty* party = m_host.GetMultiplayerParty();
    CClientSession* client = GetClientSession();
    if (party) {
        party->Vars().Clear();
        party->RemoveQuestItems();
    }
    if (!client) return;
    CConnectMessage& join = client->GetJoin();
    // The player's own name and prototype are used for a party of exactly one. No party, an empty
    // one or one with several members all get the fallback pair.
    if (party && party->Members().size() == 1) {
        join.m.name = party->Members().front().name;
        join.m.secondText = party->Members().front().prototype;
    } else {
        join.m.name = "Bug";
        join.m.secondText = "Human Hero";
    }
    join.m.stage = 1;
    join.RaiseVersion();
}

void CMultiplayerSetup::CloseSessions() { NetSessions().Clear(); }

void CMultiplayerSetup::CloseSessionsAndDatabases() {
    CloseSessions();
    m_host.LoadGameDatabases(0);
}

void CMultiplayerSetup::RecreateClientSession() { NewClientSession(); }

// ---- quest packs -------------------------------------------------------------------------------

std::filesystem::path CMultiplayerSetup::PackPath(const std::string& fileName) const {
    // Names come from the network and from flag names: only plain file names
    // inside the maps folder.
    if (!IsSafeQuestPackName(fileName)) return {};
    return m_mapsFolder / fileName;
}

bool CMultiplayerSetup::QuestPackExists(const std::string& fileName) {
    const std::filesystem::path path = PackPath(fileName);
    return !path.empty() && platform::FileExists(path);
}

void CMultiplayerSetup::StoreQuestPack(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = PackPath(fileName);
    // PackPath answers with an empty path when it refuses a name, and then nothing is written.
    if (path.empty()) return;
    // A machine that never had a pack may lack the folder, and the write would fail without it.
    platform::CreateFolder(m_mapsFolder);
    platform::WriteWholeFile(path, bytes.data(), bytes.size());
}

// Does two separate things with "<title>.mq": offers its bytes to the server session, if there is
// one, on each call, and registers it as a text source the first time. True means the pack is
// there, not that it was newly loaded.
bool CMultiplayerSetup::LoadQuestPack(const std::string& title) {
    if (!m_host.HasTextReader()) return false;
    const std::string fileName = title + ".mq";
    const std::filesystem::path path = PackPath(fileName);
    if (path.empty() || !platform::FileExists(path)) return false;
    if (CServerSession* server = GetServerSession()) {
        std::vector<uint8_t> bytes;
        if (platform::ReadWholeFile(path, bytes)) server->OfferFile(fileName, bytes);
    }
    // m_loadedTexts mirrors the sources given to the host. Keeping each path once lets
    // ClearQuestTexts remove exactly what was added.
    if (std::find(m_loadedTexts.begin(), m_loadedTexts.end(), path) == m_loadedTexts.end()) {
        m_loadedTexts.push_back(path);
        m_host.AddTextSource(path);
    }
    return true;
}

// The texts of a pack can come and go, but its quests and zone list are loaded into the host once
// per title: ClearQuestTexts leaves m_loadedQuests alone. True means that the pack was found, even
// if it holds no quest.reg.
bool CMultiplayerSetup::LoadQuest(const std::string& title) {
    if (!LoadQuestPack(title)) return false;
    std::string text;
    // Asking for the text first shows whether the pack has quests at all. A title without them is
    // not recorded, so a later call looks again.
    if (std::find(m_loadedQuests.begin(), m_loadedQuests.end(), title) == m_loadedQuests.end() &&
        m_host.GetNamedText(title + "\\quest.reg", text)) {
        m_host.LoadZoneQuests(title + "\\quest.reg");
        m_host.ParseZoneList(title + "\\map.txt");
        m_loadedQuests.push_back(title);
    }
    return true;
}

void CMultiplayerSetup::ClearQuestTexts() {
    for (const auto& path : m_loadedTexts) m_host.RemoveTextSource(path);
    m_loadedTexts.clear();
}

void CMultiplayerSetup::BuildQuestCatalogue() {
    if (!m_catalogue.empty()) return;
    std::vector<std::string> titles;
    std::error_code error;
    // Folder errors land in the error code instead of being thrown: a missing folder leaves the
    // catalogue empty, and a failure midway ends the scan with the titles found so far.
    for (std::filesystem::directory_iterator it(m_mapsFolder, error), end; !error && it != end; it.increment(error)) {
        const std::filesystem::path& file = it->path();
        if (!EqualsNoCase(file.extension().string(), ".mq")) continue;
        titles.push_back(platform::ToLowerAscii(file.stem().string()));
    }
    // The folder's order is the file system's: sorted, the catalogue is the
    // same on every machine.
    std::sort(titles.begin(), titles.end());
    for (const std::string& title : titles) {
        LoadQuest(title);
        // Keeps text sources from piling up during the scan. It drops every registered pack,
        // including those registered before the scan, so whoever needs a quest's texts later has
        // to load its pack again.
        ClearQuestTexts();
        std::string mapName;
        if (m_host.FindZoneMap(title, mapName)) m_catalogue.push_back({title, mapName, GetMapClass(mapName)});
    }
}

// Picks one quest for each different map of the class, in catalogue order. If one map has quests a
// and b, another has c, and the current quest is a, the result is b and c.
std::vector<std::string> CMultiplayerSetup::PickSessionQuests(int32_t mapClass, const std::string& currentQuest) {
    std::vector<std::string> maps;
    for (const QuestEntry& entry : m_catalogue)
        if (entry.mapClass == mapClass && std::find(maps.begin(), maps.end(), entry.mapName) == maps.end())
            maps.push_back(entry.mapName);
    CRandom& random = GetRandom();
    if (!random.IsInitialised()) random.Init();
    std::vector<std::string> picked;
    for (const std::string& map : maps) {
        std::vector<std::string> choice;
        for (const QuestEntry& entry : m_catalogue)
            if (entry.mapClass == mapClass && entry.mapName == map) choice.push_back(entry.title);
        // The current quest is avoided only where the map offers another; a map's sole quest may
        // be picked again. Each map here came from a catalogue entry and an empty list of others
        // is not swapped in, so choice is never empty and the modulo below is valid.
        if (choice.size() > 1) {
            std::vector<std::string> others;
            for (const std::string& title : choice)
                if (title != currentQuest) others.push_back(title);
            if (!others.empty()) choice.swap(others);
        }
        picked.push_back(choice[random.Next() % choice.size()]);
    }
    return picked;
}

// Takes the second word of the first "#show" line that names somebody other than Hero, whatever
// the case: after "#show Hero", a line "#show Smith 2" gives "Smith". Empty means no briefing text
// or no such line.
std::string CMultiplayerSetup::GetBriefingCharacter(const std::string& title) {
    std::string text;
    if (!m_host.GetNamedText("briefing " + title, text)) return {};
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 5, "#show") != 0) continue;
        std::istringstream words(line);
        std::string first, second;
        words >> first >> second;
        if (!second.empty() && !EqualsNoCase(second, "Hero")) return second;
    }
    return {};
}

// For "rats_1" this gives "b.Smith.rats_1" when the briefing shows Smith, and "b.elder.rats_1"
// when no character is found. The name rests on the briefing text, so it comes out differently if
// the pack's texts are not loaded; accepting and dropping a quest must see the same texts to reach
// the same variable.
std::string CMultiplayerSetup::GetQuestVariable(const std::string& title) {
    const std::string character = GetBriefingCharacter(title);
    return character.empty() ? "b.elder." + title : "b." + character + "." + title;
}

void CMultiplayerSetup::AcceptQuest(const std::string& title) {
    // The pack has to be loaded before GetQuestVariable looks for the briefing. Only a
    // one-character suffix is cut off: "rats_1" loads "rats", but "rats_12" loads nothing here.
    if (title.size() > 2 && title[title.size() - 2] == '_') LoadQuestPack(title.substr(0, title.size() - 2));
    if (CGameStateVars* vars = m_host.GetLocalPartyVars()) vars->SetVar(GetQuestVariable(title), 1.0f);
}

void CMultiplayerSetup::DropQuest(const std::string& title) {
    if (CGameStateVars* vars = m_host.GetLocalPartyVars()) vars->DelVar(GetQuestVariable(title));
}

// The client's quest record comes first and the server's is the fallback. If the quest has no
// named text, its bare name is returned.
std::string CMultiplayerSetup::GetSessionQuestText() {
    std::string name;
    if (CClientSession* client = GetClientSession(); client && IsLiveRecord(client->GetQuest()))
        name = client->GetQuest()->m.text;
    else if (CServerSession* server = GetServerSession(); server && IsLiveRecord(server->GetQuest()))
        name = server->GetQuest()->m.text;
    if (name.empty()) return {};
    std::string text;
    // Only the first line is wanted. Without a line break find_first_of gives npos, and substr
    // then takes the whole text.
    if (m_host.GetNamedText("quest " + name, text)) return text.substr(0, text.find_first_of("\r\n"));
    return name;
}

bool CMultiplayerSetup::IsSessionQuest(const std::string& title) {
    CServerSession* server = GetServerSession();
    return server && server->QuestReady(title);
}

void CMultiplayerSetup::SendQuestAction(const std::string& text) {
    if (CClientSession* client = GetClientSession()) client->SendTextMessage(CServerSession::kCommandQuest, text);
}

std::string CMultiplayerSetup::GetSessionMapZone() const {
    const CClientSession* client = GetClientSession();
    return GetMapInfo(client ? client->GetMapIndex() : 0).zone;
}

void CMultiplayerSetup::SetSessionZone(const std::string& zone) {
    m_host.ClearCurrentSaves();
    m_sessionZone = zone;
    // A server without a client of its own starts the zone from here; a host that also plays just
    // has the name stored. An empty zone is stored too, but starts nothing.
    if (GetServerSession() && !GetClientSession() && !zone.empty()) m_host.StartZone(zone);
}

// ---- the local party's variables --------------------------------------------------------------

void CMultiplayerSetup::ApplySessionVariable(const CGameVarMessage& entry) {
    if (entry.m.name.compare(0, 2, "q.") == 0) m_host.OnQuestNotify(entry.m.name, entry.m.value);
}

// Rebuilds the party's variables from nothing instead of patching them, so whatever the session no
// longer carries disappears. It does nothing without both a client session and a local party.
void CMultiplayerSetup::UpdateConstructorIntros() {
    CClientSession* client = GetClientSession();
    CGameStateVars* vars = m_host.GetLocalPartyVars();
    if (!client || !vars) return;
    // The packs still needed are loaded again below. LoadQuestPack refuses to work without a text
    // reader, so without one the texts are left in place.
    if (m_host.HasTextReader()) ClearQuestTexts();
    // The one value carried across the Clear, so it must be read first; 0 is treated as not set.
    const float current = vars->GetVar("constr.current");
    vars->Clear();
    if (current != 0.0f) vars->SetVar("constr.current", current);
    if (IsLiveRecord(client->GetQuest())) LoadQuestPack(client->GetQuest()->m.text);
    const SMultiplayerMap map = GetMapInfo(client->GetMapIndex());
    if (!map.constructorVariable.empty()) vars->SetVar(map.constructorVariable, 1.0f);
    if (!map.introduction.empty())
        for (const char* suffix : {"q", "k"}) {
            const std::string name = GetQuestVariable(map.introduction + suffix);
            if (vars->GetVar(name) <= 1.0f) vars->SetVar(name, 1.0f);
        }
    for (const auto& flag : client->GetFlags())
        if (IsLiveRecord(flag.Get())) AcceptQuest(flag->m.text);

    std::vector<const CGameVarMessage*> shared;
    for (const auto& var : client->GetVariables())
        if (IsLiveRecord(var.Get())) shared.push_back(var.Get());
    for (const CGameVarMessage* var : shared) {
        const std::string& name = var->m.name;
        // Finds the end of the title in a shared variable's name: in "q.rats.kills" the second dot
        // is at 6, so the title is the 4 characters from 2, "rats". "q.rats" has no second dot and
        // "q..x" has an empty title, so both are skipped.
        const size_t dot = name.size() > 2 ? name.find('.', 2) : std::string::npos;
        if (name.compare(0, 2, "q.") == 0 && dot != std::string::npos && dot > 2)
            LoadQuest(name.substr(2, dot - 2));
    }
    auto change = [](const CGameVarMessage* var) { return static_cast<uint32_t>(var->m.change); };
    for (const CGameVarMessage* var : shared) m_highestChange = std::max(m_highestChange, change(var));
    if (m_host.GetMainScreen() == 1) {
        const uint32_t first = m_nextChange;
        // Too far behind to wait for each number in turn: with first at 4 and the highest at 10,
        // m_nextChange jumps to 11 and the entries from 4 to 10 are announced in one go, sorted.
        // With the highest at 6 nothing is skipped and the loop below handles 4, 5 and 6 singly.
        if (m_highestChange > first + 2) m_nextChange = m_highestChange + 1;
        std::vector<const CGameVarMessage*> skipped;
        for (const CGameVarMessage* var : shared)
            if (change(var) >= first && change(var) < m_nextChange) skipped.push_back(var);
        std::stable_sort(skipped.begin(), skipped.end(),
                         [&](const CGameVarMessage* a, const CGameVarMessage* b) { return change(a) < change(b); });
        for (const CGameVarMessage* var : skipped) ApplySessionVariable(*var);
        // Passes repeat because the entries need not lie in order. With m_nextChange at 4 and
        // entries 5, 4, the first pass applies 4, the second applies 5, and the third finds
        // nothing and ends the loop. An entry beyond a gap is neither announced nor written until
        // the missing number arrives.
        for (bool applied = true; applied;) {
            applied = false;
            for (const CGameVarMessage* var : shared) {
                if (change(var) > m_nextChange) continue;
                if (change(var) == m_nextChange) {
                    ApplySessionVariable(*var);
                    ++m_nextChange;
                    applied = true;
                }
                vars->SetVar(var->m.name, var->m.value);
            }
        }
    } else {
        // Away from the battle display the values are written at once with no quest notices, and
        // counting starts again from 0 for the next time it shows.
        for (const CGameVarMessage* var : shared) vars->SetVar(var->m.name, var->m.value);
        m_nextChange = 0;
    }
    // Must come last: the Clear above also removed "z.MPGame1", and its absence means that the
    // exits are open.
    UpdateMapExitVariable();
}

void CMultiplayerSetup::UpdateMapExitVariable() {
    CGameStateVars* vars = m_host.GetLocalPartyVars();
    CClientSession* client = GetClientSession();
    if (!vars) return;
    // The multiplayer zones' exits all lead to "MPGame1"; at 1.0 they are
    // closed, as every exit into a zone whose variable is 1.0. A guest may
    // go once the host has announced its zone; the host once a quest is
    // taken, or, on its way out, when nobody else is left in its world.
    bool open = false;
    if (!GetServerSession()) {
        open = client && IsLiveRecord(client->GetZone());
    } else if (m_host.IsLeavingSessionZone()) {
        // The count includes the host's own player, so 1 means that nobody else remains.
        open = m_host.GetWorldPlayerCount() <= 1;
    } else {
        open = client && IsLiveRecord(client->GetQuest());
    }
    if (open)
        vars->DelVar("z.MPGame1");
    else
        vars->SetVar("z.MPGame1", 1.0f);
}

// The party is made ready before RequestMapZone, which stores it as the current player's. Its exit
// variable starts closed and is opened later by UpdateMapExitVariable, once the session allows it.
void CMultiplayerSetup::StartNextSessionZone() {
    const std::string zone = GetSessionMapZone();
    if (CParty* party = m_host.GetMultiplayerParty()) {
        if (party->Members().size() == 1) party->Members().front().unitId = MakeNameId("hero");
        party->SetZoneName(zone);
        party->Vars().SetVar("z.MPGame1", 1.0f);
    }
    m_host.RequestMapZone(zone);
    if (CClientSession* client = GetClientSession()) {
        client->GetJoin().m.stage = 1;
        client->GetJoin().RaiseVersion();
    }
}
