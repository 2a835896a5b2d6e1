// Game report datagrams as the master server hears them from hosted games:
// each input is one datagram, taken from two addresses; what is listed must
// make a list reply that the client session reads back.
#include "fuzz_support.h"
#include "net/client_session.h"
#include "net/master_server.h"
#include "net/net_test_support.h"
#include "platform/datagram_hub.h"

namespace {

FuzzBytes Report(const std::string& name, const std::string& description) {
    SGameReport report;
    report.masterKey = 7;
    report.ticket = 9;
    report.name = name;
    report.description = description;
    report.players = 2;
    report.limit = 6;
    report.mapIndex = 1;
    report.protocolId = CPeerLink::kProtocolId;
    FuzzBytes out;
    report.Write(out);
    return out;
}

// A player's session on the in-process hub, reading the list.
struct Browser {
    Browser() : hub(time.clock), client(new CClientSession(nullptr, hub.HostAt({10, 0, 0, 2}))) {}
    net_test::ClockScope time;
    platform::DatagramHub hub;
    net_test::LinkHolder<CClientSession> client;
};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("report", Report("Saltcairn", "the heath"));
    seeds.Add("empty-texts", Report("", ""));
    // The long form of the counted text sits right after the key and ticket.
    seeds.AddWithLargeClaims("long-name", Report(std::string(200, 'n'), "d"), {8});
    seeds.Add("control-characters", Report("a\nb\tc", "\x01\x1f"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CMasterList list;
    std::vector<uint8_t> answer;
    if (!list.TakeReport(CNetAddress({10, 0, 0, 5}, 8888), data, size, 0.0, answer)) return;
    list.TakeReport(CNetAddress({10, 0, 0, 6}, 9999), data, size, 1.0, answer);
    Browser browser;
    browser.client->ReadMasterList(list.MakeReply());
    list.Expire(1.0 + CMasterList::kLifetime + 1.0);
}
