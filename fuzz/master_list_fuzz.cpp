// The master server's list of games as the server browser downloads it: the
// total size, then the compressed entries (an address and a game report each).
#include "core/buffer_coder.h"
#include "fuzz_support.h"
#include "net/client_session.h"
#include "net/net_test_support.h"
#include "net/server_session.h"

namespace {

// Builds one expanded list entry. The order of the appends is the layout: address bytes, two
// 32-bit values, two counted texts, four single bytes, then the protocol id. Moving one append
// shifts everything behind it.
FuzzBytes Entry(uint8_t last, const std::string& name, const std::string& description) {
    const CNetAddress address({10, 0, 0, last}, 8888);
    FuzzBytes out(address.GetBytes().begin(), address.GetBytes().end());
    const FuzzBytes header = net_test::Cat({net_test::I32(7), net_test::I32(9)});
    out.insert(out.end(), header.begin(), header.end());
    WriteCountedText(out, name);
    WriteCountedText(out, description);
    out.insert(out.end(), {2, 8, 0, 1});
    const FuzzBytes protocol = net_test::I32(CPeerLink::kProtocolId);
    out.insert(out.end(), protocol.begin(), protocol.end());
    return out;
}

// The leading size counts its own four bytes as well as the packed data, so 50 packed bytes are
// announced as 54.
FuzzBytes Reply(const FuzzBytes& expanded) {
    const FuzzBytes packed = fuzz::Compressed(expanded);
    return net_test::Cat({net_test::I32(static_cast<int32_t>(packed.size() + 4)), packed});
}

// Members are built in the order they are declared: the hub needs the clock and the client needs
// the hub. They go in reverse, so the client is gone before its hub.
struct Browser {
    Browser() : hub(time.clock), client(new CClientSession(nullptr, hub.HostAt({10, 0, 0, 2}))) {}
    net_test::ClockScope time;
    platform::DatagramHub hub;
    net_test::LinkHolder<CClientSession> client;
};

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    // A size of 4 covers only the size field itself, which makes this a reply with no entries
    // behind it.
    seeds.Add("empty", net_test::I32(4));
    seeds.AddWithLargeClaims("one", Reply(Entry(1, "Moor", "")), {0, 4});
    seeds.AddWithLargeClaims(
        "three", Reply(net_test::Cat({Entry(1, "Moor", "quest"), Entry(2, std::string(200, 'n'), "d"), Entry(3, "", "")})),
        {0, 4});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    Browser browser;
    browser.client->ReadMasterList(FuzzBytes(data, data + size));
    CClientSession::MasterListProgress(FuzzBytes(data, data + size));
}
