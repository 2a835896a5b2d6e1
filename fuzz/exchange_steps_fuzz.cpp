// The item exchange of a multiplayer session as a sequence of steps: a host
// and three clients on the in-process hub, each input byte one client's
// action. Some actions are what a modified client would do to its own offer
// (list records that are no items in it, name another partner or offerer);
// the host, the partners and the client itself must take every sequence
// without touching freed memory, and every session ends cleanly.
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "net/session_test_support.h"

namespace {

constexpr int kClients = 3;
// Inputs are cut to this many steps: the exchange states repeat long before.
constexpr size_t kMaxSteps = 96;

enum Action : uint8_t {
    kStartWithNext,
    kStartWithPrevious,
    kOfferItem,
    kOfferMoney,
    kRebuild,
    kAccept,
    kWithdraw,
    kEnd,
    kWait,
    // What a modified client does to the offer it publishes.
    kListOwnOffer,
    kRenamePartner,
    kListPlayer,
    kListPartnerOffer,
    kListItemTwice,
    kRenameOfferer,
    kActionCount
};

// One step's byte: the acting client and the action.
constexpr uint8_t Step(int client, Action action) { return static_cast<uint8_t>(action * kClients + client); }

std::string NameOf(int client) { return "P" + std::to_string(client); }

CPlayerInfoMessage* Named(const CClientSession& client, const std::string& name) {
    for (const auto& player : client.GetPlayers())
        if (player->m.name == name) return player.Get();
    return nullptr;
}

void Apply(net_test::SessionNet& net, int index, Action action, uint8_t byte) {
    CClientSession& client = *net.clients[static_cast<size_t>(index)];
    CExchangeOfferMessage* offer = client.GetOwnOffer();
    const std::string next = NameOf((index + 1) % kClients);
    const std::string previous = NameOf((index + kClients - 1) % kClients);
    switch (action) {
        case kStartWithNext: client.StartExchange(Named(client, next)); return;
        case kStartWithPrevious: client.StartExchange(Named(client, previous)); return;
        case kOfferItem:
            client.GetOwnView().AddItem({byte, static_cast<uint8_t>(index)});
            client.BuildOffer();
            return;
        case kOfferMoney:
            client.GetOwnView().SetMoney(byte % 7);
            client.BuildOffer();
            return;
        case kRebuild: client.BuildOffer(); return;
        case kAccept: {
            CExchangeView party;
            client.AcceptExchange(party);
            return;
        }
        case kWithdraw: client.WithdrawAcceptance(); return;
        case kEnd: client.EndExchange(); return;
        case kWait: net.RunUntil([] { return false; }, 20); return;
        default: break;
    }
    if (!offer) return;
    switch (action) {
        case kListOwnOffer: offer->m.items.emplace_back().Assign(offer); break;
        case kRenamePartner: offer->m.partner.Assign(Named(client, next)); break;
        case kListPlayer: offer->m.items.emplace_back().Assign(Named(client, previous)); break;
        case kListPartnerOffer:
            if (!client.GetPartnerOffers().empty()) offer->m.items.emplace_back().Assign(client.GetPartnerOffers().front().Get());
            break;
        case kListItemTwice:
            if (!offer->m.items.empty()) offer->m.items.push_back(offer->m.items.front());
            break;
        case kRenameOfferer: offer->m.ownPlayer.Assign(Named(client, next)); break;
        default: return;
    }
    offer->RaiseVersion();
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // The reported sequence: a modified client starts an offer, lists the
    // offer itself, names a partner and lists a player record.
    seeds.Add("own-offer-listed", FuzzBytes{Step(0, kStartWithPrevious), Step(0, kListOwnOffer), Step(0, kRenamePartner),
                                            Step(0, kListPlayer), Step(1, kWait), Step(2, kWait), Step(0, kWait)});
    // A whole exchange between two clients, agreed.
    seeds.Add("agreed", FuzzBytes{Step(0, kStartWithNext), Step(1, kStartWithPrevious), Step(0, kWait),
                                  Step(0, kOfferItem), Step(1, kOfferMoney), Step(0, kWait), Step(0, kAccept),
                                  Step(1, kAccept), Step(2, kWait), Step(2, kWait)});
    // Each modified-client action inside an open exchange, ended by the
    // client and by the session.
    for (uint8_t a = kListOwnOffer; a < kActionCount; ++a) {
        const auto action = static_cast<Action>(a);
        const FuzzBytes open{Step(1, kStartWithNext), Step(2, kStartWithPrevious), Step(1, kWait),
                             Step(1, kOfferItem),     Step(1, kWait),              Step(1, action),
                             Step(2, kAccept),        Step(1, kWait)};
        seeds.Add("modified-" + std::to_string(a), open);
        FuzzBytes ended = open;
        ended.insert(ended.end(), {Step(1, kRebuild), Step(1, kWait), Step(1, kEnd), Step(2, kEnd)});
        seeds.Add("modified-" + std::to_string(a) + "-ended", ended);
    }
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    auto net = std::make_unique<net_test::SessionNet>();
    for (int i = 0; i < kClients; ++i) net->AddClient(NameOf(i), 2 + i);
    if (!net->Settle()) return;
    if (!net->RunUntil([&] {
            for (const auto& client : net->clients)
                if (!client->GetOwnPlayer() || client->GetPlayers().size() != kClients) return false;
            return true;
        }))
        return;
    const size_t steps = std::min(size, kMaxSteps);
    for (size_t i = 0; i < steps; ++i) {
        const uint8_t byte = data[i];
        Apply(*net, byte % kClients, static_cast<Action>((byte / kClients) % kActionCount), byte);
        net->RunUntil([] { return false; }, 2);
    }
    net->RunUntil([] { return false; }, 50);
}
