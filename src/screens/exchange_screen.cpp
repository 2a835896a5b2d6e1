/*
 * Lets two players trade items and money, each side building an offer that both must accept. The
 * screen edits the own offer's party directly, then calls UpdateOffer so that the session rebuilds
 * its records and sends them. Update polls the session every frame: while a deal is live it picks
 * up typed money, and once there is none it hands the offered items back to the local party.
 * OnExchangeCompleted settles a finished trade. The second half ties the screen to the client
 * session through views that hold each offer both as a party and as item records, which must be
 * kept in step.
 */
#include "screens/exchange_screen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "core/memory_stream.h"
#include "core/text_manager.h"
#include "net/client_session.h"
#include "net/net_sessions.h"
#include "net/session_records.h"
#include "party/party.h"
#include "rpg/item.h"
#include "server/client_access.h"
#include "platform/device_context.h"
#include "platform/window_messages.h"
#include "screens/camp_strips.h"
#include "screens/camp_trade_panels.h"
#include "screens/item_picture_widget.h"
#include "screens/screen_texts.h"
#include "ui/controls.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"

namespace {

constexpr float kExchangeScale = 100.0f;
constexpr uint32_t kExchangeWhite = 0xFFFFFF;
constexpr uint32_t kExchangeTextColor = 0xA7D7E4;
constexpr uint32_t kExchangeCaretColor = 0x31B3FF;
// Nine digits reach 999999999 at most, which fits an int32_t.
constexpr int32_t kMoneyDigits = 9;
const char* const kExchangeCancelSound = "buttons\\messbox\\cancel.wav";

// A button's place on the 800 by 600 layout, its corners in the texture sheet and its tip. Each
// rectangle is as large as its texture area, for example 40 by 40 for the first, so the picture is
// not stretched.
struct SExchangeButton {
    platform::Rect rect;
    int32_t u0, v0, u1, v1;
    int32_t tip;
};
// The position in this table becomes the hit region's number, so the order must agree with
// kAcceptRegion, kWithdrawRegion and kLeaveRegion, which index the figures and select the action
// of a click.
constexpr SExchangeButton kExchangeButtons[] = {
    {{12, 450, 52, 490}, 165, 172, 205, 212, 41000},
    {{148, 450, 188, 490}, 165, 214, 205, 254, 41001},
    {{740, 460, 780, 490}, 125, 224, 165, 254, 41003},
};

// Equal tint on all three channels: 1 shows the figure as it is, 0.5 darkens it. A null figure is
// accepted because AddFigure may give none.
void SetBrightness(CI3DFigure* figure, float level) {
    if (figure) figure->SetTint(level, level, level);
}

} // namespace

// Reads leading digits only: "12a3" gives 12, while an empty text or "-5" gives 0. The limit is
// tested after each digit in 64 bits, so the sum cannot overflow; "9999999999" gives 2147483647.
int32_t ReadOfferedMoney(const std::string& text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

CExchangeScreen::CExchangeScreen(CInterface3D* owner, IScreenServices& services, IExchangeSession& session)
    : CInventoryScreen(owner, services), m_session(session) {}

void CExchangeScreen::Build() {
    SetRect(0, 0, 800, 600);
    CTexture* sheet = AddTexture("campinfo", 3);
    CI3DFigure* figures[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        const SExchangeButton& b = kExchangeButtons[i];
        CHitRegion* region = AddHitRegion();
        region->SetRect(b.rect.left, b.rect.top, b.rect.right, b.rect.bottom);
        region->SetTip(b.tip, 1, 0);
        figures[i] = AddFigure(std::string());
        if (figures[i]) {
            figures[i]->CreateRect(3.0f, kExchangeScale, float(b.rect.left), float(b.rect.top), float(b.rect.right),
                                   float(b.rect.bottom), b.u0, b.v0, b.u1, b.v1);
            figures[i]->SetTexture(sheet);
        }
    }
    m_acceptFigure = figures[kAcceptRegion];
    m_withdrawFigure = figures[kWithdrawRegion];
    // The leave button keeps this half brightness, whereas Draw sets the other two anew each
    // frame.
    SetBrightness(figures[kLeaveRegion], 0.5f);
    BuildBase();
    if (CInventoryFrameWidget* frame = GetFrameWidget()) frame->SetSeparator(300);

    // Both offers are fetched once and kept as plain pointers until the next Build. They must be
    // known before m_trade is initialised with them, and either can be null when there is no
    // client session.
    m_own = m_session.GetOwnOffer();
    m_received = m_session.GetReceivedOffer();
    // The trade starts with an empty own offer, whatever an earlier one left in it.
    if (m_own) m_own->Reset(false);

    m_info = new CItemPictureWidget(m_interface, this);
    AddChild(m_info);
    m_info->Init(600, 100);
    m_partyStrip = new CInventoryPanel(m_interface, this);
    AddChild(m_partyStrip);
    m_partyStrip->Init(m_session.GetLocalParty(), false);
    // ActivateItem learns from the panel code which side an item was picked from, so this panel
    // and the trade panel need different codes.
    m_partyStrip->SetPanelCode(kPanelInventory);
    m_partyStrip->SetCategoryScheme(CInventoryPanel::kPartyScheme);
    m_nameStrip = new CMiniInventoryPanel(m_interface, this);
    AddChild(m_nameStrip);
    m_nameStrip->Init(&m_names, true, true);
    m_trade = new CTradePanel(m_interface, this);
    AddChild(m_trade);
    m_trade->Init(m_received, m_own, false, true);
    m_trade->SetPanelCode(kPanelItemTrade);
    m_money = new CEditBox(m_interface, 0, 350, 200, 366);
    AddChild(m_money);
    m_money->SetStyle(CEditBox::kDigits, true, 1, kMoneyDigits, kExchangeWhite, kExchangeCaretColor);
    m_money->SetText(std::string());
    // TakeOfferedMoney sends an offer whenever the box is dirty, so the flag has to be off before
    // the first Update.
    m_money->SetDirty(false);

    m_ownMoney = AddSurface(new CI3DSurface(m_interface, platform::Rect{0, 410, 200, 450}, CI3DSurface::kColorKeyed));
    m_caption = AddSurface(new CI3DSurface(m_interface, platform::Rect{0, 310, 200, 350}, CI3DSurface::kColorKeyed));
    m_remoteMoney =
        AddSurface(new CI3DSurface(m_interface, platform::Rect{0, 210, 200, 270}, CI3DSurface::kColorKeyed));
    m_remoteStatus =
        AddSurface(new CI3DSurface(m_interface, platform::Rect{0, 110, 200, 170}, CI3DSurface::kColorKeyed));
}

void CExchangeScreen::Close() {
    // The picture lets go of its item while m_info is still valid; the pointers to the children
    // and surfaces are dropped afterwards.
    if (m_info) m_info->SetItem(nullptr);
    m_info = nullptr;
    m_partyStrip = nullptr;
    m_nameStrip = nullptr;
    m_trade = nullptr;
    m_money = nullptr;
    m_acceptFigure = m_withdrawFigure = nullptr;
    m_ownMoney = m_caption = m_remoteMoney = m_remoteStatus = nullptr;
    ClearHitRegions();
    ClearSurfaces();
    ClearFigures();
    ClearTextures();
}

// Runs from Update and from the Return key; clearing the dirty flag makes each edit count once.
// Only the offer's money changes here, not the party's purse, and an amount above the purse is let
// through until the accept button checks it.
void CExchangeScreen::TakeOfferedMoney() {
    if (!m_money || !m_money->IsDirty() || !m_own) return;
    m_money->SetDirty(false);
    m_moneyTyped = true;
    m_own->SetMoney(ReadOfferedMoney(m_money->GetText()));
    m_session.UpdateOffer();
}

void CExchangeScreen::Update() {
    CScreen::Update();  // the children
    if (m_session.HasDeal()) {
        TakeOfferedMoney();
        return;
    }
    CParty* party = m_session.GetLocalParty();
    // With no live deal the offered items go home before the party is confirmed, so a broken-off
    // trade costs the player nothing. The screen may stay up for more frames, but the later passes
    // find the offer already empty.
    if (party && m_own) MoveAllItems(*party, *m_own);
    m_session.ConfirmParty();
}

bool CExchangeScreen::Draw(CD3DVisualizator* renderer) {
    if (m_info) {
        // The cursor is converted to layout coordinates by passing it as a rectangle of no size
        // and reading its left and top.
        const platform::Rect at = m_interface->UnscaleRect(
            {m_interface->GetCursorX(), m_interface->GetCursorY(), m_interface->GetCursorX(), m_interface->GetCursorY()});
        int32_t help = 0;
        CItem* item = m_partyStrip ? m_partyStrip->HitTest(at.left, at.top, help) : nullptr;
        // The trade panel is asked only when the party strip gave neither an item nor a help
        // number. An item then wins over help, and with neither the picture is emptied.
        if (!item && help == 0 && m_trade) item = m_trade->HitTest(at.left, at.top, help);
        if (item)
            m_info->SetItem(item);
        else if (help != 0)
            m_info->ShowCampHelp(help);
        else
            m_info->SetItem(nullptr);
    }
    CParty* party = m_session.GetLocalParty();
    char text[300];
    if (m_ownMoney) {
        CI3DSurfaceDC dc{*m_ownMoney};
        m_ownMoney->Clear();
        std::snprintf(text, sizeof text, "%s %d", LookUpText(m_interface, "xch_current_money").c_str(),
                      party ? party->GetMoney() : 0);
        m_ownMoney->DrawText(text, {0, 0, 200, 20}, 1, kExchangeWhite, platform::DT_CENTER, true);
        m_ownMoney->DrawText(LookUpText(m_interface, "xch_accept"), {0, 20, 200, 40}, 1, kExchangeWhite, platform::DT_CENTER,
                             true);
    }
    if (m_caption) {
        CI3DSurfaceDC dc{*m_caption};
        m_caption->Clear();
        m_caption->DrawTextLines(LookUpText(m_interface, "xch_money_offer"), {20, 0, 180, 20}, 2, 1, kExchangeWhite,
                                 platform::DT_CENTER, true);
    }
    const bool remote = m_session.HasRemoteOffer();
    if (m_remoteMoney) {
        CI3DSurfaceDC dc{*m_remoteMoney};
        // Clearing happens even without a partner offer, so that the text of an offer since
        // withdrawn does not stay on the surface.
        m_remoteMoney->Clear();
        if (remote) {
            m_remoteMoney->DrawTextLines(LookUpText(m_interface, "xch_money_remote"), {20, 0, 180, 20}, 2, 1, kExchangeWhite,
                                         platform::DT_CENTER, true);
            std::snprintf(text, sizeof text, "%d", m_received ? m_received->GetMoney() : 0);
            m_remoteMoney->DrawText(text, {0, 40, 200, 60}, 1, kExchangeWhite, platform::DT_CENTER, true);
        }
    }
    if (m_remoteStatus) {
        CI3DSurfaceDC dc{*m_remoteStatus};
        m_remoteStatus->Clear();
        if (remote) {
            m_remoteStatus->DrawTextLines(LookUpText(m_interface, "xch_remote_header"), {20, 0, 180, 20}, 2, 1,
                                          kExchangeWhite, platform::DT_CENTER, true);
            m_remoteStatus->DrawText(
                LookUpText(m_interface, m_session.IsRemoteAccepted() ? "xch_remote_ok" : "xch_remote_cancel"),
                {0, 40, 200, 60}, 1, kExchangeTextColor, platform::DT_CENTER, true);
        }
    }
    // The brighter button is the one that has an effect now: accept before the own offer is
    // accepted, withdraw after it.
    const bool accepted = m_session.HasOwnOfferRecord() && m_session.IsOwnAccepted();
    SetBrightness(m_acceptFigure, accepted ? 0.5f : 1.0f);
    SetBrightness(m_withdrawFigure, accepted ? 1.0f : 0.5f);
    return CScreen::Draw(renderer);
}

void CExchangeScreen::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    CScreen::OnLButtonDown(keys, x, y);
    const bool record = m_session.HasOwnOfferRecord();
    const bool accepted = record && m_session.IsOwnAccepted();
    switch (HitTest(x, y)) {
    case kAcceptRegion: {
        CParty* party = m_session.GetLocalParty();
        // The purse must cover the offer, and an equal amount is enough: with 500 in the purse an
        // offer of 500 passes and 501 is refused. The check belongs here because the offered money
        // is still counted in the purse.
        if (record && !accepted && party && m_own && party->GetMoney() >= m_own->GetMoney()) {
            m_interface->PlaySound("buttons\\camp\\buy.wav", false);
            m_session.Accept(*party);
        } else {
            m_interface->PlaySound(kExchangeCancelSound, false);
            // An offer the purse cannot pay says why nothing happened.
            if (record && !accepted && party && m_own && party->GetMoney() < m_own->GetMoney())
                m_interface->AddMessage(
                    FormatText(LookUpText(m_interface, "lmp_exch_no_money"), {std::to_string(party->GetMoney())}));
        }
        break;
    }
    case kWithdrawRegion:
        if (accepted) {
            m_interface->PlaySound(kExchangeCancelSound, false);
            m_session.WithdrawAccept();
        }
        break;
    case kLeaveRegion:
        m_interface->PlaySound("buttons\\globalmap\\transit.wav", false);
        // Nothing is moved back at this point; Update returns the offered items once the session
        // reports no deal.
        m_session.EndExchange();
        break;
    default:
        break;
    }
}

void CExchangeScreen::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
    CScreen::OnKeyDown(key, repeat, flags);
    // A key the base class has already handled, such as one taken by an input field, must not also
    // end the trade or open the chat.
    if (IsHandled()) return;
    switch (key) {
    case platform::VK_BACK:
        m_interface->ClearMessages();
        break;
    case platform::VK_RETURN:
        // Return after an amount was typed takes the amount; otherwise it
        // opens the chat line.
        TakeOfferedMoney();
        // Update may already have taken the amount, so the dirty flag alone would not tell. After
        // typing 50 the first Return only clears m_moneyTyped, and the second opens the chat line.
        if (m_moneyTyped)
            m_moneyTyped = false;
        else
            m_interface->BeginMessageInput();
        break;
    case platform::VK_ESCAPE:
        m_session.EndExchange();
        break;
    default:
        // Other keys leave without being marked as handled.
        return;
    }
    SetHandled(true);
}

void CExchangeScreen::ActivateItem(CItem* item, int32_t panelCode) {
    CParty* party = m_session.GetLocalParty();
    if (!item || !party || !m_own) return;
    if (panelCode == kPanelInventory) {
        m_interface->PlaySound("buttons\\camp\\put_on.wav", false);
        // The destination comes before the source in this call: the item goes from the party to
        // the offer, with kOfferCapacity as the limit.
        MoveItem(item, *m_own, *party, kOfferCapacity, true, false);
    } else if (panelCode == kPanelItemTrade) {
        const auto& offered = m_own->Inventory();
        // The trade panel shows both offers, so the item may be the partner's. Only one found in
        // the own offer may be taken back.
        if (std::find(offered.begin(), offered.end(), item) == offered.end()) return;
        m_interface->PlaySound("buttons\\camp\\put_off.wav", false);
        CItem* moved = MoveItem(item, *party, *m_own, 0, true, false);
        if (m_partyStrip) m_partyStrip->ShowItem(moved);
    } else {
        return;
    }
    // Reached only after a move between party and offer, so that the partner's view follows each
    // change.
    m_session.UpdateOffer();
}

void CExchangeScreen::OnExchangeCompleted(CParty& received, CParty& ownOffer, CParty& partyCopy) {
    CParty* party = m_session.GetLocalParty();
    if (!party) return;
    // partyCopy holds what the party kept when the offer was accepted, without the offered items,
    // which had already moved to the own offer. Emptying the live party first keeps those items
    // from appearing twice.
    party->ClearInventory();
    MoveAllItems(*party, partyCopy);
    MoveAllItems(*party, received);
    // The copied purse still includes the offered money, hence the subtraction: 1000 kept, 200
    // received and 300 offered leave 900.
    party->SetMoney(partyCopy.GetMoney() + received.GetMoney() - ownOffer.GetMoney());
    // What was offered now belongs to the other side: the own offer is
    // emptied, so no later frame hands it back to the party.
    if (m_own) m_own->Reset(false);
    m_session.ConfirmParty();
}

// ---- the program's exchange ---------------------------------------------------------------------

CPartyExchangeView::CPartyExchangeView() { m_party.Create(); }

CPartyExchangeView::~CPartyExchangeView() { m_party.Destroy(); }

// Base records and party are emptied together; clearing just one would let the two forms of the
// offer disagree.
void CPartyExchangeView::Clear() {
    CExchangeView::Clear();
    m_party.Reset(false);
}

void CPartyExchangeView::SetMoney(int32_t money) {
    CExchangeView::SetMoney(money);
    m_party.SetMoney(money);
}

bool CPartyExchangeView::AddItem(const std::vector<uint8_t>& bytes) {
    // The party reads the record first, so bytes it cannot read are not added to m_items either.
    if (!CParty::ReadItemRecord(bytes, m_party)) return false;
    m_items.push_back(bytes);
    return true;
}

// Rebuilds the records and the amount from the party. It is needed after any direct change to the
// party, because the screen moves items there without touching m_items.
void CPartyExchangeView::Sync() {
    m_items.clear();
    for (const CItem* item : m_party.Inventory())
        if (item) m_items.push_back(CParty::WriteItemRecord(*item));
    m_money = m_party.GetMoney();
}

// The new view creates its own party and fills it by Assign, so changes to the copy's inventory do
// not reach this view's.
std::unique_ptr<CExchangeView> CPartyExchangeView::Copy() const {
    auto copy = std::make_unique<CPartyExchangeView>();
    copy->m_party.Assign(m_party);
    copy->m_items = m_items;
    copy->m_money = m_money;
    return copy;
}

namespace {

// Gives null when there is no client or it is of another type. Callers ask again each time instead
// of keeping the pointer.
CClientSession* Client() { return dynamic_cast<CClientSession*>(NetSessions().client.Get()); }

CPartyExchangeView* View(CExchangeView& view) { return dynamic_cast<CPartyExchangeView*>(&view); }

// Forwards the screen's requests to the current client session and keeps no state of its own.
// Without a client the queries answer null or false and the actions do nothing, while the local
// party comes from CClientAccess in either case.
class CGameExchangeSession final : public IExchangeSession {
public:
    CParty* GetLocalParty() override { return CClientAccess::GetParty(); }
    void ConfirmParty() override { CClientAccess::ConfirmParty(); }
    CParty* GetOwnOffer() override {
        CClientSession* client = Client();
        CPartyExchangeView* view = client ? View(client->GetOwnView()) : nullptr;
        return view ? &view->GetParty() : nullptr;
    }
    CParty* GetReceivedOffer() override {
        CClientSession* client = Client();
        CPartyExchangeView* view = client ? View(client->GetPartnerView()) : nullptr;
        return view ? &view->GetParty() : nullptr;
    }
    bool HasDeal() override {
        CClientSession* client = Client();
        return client && session_records::IsLiveRecord(client->GetExchange());
    }
    bool HasOwnOfferRecord() override {
        CClientSession* client = Client();
        return client && session_records::IsLiveRecord(client->GetOwnOffer());
    }
    // The record test comes first because it also proves that Client() and its offer are there to
    // be read.
    bool IsOwnAccepted() override { return HasOwnOfferRecord() && Client()->GetOwnOffer()->m.accepted != 0; }
    bool HasRemoteOffer() override {
        CClientSession* client = Client();
        return client && client->FindPartnerOffer();
    }
    bool IsRemoteAccepted() override { return HasRemoteOffer() && Client()->FindPartnerOffer()->m.accepted != 0; }
    void UpdateOffer() override {
        CClientSession* client = Client();
        if (!client) return;
        // Sync has to precede BuildOffer, or the offer would be built from records older than the
        // party the screen has just edited.
        if (CPartyExchangeView* view = View(client->GetOwnView())) view->Sync();
        client->BuildOffer();
    }
    void Accept(const CParty& party) override {
        CClientSession* client = Client();
        if (!client) return;
        // Acceptance takes a snapshot of the party as it stands now, with records and money filled
        // in by Sync. The local view is destroyed on return.
        CPartyExchangeView copy;
        copy.GetParty().Assign(party);
        copy.Sync();
        client->AcceptExchange(copy);
    }
    void WithdrawAccept() override {
        if (CClientSession* client = Client()) client->WithdrawAcceptance();
    }
    void EndExchange() override {
        if (CClientSession* client = Client()) client->EndExchange();
    }
};

} // namespace

IExchangeSession& GameExchangeSession() {
    static CGameExchangeSession session;
    return session;
}

void DeliverExchangeCompletion(CInterface3D& root, const CExchangeView& partner, const CExchangeView& own,
                               const CExchangeView& party) {
    if (!root.GetActiveScreen()) return;
    // The screen moves items out of the parties it is given: it works on
    // copies, so the session's kept copies stay whole.
    std::unique_ptr<CExchangeView> copies[3] = {partner.Copy(), own.Copy(), party.Copy()};
    CPartyExchangeView* views[3];
    // All three views must be of the party kind; if one is not, nothing is delivered, since a
    // trade settled from part of the data would lose items or money.
    for (size_t i = 0; i < 3; ++i) {
        views[i] = dynamic_cast<CPartyExchangeView*>(copies[i].get());
        if (!views[i]) return;
    }
    // The amounts come from the views themselves, which replaces whatever money the copied parties
    // carried.
    views[0]->GetParty().SetMoney(partner.GetMoney());
    views[1]->GetParty().SetMoney(own.GetMoney());
    views[2]->GetParty().SetMoney(party.GetMoney());
    // The order is received, own offer, party copy, as OnExchangeCompleted takes them. The copies
    // die when this function returns, so a receiver must move out what it wants to keep.
    root.NotifyExchangeDone(views[0]->GetParty(), views[1]->GetParty(), views[2]->GetParty());
}
