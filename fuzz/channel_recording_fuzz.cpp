// Recorded link sessions replayed through the file channel.
#include "fuzz_support.h"
#include "net/message_channel.h"
#include "net/packet_stream.h"

// Writes three small messages as blocks of one recording, then replays arbitrary bytes as such a
// recording from a scratch file.
void DmFuzzSeeds(FuzzSeeds& seeds) {
    CMemoryStream recording;
    for (int i = 0; i < 3; ++i) {
        CMemoryStream message;
        message.WriteUInt8(static_cast<uint8_t>(0x10 + i));
        message.WriteSz("recorded message");
        recording.WriteBlock(message);
    }
    seeds.AddWithLargeClaims("recording", fuzz::BytesOf(recording), {0});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    const std::filesystem::path file = fuzz::ScratchFile(data, size, "session.rec");
    CRefPtr<CFileChannel> channel;
    channel.Attach(new CFileChannel);
    if (!channel->Open(file)) return;
    CMemoryStream message;
    // Stops when no message is waiting, a receive fails, or 1000 messages have been taken, which
    // bounds the time one input can use.
    for (int i = 0; i < 1000 && channel->HasMessage() && channel->Receive(message); ++i) {
    }
    channel->Close();
}
