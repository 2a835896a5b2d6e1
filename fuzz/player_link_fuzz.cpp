// Messages arriving at both ends of the player link: packets squeezed by the
// other end (the first byte says whether the login ran first), and raw
// datagrams straight off the channel.
#include <cstring>

#include "fuzz_support.h"
#include "net/player_link.h"
#include "support/link_pair.h"

using testing_support::LinkPair;

void DmFuzzSeeds(FuzzSeeds& seeds) {
    LoginRecord login;
    login.version = LoginRecord::kProtocolVersion;
    std::memcpy(login.name, "Aldric", 6);
    std::memcpy(login.password, "lantern", 7);
    CMemoryStream packets;
    packets.WriteUInt8(0x00);
    login.Write(packets);
    seeds.Add("login", fuzz::Selected(0, fuzz::BytesOf(packets)));
    CMemoryStream view;
    view.WriteUInt8(link_packets::kViewPoint);
    for (int i = 0; i < 3; ++i) view.WriteFloat(1.5f * i);
    seeds.Add("viewpoint", fuzz::Selected(1, fuzz::BytesOf(view)));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    LinkPair p;
    if (data[0] & 1) {
        p.client.Segment();
        p.server.Receive();
        p.server.Flush();
        p.client.Receive();
    }
    const int32_t n = static_cast<int32_t>(std::min<size_t>(size - 1, 1 << 20));
    p.client.Outgoing().Write(data + 1, n);
    p.client.Flush();
    p.server.Receive();
    p.server.Outgoing().Write(data + 1, n);
    p.server.Flush();
    p.client.Receive();
    CPacketStream raw;
    raw.Write(data + 1, n);
    p.serverOwner.channel->Send(raw);
    p.client.Receive();
    p.clientOwner.channel->Send(raw);
    p.server.Receive();
}
