#pragma once
// The program's side of the multiplayer sessions that the game flow does not
// answer itself: the network log, the settings, and the world server's
// network end, which admits the players whose session peers come to join the
// host's world over their session pipes.
#include <functional>
#include <string>

#include "net/relay_message_sink.h"
#include "screens/connection_session.h"
#include "server/multiplayer_setup.h"

class CGameFlow;
class CInterface3D;
class CParty;
class CTextManager;

class CSessionGameServices : public IMultiplayerHost {
public:
    // The named texts the quest packs join; without them there is no text
    // reader and no quest pack loads.
    void SetTexts(CTextManager* texts) { m_texts = texts; }
    // The client world keeps named texts of its own, which its screens read
    // (a briefing's phrase script, a topic's title): the quest packs join
    // those too, while that world exists.
    void SetClientTexts(std::function<CTextManager*()> texts) { m_clientTexts = std::move(texts); }

    void EnableNetworkLog() override;
    std::string GetMasterServerName() override;
    bool HasTextReader() override { return m_texts != nullptr; }
    bool GetNamedText(const std::string& name, std::string& text) override;
    void AddTextSource(const std::filesystem::path& pack) override;
    void RemoveTextSource(const std::filesystem::path& pack) override;
    // A quest pack's zone quests join the quest database, its zone list the
    // program's zone list.
    void LoadZoneQuests(const std::string& textName) override;
    void ParseZoneList(const std::string& textName) override;
    // The map of the zone of the program's zone list named by the title.
    bool FindZoneMap(const std::string& title, std::string& mapName) override;
    // A player event's text from the named texts, the name filled in.
    std::string FormatPlayerEventText(int32_t kind, const std::vector<std::string>& arguments) override;
    // Chat and event lines go to the interface's status overlay.
    void SetChatSink(std::function<void(const std::string&)> sink) { m_chatSink = std::move(sink); }
    void AddChatMessage(const std::string& text, int32_t line) override;
    // The exchange's views hold parties; a concluded deal goes to the
    // interface's exchange screen.
    void SetInterface(CInterface3D* root) { m_interface = root; }
    std::unique_ptr<CExchangeView> MakeExchangeView() override;
    // The interface's top screen hears of the session's players.
    void NotifyPlayersChanged(int32_t listChanged) override;
    void OnExchangeComplete(const CExchangeView& partner, const CExchangeView& own,
                            const CExchangeView& party) override;

private:
    CTextManager* ClientTexts() const;

    CTextManager* m_texts = nullptr;
    std::function<CTextManager*()> m_clientTexts;
    CInterface3D* m_interface = nullptr;
    std::function<void(const std::string&)> m_chatSink;
};

// The world server's network end: each world step it polls the running
// server session's peers for new pipes.
class CSessionNetworkEnd : public CRelayMessageSink {
public:
    void Tick() override;
};

// The joining machine's end of the host's world: one pipe on the client
// session's peer (the host) that the local player's link rides on.
class CSessionClientEnd {
public:
    // A new pipe to the host of the accepted client session (earlier pipes
    // are dropped); null without one.
    CMessageChannel* Open(CMultiplayerSetup* setup);

private:
    CRelayMessageSink m_sink;
};

// Hosting and joining, from the connection screen or from the console's
// "server" and "join" (kept for tests and debugging). The session is made and
// connected at once; its client session, once the server accepts it, sends
// the player to the session's map zone. A game made on the connection screen
// stays there: the players meet and trade in the map zone and walk out
// through its exit when they are ready. The console's games go on at once,
// as the player would through the map zone's exit: the host into the
// session zone it named, a joining machine into the zone its host announced.
class CConsoleSessionDriver {
public:
    // Hosts a game whose session zone is the zone; the party is the one the
    // host brings into it. False when the server cannot be started (its port
    // is taken).
    bool HostGame(CGameFlow& flow, const std::string& zone, const CParty& party);
    // Joins the game of the server at the address; the party is the one the
    // player brings. False when no session could be made for the address.
    bool JoinGame(CGameFlow& flow, const std::string& address, const CParty& party);
    // The connection screen's hosting: the game as the player set it up,
    // whose session zone is where the island's map zone first leads. False
    // when the server cannot be started (its port is taken).
    bool HostGame(CGameFlow& flow, const SHostedGame& game, const CParty& party);
    // The connection screen's join of a server, with the typed password.
    void JoinGame(CGameFlow& flow, const CNetAddress& address, const std::string& password, const CParty& party);
    // Once per frame, before the flow carries out its request: leaves the
    // map zone of a console game when the session is ready for it.
    void Tick(CGameFlow& flow);

private:
    enum Waiting { kNothing, kHostZone, kHostsZone };
    Waiting m_waiting = kNothing;
};
