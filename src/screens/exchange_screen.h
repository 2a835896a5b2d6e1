#pragma once
// The exchange between two players: this player puts items of the party and
// money into an offer, sees the other side's offer and whether it accepts,
// accepts the deal, withdraws the acceptance or leaves. The agreement itself
// is the client session's; the screen reaches it through IExchangeSession.
// While there is no deal every frame hands what the own offer still holds
// back to the party.
#include <cstdint>
#include <string>
#include <vector>

#include "net/session_services.h"
#include "party/party.h"
#include "screens/inventory_screen.h"

class CEditBox;
class CInventoryPanel;
class CItemPictureWidget;
class CMiniInventoryPanel;
class CTradePanel;

class IExchangeSession {
public:
    virtual ~IExchangeSession() = default;
    // The local party, and sending it whole to the server.
    virtual CParty* GetLocalParty() { return nullptr; }
    virtual void ConfirmParty() {}
    // The session's two parties: what this player offers (its items belong
    // to the session while offered) and what the other side offers.
    virtual CParty* GetOwnOffer() { return nullptr; }
    virtual CParty* GetReceivedOffer() { return nullptr; }
    // A deal is set up and not being closed.
    virtual bool HasDeal() { return false; }
    // This player's offer record exists and is not being closed; it carries
    // the accepted mark.
    virtual bool HasOwnOfferRecord() { return false; }
    virtual bool IsOwnAccepted() { return false; }
    // The other side's offer record exists; it carries the accepted mark.
    virtual bool HasRemoteOffer() { return false; }
    virtual bool IsRemoteAccepted() { return false; }
    // Publishes the own offer anew (raising its serial, clearing acceptance).
    virtual void UpdateOffer() {}
    // Accepts the other side's current offer, keeping copies of the offers
    // and of the party for the completion.
    virtual void Accept(const CParty& party) { (void)party; }
    virtual void WithdrawAccept() {}
    virtual void EndExchange() {}
};

class CExchangeScreen : public CInventoryScreen {
public:
    enum : int32_t { kAcceptRegion = 0, kWithdrawRegion = 1, kLeaveRegion = 2 };
    // The own offer holds at most this many entries.
    static constexpr uint32_t kOfferCapacity = 8;

    CExchangeScreen(CInterface3D* owner, IScreenServices& services, IExchangeSession& session);

    void Build() override;
    void Close() override;
    void Update() override;
    bool Draw(CD3DVisualizator* renderer) override;
    void OnLButtonDown(uint32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) override;
    void ActivateItem(CItem* item, int32_t panelCode) override;
    bool IsItemUsable(CItem* item, int32_t panelCode) override {
        (void)item;
        (void)panelCode;
        return true;
    }
    // The concluded deal, with the copies kept when this player accepted:
    // the party becomes its copy plus what it received, minus the money it
    // offered; the own offer, given away, is emptied.
    void OnExchangeCompleted(CParty& received, CParty& ownOffer, CParty& partyCopy);
    void OnExchangeDone(CParty& received, CParty& ownOffer, CParty& partyCopy) override {
        OnExchangeCompleted(received, ownOffer, partyCopy);
    }

    CEditBox* GetMoneyField() const { return m_money; }
    CTradePanel* GetTradePanel() const { return m_trade; }
    CInventoryPanel* GetPartyStrip() const { return m_partyStrip; }

private:
    // The money field's amount becomes the offer's once it changed.
    void TakeOfferedMoney();

    IExchangeSession& m_session;
    // An amount was typed since the last Return.
    bool m_moneyTyped = false;
    CParty* m_received = nullptr;
    CParty* m_own = nullptr;
    CInventoryPanel* m_partyStrip = nullptr;
    CMiniInventoryPanel* m_nameStrip = nullptr;
    CTradePanel* m_trade = nullptr;
    CEditBox* m_money = nullptr;
    CItemPictureWidget* m_info = nullptr;
    std::vector<std::string> m_names;
    CI3DFigure* m_acceptFigure = nullptr;
    CI3DFigure* m_withdrawFigure = nullptr;
    CI3DSurface* m_ownMoney = nullptr;
    CI3DSurface* m_caption = nullptr;
    CI3DSurface* m_remoteMoney = nullptr;
    CI3DSurface* m_remoteStatus = nullptr;
};

// An exchange view of the client session backed by a party: the party holds
// the items as the screens show them, the view's records their bytes (one
// item's party stream form each), kept alike by Sync and AddItem.
class CPartyExchangeView : public CExchangeView {
public:
    CPartyExchangeView();
    ~CPartyExchangeView() override;
    void Clear() override;
    // The offered money is the party's too, as the screen shows it.
    void SetMoney(int32_t money) override;
    bool AddItem(const std::vector<uint8_t>& bytes) override;
    std::unique_ptr<CExchangeView> Copy() const override;
    // Takes the party's items and money into the view's records.
    void Sync();
    CParty& GetParty() { return m_party; }

private:
    mutable CParty m_party;
};

// The program's exchange: the local party of the client world and the
// client session's exchange records.
IExchangeSession& GameExchangeSession();
// Hands a concluded deal to the interface's top screen (the exchange screen
// takes it; the other screens let it pass).
void DeliverExchangeCompletion(CInterface3D& root, const CExchangeView& partner, const CExchangeView& own,
                               const CExchangeView& party);

// The money a field's text offers: its leading decimal digits (0 without).
int32_t ReadOfferedMoney(const std::string& text);
