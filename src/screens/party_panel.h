#pragma once
// The strip of player portraits across the top right of the multiplayer
// briefing: each player's portrait with the name as tooltip, the status and
// the exchange marks under it. A click offers another player an exchange of
// items (or withdraws the offer), or in the kick and ban mode of the screen
// names the player to kick or ban; an agreed exchange asks for the exchange
// screen.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/widget.h"

class CClientSession;

// A player of the session as the panel shows it.
struct SPanelPlayer {
    std::string name;
    int32_t status = 0;  // 0 zone, 1 base, 2 camp, 3 and 4 connecting
    int32_t number = 0;
    bool local = false;
    std::string prototype;  // hero's unit prototype
    int32_t face = 0;
    int32_t variant = 0;
};

class IPartyPanelSession {
public:
    virtual ~IPartyPanelSession() = default;
    virtual std::vector<SPanelPlayer> GetPlayers() { return {}; }
    virtual bool HasAgreedExchange() { return false; }
    // The number of the player our offer goes to; -1 for none.
    virtual int32_t GetOfferTarget() { return -1; }
    virtual bool HasOfferFrom(int32_t number) {
        (void)number;
        return false;
    }
    virtual void SendTextMessage(int32_t kind, const std::string& text) {
        (void)kind;
        (void)text;
    }
    // False when there is no session or local player to offer from.
    virtual bool StartExchange(int32_t number) {
        (void)number;
        return false;
    }
    virtual void EndExchange() {}
    virtual void RequestMode(int32_t mode) { (void)mode; }
};

// The program's session (none: a neutral one).
IPartyPanelSession& GamePartyPanelSession(CClientSession* session);

class CPartyPanel : public CWidget {
public:
    static constexpr int32_t kExchangeScreen = 9;
    static constexpr int32_t kKickCommand = 4;
    static constexpr int32_t kBanCommand = 5;

    CPartyPanel(CInterface3D* owner, IPartyPanelSession& session);
    ~CPartyPanel() override;

    void Rebuild();
    void Update() override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(uint32_t keys, int32_t x, int32_t y) override;

    // The kick or ban mode of the screen the panel lives on (0 none).
    void SetKickBanMode(int32_t* mode) { m_kickBanMode = mode; }

    const std::vector<SPanelPlayer>& GetPlayers() const { return m_players; }
    int32_t GetPortraitCount() const { return m_portraits; }
    // The portrait's picture cell: texture number and its corner.
    struct SCell {
        int32_t texture, x, y;
    };
    static SCell PortraitCell(int32_t n);
    static int32_t PortraitLeft(int32_t n) { return 744 - 56 * n; }
    const std::vector<CTexture*>& GetPortraitTextures() const { return m_extraTextures; }

private:
    void AddPortrait(int32_t n, const SPanelPlayer& player);
    // The status word and the exchange mark under each portrait shown.
    void DrawStatuses();

    IPartyPanelSession& m_session;
    std::vector<SPanelPlayer> m_players;
    std::string m_labels[6];
    int32_t m_portraits = 0;
    std::vector<CTexture*> m_extraTextures;
    int32_t* m_kickBanMode = nullptr;
};
