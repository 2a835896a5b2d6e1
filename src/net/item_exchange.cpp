// Item exchange between two players. Each client publishes an offer naming
// its player and the partner, with its items and money; the server pairs two
// matching offers into an exchange, passes each offer on to its partner and,
// once both sides accepted the other's current offer, marks the exchange
// agreed; each client then carries the trade out in its exchange screen.
#include "net/client_session.h"
#include "net/net_log.h"
#include "net/server_session.h"
#include "net/session_records.h"

using session_records::IsLiveRecord;
using session_records::ListsOnlyItems;
using session_records::LiveAs;
using session_records::ReleaseOfferedItems;
using session_records::ReleaseOfferItems;

// ---- server side ---------------------------------------------------------------------------------

CExchangeOfferMessage* CServerSession::FindReverseOffer(const CExchangeOfferMessage& offer) const {
    // The reverse of an offer from A to B is a live one from B to A. The offer itself is skipped
    // by address, which matters when a player names itself as partner.
    for (const auto& other : m_offers)
        if (IsLiveRecord(other.Get()) && other.Get() != &offer && other->m.ownPlayer.Get() == offer.m.partner.Get() &&
            other->m.partner.Get() == offer.m.ownPlayer.Get())
            return other.Get();
    return nullptr;
}

CExchangeMessage* CServerSession::FindExchangeOf(const CExchangeOfferMessage& offer) const {
    // The exchange keeps the offer that completed the pair in one field and the earlier one in the
    // other, so both arrangements have to be compared.
    const CExchangeOfferMessage* reverse = FindReverseOffer(offer);
    for (const auto& exchange : m_exchanges) {
        if (!IsLiveRecord(exchange.Get())) continue;
        const CNetMessage* a = exchange->m.offer.Get();
        const CNetMessage* b = exchange->m.partnerOffer.Get();
        if ((a == &offer && b == reverse) || (b == &offer && a == reverse)) return exchange.Get();
    }
    return nullptr;
}

// The party has to cover the money and all the items in a single question to the game. One item
// record that is gone, or is not an item, makes the whole offer unusable.
bool CServerSession::IsOfferUsable(const CExchangeOfferMessage& offer) {
    const CPlayerInfoMessage* player = LiveAs<CPlayerInfoMessage>(offer.m.ownPlayer);
    if (!player) return false;
    std::vector<std::vector<uint8_t>> items;
    for (const auto& held : offer.m.items) {
        const CExchangeItemMessage* item = LiveAs<CExchangeItemMessage>(held);
        if (!item) return false;
        items.push_back(item->m.bytes);
    }
    return Game().PartyCovers(*player, offer.m.money, items);
}

// The first of two matching offers only posts an event to the partner. The second one finds the
// first through FindReverseOffer and creates the exchange, so the pair gets one exchange whichever
// player began.
void CServerSession::OnOfferCreated(CExchangeOfferMessage& offer) {
    CPlayerInfoMessage* sender = FindPeerPlayer(GetCurrentPeer());
    // A player offers only its own things, and only items. A refused offer
    // is never listed, and lets go of what it names at once (it may name
    // itself).
    if (!sender || offer.m.ownPlayer.Get() != sender || !LiveAs<CPlayerInfoMessage>(offer.m.partner) ||
        !ListsOnlyItems(offer)) {
        NetLog().Write("ERROR: exchange offer refused");
        ReleaseOfferItems(offer, false);
        return;
    }
    m_offers.emplace_back().Assign(&offer);
    if (CExchangeOfferMessage* reverse = FindReverseOffer(offer)) {
        CRefPtr<CExchangeMessage> exchange;
        exchange.AssignLive(new CExchangeMessage);
        exchange->m.offer.Assign(&offer);
        exchange->m.partnerOffer.Assign(reverse);
        exchange->m.player.Assign(offer.m.ownPlayer.Get());
        exchange->m.partnerPlayer.Assign(offer.m.partner.Get());
        m_exchanges.push_back(std::move(exchange));
        // OnOfferRemoved reads this mark later to decide whether the partner is sent an event
        // about the withdrawal.
        offer.m.paired = 1;
        reverse->m.paired = 1;
    } else {
        PostEvent(10, sender->m.name, LiveAs<CPlayerInfoMessage>(offer.m.partner));
    }
}

// Passes a changed offer on by raising its version, then tests whether this change completes the
// agreement. Either side's update can be the one that does, so both offers are examined each time.
void CServerSession::OnOfferUpdated(CExchangeOfferMessage& offer) {
    bool listed = false;
    for (const auto& held : m_offers) listed = listed || held.Get() == &offer;
    if (!listed) return;
    // An update that names another player as the offerer, or lists anything
    // but items, is refused: the offer is no longer passed on.
    if (offer.m.ownPlayer.Get() != FindPeerPlayer(GetCurrentPeer()) || !ListsOnlyItems(offer)) {
        NetLog().Write("ERROR: exchange offer refused");
        // Taking the offer off the list comes first, because OnOfferRemoved still reads the
        // players it names.
        OnOfferRemoved(offer);
        ReleaseOfferItems(offer, false);
        return;
    }
    offer.RaiseVersion();
    CExchangeMessage* exchange = FindExchangeOf(offer);
    if (!exchange) return;
    CExchangeOfferMessage* a = LiveAs<CExchangeOfferMessage>(exchange->m.offer);
    CExchangeOfferMessage* b = LiveAs<CExchangeOfferMessage>(exchange->m.partnerOffer);
    if (!a || !b || !a->m.accepted || !b->m.accepted) return;
    // Each side must have accepted the number the other offer carries now. If one accepted change
    // 3 and the other offer has since moved to 4, nothing is agreed until 4 is accepted.
    if (a->m.acceptedChange != b->m.change || b->m.acceptedChange != a->m.change) return;
    // Nothing is agreed that either party does not hold.
    if (!IsOfferUsable(*a) || !IsOfferUsable(*b)) return;
    exchange->m.agreed = 1;
    // The agreed numbers are recorded so that each client can find the copies it made when it
    // accepted exactly these two states.
    exchange->m.offerChange = a->m.change;
    exchange->m.partnerChange = b->m.change;
    exchange->RaiseVersion();
}

void CServerSession::OnExchangeItemChanged(CExchangeItemMessage& item) { item.RaiseVersion(); }

void CServerSession::OnOfferRemoved(CExchangeOfferMessage& offer) {
    bool listed = false;
    for (size_t i = 0; i < m_offers.size();) {
        if (m_offers[i].Get() == &offer) {
            listed = true;
            m_offers[i].Release();
            m_offers.erase(m_offers.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // An offer refused on arrival was never listed, so its removal ends here without an event and
    // without touching an exchange.
    if (!listed) return;
    // The exchange pairs this offer with its reverse, which is still listed.
    CExchangeMessage* exchange = nullptr;
    for (const auto& held : m_exchanges)
        if (IsLiveRecord(held.Get()) && (held->m.offer.Get() == &offer || held->m.partnerOffer.Get() == &offer))
            exchange = held.Get();
    // Counterpart of the event posted when an offer finds no reverse; a paired offer posts
    // neither.
    if (!offer.m.paired) {
        const CPlayerInfoMessage* own = LiveAs<CPlayerInfoMessage>(offer.m.ownPlayer);
        PostEvent(11, own ? own->m.name : std::string(), LiveAs<CPlayerInfoMessage>(offer.m.partner));
    }
    if (!exchange) return;
    for (size_t i = 0; i < m_exchanges.size(); ++i) {
        if (m_exchanges[i].Get() != exchange) continue;
        // An agreed exchange is set aside with a lifetime instead of being released. A client ends
        // its own offer as soon as it sees the agreement, and the other client may not have seen
        // it by then.
        if (exchange->m.agreed == 1) {
            m_closedExchanges.emplace_back(kNoticeLifetime, std::move(m_exchanges[i]));
        } else {
            m_exchanges[i].ReleaseShared();
        }
        m_exchanges.erase(m_exchanges.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
}

// ---- client side ---------------------------------------------------------------------------------

void CClientSession::StartExchange(CPlayerInfoMessage* partner) {
    CPlayerInfoMessage* own = GetOwnPlayer();
    if (!own || !IsLiveRecord(partner)) return;
    // Reached only after both players were found live, so a start that fails leaves a running
    // offer as it was.
    EndExchange();
    auto* offer = new CExchangeOfferMessage;
    offer->m.money = 0;
    offer->m.accepted = 0;
    offer->m.acceptedChange = 0;
    // Numbering starts at 1 while the accepted number starts at 0, so a fresh offer matches no
    // state of the partner's offer.
    offer->m.change = 1;
    offer->m.ownPlayer.Assign(own);
    offer->m.partner.Assign(partner);
    m_ownOffer.AssignLive(offer);
}

void CClientSession::BuildOffer() {
    CExchangeOfferMessage* offer = m_ownOffer.Get();
    if (!IsLiveRecord(offer)) return;
    // The offer is made anew from the own view: whatever else it listed is
    // let go.
    std::vector<CRefPtr<CNetMessage>> previous;
    previous.swap(offer->m.items);
    for (size_t i = 0; i < m_ownView->GetItemCount(); ++i) {
        std::vector<uint8_t> bytes = m_ownView->WriteItem(i);
        if (bytes.size() > CExchangeItemMessage::kMaxBytes) continue;
        // An unchanged item keeps its record (the partner has it already).
        auto same = std::find_if(previous.begin(), previous.end(), [&](const CRefPtr<CNetMessage>& held) {
            const CExchangeItemMessage* item = LiveAs<CExchangeItemMessage>(held);
            return item && item->m.bytes == bytes;
        });
        // The matched record is taken out of the old list, so it serves one item only: two items
        // with equal bytes need two records, and the second gets a new one if the old list held
        // just one.
        if (same != previous.end()) {
            offer->m.items.push_back(std::move(*same));
            previous.erase(same);
            continue;
        }
        auto* item = new CExchangeItemMessage;
        item->m.bytes = std::move(bytes);
        offer->m.items.emplace_back().AssignLive(item);
    }
    // What remains in the old list is no longer in the view. The new list goes along as well, for
    // the records that are still in use.
    ReleaseOfferedItems(std::move(previous), true, offer->m.items);
    offer->m.money = m_ownView->GetMoney();
    // The number rises on every build, even with equal contents. A partner that accepted change 4
    // no longer matches once this is 5, and this player's own acceptance is cleared with it.
    ++offer->m.change;
    offer->m.accepted = 0;
    offer->RaiseVersion();
}

// Offers from several players may be held at once; the one returned has the two players of the own
// offer in swapped roles. Null without a live own offer, so no partner offer counts before
// StartExchange.
CExchangeOfferMessage* CClientSession::FindPartnerOffer() const {
    const CExchangeOfferMessage* own = m_ownOffer.Get();
    if (!IsLiveRecord(own)) return nullptr;
    for (const auto& offer : m_partnerOffers)
        if (IsLiveRecord(offer.Get()) && offer->m.ownPlayer.Get() == own->m.partner.Get() &&
            offer->m.partner.Get() == own->m.ownPlayer.Get())
            return offer.Get();
    return nullptr;
}

// Accepting ties the own offer to the partner's current change number and keeps copies of both
// views and the party. The trade is carried out from those copies, because the live views may have
// changed by the time the server's agreement arrives.
void CClientSession::AcceptExchange(const CExchangeView& party) {
    CExchangeOfferMessage* own = m_ownOffer.Get();
    const CExchangeOfferMessage* partner = FindPartnerOffer();
    if (!IsLiveRecord(own) || !partner) return;
    own->m.accepted = 1;
    own->m.acceptedChange = partner->m.change;
    own->RaiseVersion();
    // Accepting again under the same two numbers keeps the copies made the first time, so each
    // pair of numbers has one entry.
    for (const Acceptance& a : m_acceptances)
        if (a.acceptedChange == partner->m.change && a.ownChange == own->m.change) return;
    Acceptance a;
    a.acceptedChange = partner->m.change;
    a.ownChange = own->m.change;
    a.own = m_ownView->Copy();
    a.partner = m_partnerView->Copy();
    a.party = party.Copy();
    m_acceptances.push_back(std::move(a));
}

// Only the flag changes; the change number stays, because the contents are the same. The stored
// copies stay too, so an agreement the server reached before it saw the withdrawal can still be
// carried out.
void CClientSession::WithdrawAcceptance() {
    CExchangeOfferMessage* own = m_ownOffer.Get();
    if (!IsLiveRecord(own) || !own->m.accepted) return;
    own->m.accepted = 0;
    own->RaiseVersion();
}

void CClientSession::EndExchange() {
    if (m_ownOffer) ReleaseOfferItems(*m_ownOffer, true);
    m_ownOffer.ReleaseShared();
}

void CClientSession::OnPartnerOfferChanged(CExchangeOfferMessage& offer, bool created) {
    // An offer from the host that lists anything but items is not kept.
    if (!ListsOnlyItems(offer)) {
        NetLog().Write("ERROR: exchange offer refused");
        session_records::RemovePlain(m_partnerOffers, &offer);
        ReleaseOfferItems(offer, false);
        return;
    }
    if (created) m_partnerOffers.emplace_back().Assign(&offer);
    // Offers from other players are kept for the interface but leave the running exchange alone.
    // Only a change in the current partner's offer withdraws the acceptance and rebuilds the view.
    if (FindPartnerOffer() != &offer) return;
    WithdrawAcceptance();
    RebuildPartnerView();
}

void CClientSession::RebuildPartnerView() {
    const CExchangeOfferMessage* offer = FindPartnerOffer();
    if (!offer) return;
    // All items are checked before anything is cleared, so the view keeps its last complete state
    // while an item is missing or still empty. The unchecked cast further down relies on this
    // pass.
    for (const auto& held : offer->m.items) {
        const CExchangeItemMessage* item = LiveAs<CExchangeItemMessage>(held);
        if (!item || item->m.bytes.empty()) return;
    }
    m_partnerView->Clear();
    m_partnerView->SetMoney(offer->m.money);
    for (const auto& held : offer->m.items)
        m_partnerView->AddItem(static_cast<const CExchangeItemMessage*>(held.Get())->m.bytes);
    // Copies made for older partner offers are dropped: with the offer at change 5, an acceptance
    // of 4 goes and one of 5 stays.
    std::erase_if(m_acceptances, [&](const Acceptance& a) { return a.acceptedChange < offer->m.change; });
}

void CClientSession::ClearExchange() {
    m_exchange.Release();
    EndExchange();
    m_acceptances.clear();
}

void CClientSession::OnExchangeCreated(CExchangeMessage& exchange) {
    m_exchange.Assign(&exchange);
    // Pairing starts both sides from empty views, so copies accepted earlier no longer apply.
    m_acceptances.clear();
    m_ownView->Clear();
    m_partnerView->Clear();
}

void CClientSession::OnExchangeUpdated(CExchangeMessage& exchange) {
    if (m_exchange.Get() != &exchange || exchange.m.agreed == 0) return;
    // The exchange stores its numbers by offer, the acceptances by own and partner side. Here a
    // becomes the own number and b the partner's: with offerChange 3 and partnerChange 7, the
    // client whose offer is the first looks for 3 and 7, the other for 7 and 3.
    int32_t a = exchange.m.partnerChange, b = exchange.m.offerChange;
    if (exchange.m.offer.Get() == m_ownOffer.Get()) {
        a = exchange.m.offerChange;
        b = exchange.m.partnerChange;
    }
    for (const Acceptance& acceptance : m_acceptances)
        if (acceptance.ownChange == a && acceptance.acceptedChange == b) {
            Game().OnExchangeComplete(*acceptance.partner, *acceptance.own, *acceptance.party);
            break;
        }
    // Comes after the callback, whose arguments live in the acceptance list that this empties. It
    // runs even when no acceptance matched, so an agreed exchange is handled once.
    ClearExchange();
}

void CClientSession::OnExchangeRemoved(CExchangeMessage& exchange) {
    // An exchange already cleared after its agreement no longer matches, so its later removal does
    // not disturb an offer started since.
    if (m_exchange.Get() != &exchange) return;
    ClearExchange();
}
