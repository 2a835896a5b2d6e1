/*
 * Runs a server session and its clients under the test's control, on a hub whose time Step moves.
 * A test adds clients with AddClient, sets the answers in their FakeGame, drives everything with
 * Step, RunUntil or Settle, and then checks the recorded calls and the server's lists. games and
 * clients match by index, so erasing from one means erasing from the other. The client on machine
 * 1 is also entered in the global NetSessions, which the destructor clears.
 */
#pragma once
// A server session and client sessions on an in-process hub, each with a
// recording stand-in for the game behind it.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/client_session.h"
#include "net/net_sessions.h"
#include "net/server_session.h"
#include "net_test_support.h"

namespace net_test {

// Records what a session asks of the game and answers from its tables.
struct FakeGame : ISessionGame {
    void SetSessionZone(const std::string& zone) override { zones.push_back(zone); }
    std::vector<std::string> PickSessionQuests(int32_t, const std::string&) override { return offered; }
    bool LoadQuestPack(const std::string& title) override {
        packsLoaded.push_back(title);
        return true;
    }
    bool LoadQuest(const std::string& title) override {
        questsLoaded.push_back(title);
        return true;
    }
    std::string GetSessionQuestText() override { return questText; }
    void AcceptQuest(const std::string& title) override { accepted.push_back(title); }
    void DropQuest(const std::string& title) override { dropped.push_back(title); }
    bool QuestPackExists(const std::string& name) override { return existing.count(name) != 0; }
    // Does not add to existing, so QuestPackExists still answers false for a pack stored here
    // unless the test lists it.
    void StoreQuestPack(const std::string& name, const std::vector<uint8_t>& bytes) override {
        stored.emplace_back(name, bytes);
    }
    void StartNextSessionZone() override { ++nextZone; }
    bool FindBriefing(const std::string& name, SSessionBriefing& out) override {
        const auto found = briefings.find(name);
        if (found == briefings.end()) return false;
        out = found->second;
        return true;
    }
    void AddChatMessage(const std::string& text, int32_t) override { chat.push_back(text); }
    void OnExchangeComplete(const CExchangeView& partner, const CExchangeView& own, const CExchangeView&) override {
        completions.push_back({partner.GetMoney(), own.GetMoney()});
    }
    std::string GetMasterServerName() override { return masterName; }
    bool CanApplyNotices() override { return canApply; }
    void ApplyNotice(const CNoticeMessage& notice) override {
        applied.emplace_back(notice.m.code, notice.GetFloatValue());
    }
    // With a purse of 50, 50 is covered and 51 is not. Negative money is refused even for a player
    // without an entry, and the items play no part.
    bool PartyCovers(const CPlayerInfoMessage& player, int32_t money,
                     const std::vector<std::vector<uint8_t>>& items) override {
        (void)items;
        const auto found = purses.find(player.m.name);
        return money >= 0 && (found == purses.end() || money <= found->second);
    }

    std::vector<std::string> offered, packsLoaded, questsLoaded, zones, accepted, dropped, chat;
    std::string questText = "the quest";
    std::set<std::string> existing;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> stored;
    int nextZone = 0;
    std::map<std::string, SSessionBriefing> briefings;
    // (partner's money, own money) of each completed exchange.
    std::vector<std::pair<int32_t, int32_t>> completions;
    std::string masterName;
    bool canApply = false;
    std::vector<std::pair<int32_t, float>> applied;
    // The most money a player's party holds, by name (no entry: any).
    std::map<std::string, int32_t> purses;
};

// The host on 10.0.0.1 with its own client session, and joining machines on
// 10.0.0.2 and up; all stepped together on the test's clock.
struct SessionNet {
    static constexpr std::array<uint8_t, 4> kHostIp{10, 0, 0, 1};

    // The parameter hides the member of the same name, hence this->faults. The member keeps the
    // rates for AddClient, which gives them to the joining machines; the fixed seeds keep a run
    // repeatable.
    explicit SessionNet(int32_t mapIndex = 0, bool faults = false) : hub(time.clock) {
        if (faults) {
            platform::FaultRates rates;
            rates.drop = rates.duplicate = rates.reorder = 0.1;
            hub.HostAt(kHostIp).SetFaults(rates, 7);
            this->faults = rates;
        }
        server.link.Assign(new CServerSession(mapIndex, &serverGame, hub.HostAt(kHostIp), CPeerLink::kGamePort));
    }
    ~SessionNet() {
        // Goes first because AddClient may have entered a client there; the sessions then close
        // while the hub and the games still exist.
        NetSessions().Clear();
        for (auto& client : clients) client.Reset();
        server.Reset();
    }

    CNetAddress ServerAddress() const { return CNetAddress(kHostIp, CPeerLink::kGamePort); }

    // A client session on the host's machine (the hosting player's) or on
    // machine n, logged in with the join's name and the password.
    CClientSession& AddClient(const std::string& name, int machine, const std::string& password = "",
                              uint8_t hostRequest = 0) {
        const std::array<uint8_t, 4> ip{10, 0, 0, static_cast<uint8_t>(machine)};
        auto& host = hub.HostAt(ip);
        if (faults.drop > 0 && machine != 1) host.SetFaults(faults, static_cast<uint32_t>(100 + machine));
        games.push_back(std::make_unique<FakeGame>());
        clients.emplace_back(new CClientSession(games.back().get(), host));
        CClientSession& client = *clients.back();
        // The join is filled in before Connect starts the login. The returned reference stays good
        // when clients grows, since the session is on the heap, but not after its holder is reset.
        client.GetJoin().m.name = name;
        client.GetJoin().m.stage = 1;
        client.GetJoin().m.hostRequest = hostRequest;
        if (machine == 1) NetSessions().client.Assign(&client);
        client.Connect(ServerAddress(), CClientSession::MakeLoginPayload(password));
        return client;
    }
    FakeGame& GameOf(const CClientSession& client) {
        // A client that is not found gets the first game, so games must not be empty.
        for (size_t i = 0; i < clients.size(); ++i)
            if (clients[i].Get() == &client) return *games[i];
        return *games.front();
    }

    void Step(uint32_t ms = 10) {
        // The clock moves first, so the server and then the clients tick at the new time. Tick
        // gets ms / 1024: 10 becomes 0.009765625. Clients that were reset are skipped, but the
        // server must exist.
        time.clock.Advance(ms);
        server->Tick(ms / 1024.0);
        for (auto& client : clients)
            if (client.Get()) client->Tick(ms / 1024.0);
    }
    template <class Done>
    bool RunUntil(Done done, int steps = 3000) {
        // The condition is tested before each step, so one that already holds costs no time, and
        // once more after the last. The default 3000 steps cover 30 seconds on the clock.
        for (int i = 0; i < steps; ++i) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    // Runs until every client is in and sees every player of the server.
    bool Settle(int steps = 3000) {
        return RunUntil(
            [&] {
                // Reset and idle clients do not count. With three clients, one of them idle, the
                // server must have 2 players and both others must be active and see 2. Only
                // numbers are compared, not names.
                size_t live = 0;
                for (auto& client : clients) {
                    if (!client.Get() || client->GetState() == CClientLink::kIdle) continue;
                    ++live;
                    if (client->GetState() != CClientLink::kActive ||
                        client->GetPlayers().size() != server->GetPlayers().size())
                        return false;
                }
                return server->GetPlayers().size() == live;
            },
            steps);
    }
    // The server's player record of a client, or null.
    CPlayerInfoMessage* ServerPlayer(const std::string& name) const {
        for (const auto& player : server->GetPlayers())
            if (player->m.name == name) return player.Get();
        return nullptr;
    }
    CPeerState* ServerPeerOf(const std::string& name) const {
        // Matches on the record that ServerPlayer finds, so name must belong to a player who has
        // joined.
        for (const auto& binding : server->GetBindings())
            if (binding->m.player.Get() == ServerPlayer(name)) return binding->m.peer;
        return nullptr;
    }

    // Declared before hub, which is built on its clock.
    ClockScope time;
    platform::DatagramHub hub;
    platform::FaultRates faults;
    FakeGame serverGame;
    LinkHolder<CServerSession> server{nullptr};
    std::vector<std::unique_ptr<FakeGame>> games;
    std::vector<LinkHolder<CClientSession>> clients;
};

} // namespace net_test
