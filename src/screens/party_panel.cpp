/*
 * Draws a row of player portraits with a status word and an exchange mark under each, and turns
 * clicks on them into exchange, kick or ban requests. Rebuild takes a snapshot of the session's
 * players, the local one first, and adds one hit region per player, so a region number is also an
 * index into m_players. Update refreshes the statuses in that snapshot and draws the words again,
 * but a player who joins or leaves shows up only after another Rebuild. The panel reaches the
 * session through an interface, behind which an adapter looks up the client session's records on
 * each call.
 */
#include "screens/party_panel.h"

#include <cstdio>

#include "core/quaternion.h"
#include "net/client_session.h"
#include "net/player_link.h"
#include "net/session_payloads.h"
#include "platform/device_context.h"
#include "rpg/unit_database.h"
#include "screens/briefing_screen.h"
#include "screens/screen_texts.h"
#include "server/client_access.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui/interface3d.h"
#include "ui/mouse_cursor.h"

namespace {

constexpr float kHalfTurn = 3.14159265358979f;
// DrawStatuses picks from these by position: 0 to 2 are the statuses of the same number, 3 serves
// statuses 3 and 4, 4 marks the player our offer goes to and 5 a player who offers to us.
const char* const kLabelKeys[6] = {"lmp_status_zone",    "lmp_status_base",   "lmp_status_camp",
                                   "lmp_status_connect", "lmp_exch_we_offer", "lmp_exch_they_offer"};

// A player's hero as its portrait shows it. The record names the hero's
// prototype; the hero table gives its face number and the prototype's model
// the body ("unhuma", "unhufe") that chooses the face's gender.
void FillAppearance(SPanelPlayer& player, const std::string& heroName) {
    const CUnitDatabase& units = GetUnitDatabase();
    const CHeroRecord* hero = units.HeroRecords().Find(heroName);
    const CUnitPrototype* prototype = units.Prototypes().Find(heroName);
    // Without a prototype the hero's name stands in for the model name, and without a hero record
    // the face is number 0, so a portrait can still be tried.
    player.prototype = prototype ? prototype->modelName : heroName;
    player.face = hero ? hero->kept1 : 0;
}

// The program's session: its players in their order, our offer and the
// partner offers, the agreed exchange. A player is named by the player id of
// its record: the one number every machine receives with the record, and the
// one the server's kick and ban commands take (the player number stays on
// the server).
class CSessionPanelView final : public IPartyPanelSession {
public:
    explicit CSessionPanelView(CClientSession* session) : m_session(session) {}
    std::vector<SPanelPlayer> GetPlayers() override {
        std::vector<SPanelPlayer> players;
        if (!m_session) return players;
        const CPlayerInfoMessage* own = m_session->GetOwnPlayer();
        for (const auto& info : m_session->GetPlayers()) {
            if (!info) continue;
            SPanelPlayer player;
            player.name = info->m.name;
            player.status = info->m.stage;
            player.number = info->m.playerId;
            // The local player is known by the identity of the record. While the session has no
            // own player, nobody is local and Rebuild shows no portraits.
            player.local = info.Get() == own;
            FillAppearance(player, info->m.secondText);
            players.push_back(player);
        }
        return players;
    }
    bool HasAgreedExchange() override { return m_session && m_session->GetExchange() != nullptr; }
    int32_t GetOfferTarget() override {
        // Our offer holds a reference to the partner's record; when there is no offer or the
        // record is no longer usable, the answer is -1.
        const CExchangeOfferMessage* own = m_session ? m_session->GetOwnOffer() : nullptr;
        const CPlayerInfoMessage* partner = own ? PlayerOf(own->m.partner) : nullptr;
        return partner ? partner->m.playerId : -1;
    }
    bool HasOfferFrom(int32_t number) override {
        if (!m_session) return false;
        for (const auto& offer : m_session->GetPartnerOffers()) {
            const CPlayerInfoMessage* from = offer ? PlayerOf(offer->m.ownPlayer) : nullptr;
            if (from && from->m.playerId == number) return true;
        }
        return false;
    }
    bool StartExchange(int32_t number) override {
        if (!m_session || !m_session->GetOwnPlayer()) return false;
        // A number whose player has left since the last Rebuild matches nothing, and no offer is
        // started.
        for (const auto& info : m_session->GetPlayers())
            if (info && info->m.playerId == number) {
                m_session->StartExchange(info.Get());
                return true;
            }
        return false;
    }
    void SendTextMessage(int32_t kind, const std::string& text) override {
        if (m_session) m_session->SendTextMessage(kind, text);
    }
    void EndExchange() override {
        if (m_session) m_session->EndExchange();
    }
    // The server moves the player to the screen; the panel asks every frame
    // until it does, the link only once.
    void RequestMode(int32_t mode) override {
        const CPlayerClient* link = CClientAccess::GetPlayerClient();
        if (!link || link->GetState() == CPlayerClient::kLeavingZone) return;
        CClientAccess::LeaveZone(mode);
    }

private:
    static const CPlayerInfoMessage* PlayerOf(const CRefPtr<CNetMessage>& held) {
        // The reference is to a general message, so the kind is checked before the cast; a
        // destructed record counts as none.
        const CNetMessage* record = held.Get();
        if (!record || record->IsDestructed() || record->GetKind() != CPlayerInfoMessage::kKind) return nullptr;
        return static_cast<const CPlayerInfoMessage*>(record);
    }

    CClientSession* m_session;
};

} // namespace

IPartyPanelSession& GamePartyPanelSession(CClientSession* session) {
    // One view serves the whole program: a later call points it at another session, and references
    // handed out earlier then see that session too.
    static CSessionPanelView view(nullptr);
    view = CSessionPanelView(session);
    return view;
}

// Four 128 pixel cells share a 256 pixel sheet: n = 6 gives sheet 1, column 0, row 1, so the
// corner (0, 128).
CPartyPanel::SCell CPartyPanel::PortraitCell(int32_t n) { return {n / 4, (n % 4 % 2) * 128, (n % 4 / 2) * 128}; }

CPartyPanel::CPartyPanel(CInterface3D* owner, IPartyPanelSession& session) : CWidget(owner), m_session(session) {
    SetRect(464, 0, 800, 160);
    // This must stay the widget's first surface, since DrawStatuses takes number 0.
    AddSurface(new CI3DSurface(owner, 464, 75, 800, 105, CI3DSurface::kColorKeyed, true));
    for (int i = 0; i < 6; ++i) m_labels[i] = LookUpText(owner, kLabelKeys[i]);
}

CPartyPanel::~CPartyPanel() = default;

void CPartyPanel::Rebuild() {
    ClearFigures();
    ClearHitRegions();
    for (CTexture* texture : m_extraTextures) RemoveTexture(texture);
    m_extraTextures.clear();
    m_portraits = 0;
    m_players.clear();
    std::vector<SPanelPlayer> all = m_session.GetPlayers();
    for (const SPanelPlayer& player : all)
        if (player.local) m_players.push_back(player);
    if (!m_players.empty()) {  // no local player: no portraits
        for (const SPanelPlayer& player : all)
            if (!player.local) m_players.push_back(player);
        // The order matters: AddPortrait opens a sheet at every fourth n and otherwise draws into
        // the last one.
        for (size_t n = 0; n < m_players.size(); ++n) AddPortrait(static_cast<int32_t>(n), m_players[n]);
    }
    // The words under the portraits go and come with them, also before the
    // next update (a box that opens now stands over this picture).
    DrawStatuses();
}

void CPartyPanel::AddPortrait(int32_t n, const SPanelPlayer& player) {
    const SCell cell = PortraitCell(n);
    if (n % 4 == 0)
        if (CTexture* texture = AddTextureById(256, 256, 32)) m_extraTextures.push_back(texture);
    CTexture* texture = m_extraTextures.empty() ? nullptr : m_extraTextures.back();
    const char* gender = player.prototype == "unhuma" ? "m" : player.prototype == "unhufe" ? "f" : "";
    char picture[96], face[32];
    // For "unhuma" and variant 0 this gives "infaunhumame1face"; the cap of 40 characters keeps a
    // long prototype name within the buffer.
    std::snprintf(picture, sizeof picture, "infa%.40s%s%dface", player.prototype.c_str(), "me", player.variant + 1);
    std::snprintf(face, sizeof face, "face%s%02d", gender, player.face);
    if (texture) DrawImageToTexture(texture, picture, 128, 128, 128, 128, cell.x, cell.y);
    const float left = static_cast<float>(PortraitLeft(n));
    CI3DFigure* figure = AddFigure(face);
    if (figure) {
        figure->SetScreenPosition(left + 28.0f, 32.0f, 7.0f);
        figure->SetScale(0.3f);
        figure->LocalOrientation() = CQuaternion::FromAxisAngle(CVector(1.0f, 0.0f, 0.0f), 1.05f * kHalfTurn);
    } else if ((figure = AddFigure(std::string()))) {
        figure->CreateRect(7.0f, 100.0f, left, 0, left + 56, 60, 0, 0, 128, 128);
    }
    if (figure) {
        figure->SetTexture(texture);
        // Offsets are fractions of the sheet: the cell at (128, 0) gives 0.5 and 0.5.
        figure->SetTextureOffsets(cell.x / 256.0f, (cell.y + 128) / 256.0f);
    }
    CHitRegion* region = AddHitRegion();
    region->SetRect(PortraitLeft(n), 0, PortraitLeft(n) + 56, 80);
    region->SetTipText(player.name, 1, 0);
    ++m_portraits;
}

void CPartyPanel::Update() {
    // Asked again on each update until the screen changes; the statuses are not redrawn meanwhile.
    if (m_session.HasAgreedExchange()) {
        m_session.RequestMode(kExchangeScreen);
        return;
    }
    // The portraits stay as built; the statuses are the players' current
    // ones: a player moves between the map zone and the game's zone without
    // the list of players changing.
    for (const SPanelPlayer& current : m_session.GetPlayers())
        for (SPanelPlayer& shown : m_players)
            if (shown.number == current.number) shown.status = current.status;
    DrawStatuses();
}

void CPartyPanel::DrawStatuses() {
    CI3DSurface* surface = GetSurfaces()[0].get();
    CI3DSurfaceDC dc{*surface};
    surface->Clear();
    const int32_t target = m_session.GetOfferTarget();
    for (size_t i = 0; i < m_players.size(); ++i) {
        const SPanelPlayer& player = m_players[i];
        const int32_t status = player.status;
        const std::string* text = status >= 0 && status <= 2 ? &m_labels[status]
                                  : status == 3 || status == 4 ? &m_labels[3]
                                                               : nullptr;
        std::string mark;
        if (target >= 0 && target == player.number) mark = m_labels[4];
        // A player's offer to us wins over ours to the same player, as there is room for one mark.
        if (m_session.HasOfferFrom(player.number)) mark = m_labels[5];
        // Surface columns match the portraits: i = 2 gives 168, and with the surface's left edge
        // at 464 that is 632, the same as PortraitLeft(2). Six columns fit, the last at 0.
        const int32_t left = 280 - 56 * static_cast<int32_t>(i);
        if (text && !text->empty())
            surface->DrawText(*text, {left, 0, left + 56, 15}, 0, 0xFFFFFF, platform::DT_CENTER, true);
        if (!mark.empty()) surface->DrawText(mark, {left, 15, left + 56, 30}, 0, 0xFFFFFF, platform::DT_CENTER, true);
    }
}

void CPartyPanel::OnLButtonDown(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    const int32_t i = HitTest(x, y);
    if (i < 0 || i >= m_portraits) return;
    SetHandled(true);
    const SPanelPlayer& player = m_players[static_cast<size_t>(i)];
    // The mode is the screen's own variable and lasts for one click: 1 kicks, another nonzero
    // value bans, then it goes back to 0 so that the next click is about an exchange again.
    if (m_kickBanMode && *m_kickBanMode != 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", player.number);
        m_session.SendTextMessage(*m_kickBanMode == 1 ? kKickCommand : kBanCommand, number);
        *m_kickBanMode = 0;
        return;
    }
    m_interface->PlaySound("buttons\\battle\\on_off.wav", false);
    if (player.local) return;
    // A second click on the player our offer goes to withdraws it.
    if (m_session.GetOfferTarget() == player.number)
        m_session.EndExchange();
    else
        m_session.StartExchange(player.number);
}

void CPartyPanel::OnMouseMove(uint32_t keys, int32_t x, int32_t y) {
    (void)keys;
    if (!m_kickBanMode || *m_kickBanMode == 0) return;
    const int32_t i = HitTest(x, y);
    if (i >= 0 && i < m_portraits) GetMouseCursor().SetShape(0);
}

IPartyPanelSession& IBriefingWorld::GetPartySession(IScreenServices& services) {
    (void)services;
    // The neutral session has no players, so a panel over it stays without portraits; it holds no
    // state and can be shared.
    static IPartyPanelSession none;
    return none;
}
