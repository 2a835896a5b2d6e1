/*
 * Carries packets between a game client and server: senders queue bytes in m_out, Flush squeezes
 * them into one message, and Receive unsqueezes a message and passes each packet to the handler
 * its id byte selects. Create has to run before either end receives, because it resets the link
 * and fills the handler table. The client's Segment drives the login from m_state, and the
 * server's login handler answers with a reply or a refusal. Coder state carries over between
 * messages, so both ends must start fresh together and process messages in the same order.
 */
#include "net/player_link.h"

#include <cstdio>
#include <cstring>

#include "core/errors.h"
#include "net/net_log.h"
#include "net/object_array.h"

using namespace link_packets;

// ---------------------------------------------------------------- login record

void LoginRecord::Write(CStream& out) const {
    // The write order is the wire layout, 4 + 64 + 64 + 4 = 136 bytes, and Read must mirror it.
    // Both text fields go out at full width, whatever the length of their text.
    out.WriteInt32(version);
    out.Write(name, kFieldSize);
    out.Write(password, kFieldSize);
    out.WriteInt32(campaignKey);
}

void LoginRecord::Read(CStream& in) {
    version = in.ReadInt32();
    in.Read(name, kFieldSize);
    in.Read(password, kFieldSize);
    campaignKey = in.ReadInt32();
}

namespace {

// Zeroing first pads the field, and copying at most 63 bytes keeps a terminator in the last one. A
// 70-character text is cut to 63; an empty one leaves 64 zeros.
void CopyField(char (&field)[LoginRecord::kFieldSize], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

} // namespace

namespace {

// One integer conversion with its flags and width, done by hand so that no
// text from data ever reaches the C formatter.
std::string FormatInt(int value, char type, bool leftAlign, bool zeroPad, bool plus, bool space, int width) {
    std::string digits;
    bool negative = false;
    if (type == 'd' || type == 'i') {
        // Widened before negation because -2147483648 has no positive counterpart in an int; in 64
        // bits its magnitude 2147483648 is exact.
        long long v = value;
        negative = v < 0;
        unsigned long long mag = negative ? static_cast<unsigned long long>(-v) : static_cast<unsigned long long>(v);
        digits = std::to_string(mag);
    } else {
        unsigned int u = static_cast<unsigned int>(value);
        if (type == 'u') {
            digits = std::to_string(u);
        } else {
            const char* hex = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
            // The body runs at least once so that 0 yields "0" and not an empty string. Digits
            // come out lowest first, hence the insertion at the front: 255 gives "f", then "ff".
            do {
                digits.insert(digits.begin(), hex[u & 0xF]);
                u >>= 4;
            } while (u);
        }
    }
    // Only the signed conversions get a sign, and plus wins over space when both flags are set.
    std::string sign = negative ? "-" : (type == 'd' || type == 'i') ? (plus ? "+" : space ? " " : "") : "";
    std::string body = sign + digits;
    if (static_cast<int>(body.size()) >= width) return body;
    size_t pad = static_cast<size_t>(width) - body.size();
    // Left alignment is tested first, so it overrides zero padding. Zeros go between sign and
    // digits: -7 with width 5 becomes "-0007", while space padding gives "   -7".
    if (leftAlign) return body + std::string(pad, ' ');
    if (zeroPad) return sign + std::string(pad, '0') + digits;
    return std::string(pad, ' ') + body;
}

} // namespace

// Arguments are taken in order, a and then b. With 1 and 0, "%d.%02d" becomes "1.00"; a third
// integer conversion finds no argument left and stays as text.
std::string FormatWithTwoInts(const std::string& format, int a, int b) {
    std::string out;
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool left = false, zero = false, plus = false, space = false;
        // strchr also matches the terminating zero of its search string, so the extra test on
        // format[j] stops a zero byte in the text from counting as a flag. '#' is accepted but has
        // no effect.
        for (; j < format.size() && std::strchr("-+ #0", format[j]) && format[j]; ++j) {
            left |= format[j] == '-';
            zero |= format[j] == '0';
            plus |= format[j] == '+';
            space |= format[j] == ' ';
        }
        int width = 0;
        // Clamping at each digit keeps a long digit run from overflowing the int and limits the
        // padding: "%999d" is padded to 64 characters.
        for (; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j) width = std::min(width * 10 + (format[j] - '0'), 64);
        if (j < format.size() && std::strchr("diuxX", format[j]) && format[j] && used < 2) {
            out += FormatInt(used == 0 ? a : b, format[j], left, zero, plus, space, width);
            ++used;
            i = j;
        } else {
            // Only the percent sign is copied and i stays put, so the flags, width and letter
            // after it pass through the loop as ordinary characters.
            out += c;  // not a conversion we fill: keep the text as it is
        }
    }
    return out;
}

// ---------------------------------------------------------------- common

void CPlayerLink::ResetLink() {
    // Zero is the starting state of both ends, kNew on the client and kNotLoggedIn on the server.
    m_state = 0;
    m_outCoder.Reset();
    m_inCoder.Reset();
    m_lastError.clear();
}

// Always returns 0 so that a receive loop can report and fail in one statement. An id of ff for
// previous normally means that no packet came before the current one in this message.
int CPlayerLink::Fail(const char* what, const char* end, int previous, int current) {
    char ids[64];
    std::snprintf(ids, sizeof ids, " prevID=%x curID=%x", previous & 0xFF, current & 0xFF);
    m_lastError = std::string(what) + ids + end;
    NetLog().Write(m_lastError);
    TraceWarning("%s", m_lastError.c_str());
    return 0;
}

// ---------------------------------------------------------------- client end

int CPlayerClient::Create() {
    Destroy();
    // The table is emptied before the installers run, so no handler from an earlier setup
    // survives.
    ClearTable();
    InstallHandlers();
    InstallWorldHandlers();
    return 1;
}

void CPlayerClient::Destroy() {
    ResetLink();
    StopRecording();
    m_in.Clear();
    m_out.Clear();
}

void CPlayerClient::InstallHandlers() {
    SetHandler(kLogin, [](CPlayerLink& link) {
        int32_t key = link.Incoming().ReadInt32();
        // A short payload leaves the stream bad, which lets Dispatch report a read error instead
        // of a parsing error.
        if (!link.Incoming().IsGood()) return 0;
        // The state changes before the owner is called, so the owner already sees a logged-in
        // link.
        link.SetState(kLoggedIn);
        if (link.GetOwner()) link.GetOwner()->OnLoggedIn(key);
        return 1;
    });
}

int CPlayerClient::Flush() {
    CMessageChannel* channel = m_owner ? m_owner->GetChannel() : nullptr;
    // Without a channel the queued packets are kept and the call counts as success; with a
    // disconnected channel they are dropped and the call fails.
    if (!channel) return 1;
    if (!channel->IsConnected()) {
        m_out.Clear();
        return 0;
    }
    CPacketStream squeezed;
    // Squeezing advances m_outCoder, so the result depends on every message squeezed since the
    // last reset.
    CPacketStream::Squeeze(m_out, m_outCoder, squeezed);
    if (m_owner->IsSizeLogging()) {
        NetLog().Write("client to server, size = " + std::to_string(m_out.GetSize()) +
                       " squeezed size = " + std::to_string(squeezed.GetSize()));
    }
    bool sent = channel->Send(squeezed);
    m_out.Clear();
    return sent ? 1 : 0;
}

int CPlayerClient::Segment() {
    switch (m_state) {
    case kNew: {
        CMessageChannel* channel = m_owner ? m_owner->GetChannel() : nullptr;
        if (!channel || !channel->IsConnected()) return 1;
        // The party has to precede the login record in the stream: once the login is handled, the
        // server has already taken the party for it.
        if (m_sendPartyWithLogin) {
            m_out.WriteUInt8(kPartyUpload);
            m_owner->WritePartyStream(m_out);
        }
        LoginRecord record;
        CopyField(record.name, m_credentials.loginName);
        CopyField(record.password, m_credentials.password);
        record.campaignKey = m_owner->GetCampaignKey();
        m_out.WriteUInt8(kLogin);
        record.Write(m_out);
        // Set before the flush so that the login record is written once, even if sending fails.
        m_state = kLoginSent;
        return Flush();
    }
    case kLoginSent:
        // Nothing is flushed while the reply is pending; packets queued meanwhile wait in m_out
        // until the state changes.
        return 1;
    case kLoggedIn: {
        float x = 0, y = 0;
        if (m_owner) m_owner->GetViewPoint(x, y);
        // The view point is appended behind any commands queued since the last tick, and all of
        // them leave as one message.
        m_out.WriteUInt8(kViewPoint);
        m_out.WriteFloat(x);
        m_out.WriteFloat(y);
        return Flush();
    }
    default:
        return Flush();
    }
}

int CPlayerClient::Receive() {
    CMessageChannel* channel = m_owner ? m_owner->GetChannel() : nullptr;
    if (!channel) return 0;
    // An idle channel is not an error. At most one message is handled per call, unlike the server
    // end, which drains its queue.
    if (!channel->HasMessage()) return 1;
    CPacketStream message;
    if (!channel->Receive(message)) return 0;
    if (!CPacketStream::Unsqueeze(message, m_inCoder, m_in)) {
        m_lastError = "Malformed message";
        NetLog().Write(m_lastError);
        return 0;
    }
    // Recording comes before dispatch because handlers may extend m_in through AppendIncoming;
    // recorded afterwards, the appended packets would end up in the file as if they had been
    // received.
    RecordIncoming();
    return Dispatch() ? 1 : 0;
}

// Restoring the read position lets the running handler continue where it was. Dispatch checks the
// remaining bytes anew for each packet, so it reaches the appended ones too.
void CPlayerClient::AppendIncoming(const CMemoryStream& packets) {
    if (packets.GetSize() <= 0) return;
    const int32_t at = m_in.GetPosition();
    m_in.Seek(m_in.GetSize());
    m_in.Write(packets.GetData(), packets.GetSize());
    m_in.Seek(at);
}

bool CPlayerClient::StartRecording(const std::filesystem::path& file) {
    // The resync request is only queued here and leaves with the next flush. It is queued even if
    // the file then fails to open.
    m_out.WriteUInt8(kResync);
    m_recordCoder.Reset();
    m_skipFirstRecorded = true;
    m_recording = m_recordFile.OpenForWriting(file);
    return m_recording;
}

void CPlayerClient::StopRecording() {
    m_recordFile.Close();
    m_recording = false;
}

void CPlayerClient::RecordIncoming() {
    if (!m_recording) return;
    if (m_skipFirstRecorded) {
        m_skipFirstRecorded = false;
        return;
    }
    CPacketStream squeezed;
    CPacketStream::Squeeze(m_in, m_recordCoder, squeezed);
    m_recordFile.WriteBlock(squeezed);
}

// Succeeds only when the bytes run out exactly at a packet boundary. Packets carry no length, so
// an unknown id or a failed handler ends the whole message: the start of the next packet can't be
// found.
int CPlayerClient::Dispatch() {
    m_in.Seek(0);
    m_in.SetGood(true);
    int previous = 0xFF, current = 0xFF;
    while (m_in.IsGood()) {
        previous = current;
        if (m_in.GetRemaining() <= 0) return 1;
        current = m_in.ReadUInt8();
        const Handler& handler = m_handlers[static_cast<size_t>(current)];
        if (!handler) return Fail("Packet has no handler", "\n", previous, current);
        if (!handler(*this)) {
            // A handler that failed because the data ran out is reported as a read error below;
            // one that rejected complete data is a parsing error.
            if (!m_in.IsGood()) break;
            return Fail("Error during parsing update", "\n", previous, current);
        }
    }
    return Fail("Pkt read error", "\n", previous, current);
}

// ---------------------------------------------------------------- server end

CMemoryStream& CPlayerServer::Incoming() {
    // One buffer serves all server links, so a message must be dispatched to its end before
    // another link receives into it.
    static CPacketStream shared;
    return shared;
}

int CPlayerServer::Create() {
    Destroy();
    ClearTable();
    InstallHandlers();
    InstallCommandHandlers();
    return 1;
}

void CPlayerServer::Destroy() {
    ResetLink();
    m_out.Clear();
    ClearKnown();
    m_view = CVector();
    m_viewOverride = -1;
    m_possessed = -1;
    m_deployed = 0;
    m_resendSuppressed = 0;
    DrawResendCountdown();
}

void CPlayerServer::InstallHandlers() {
    SetHandler(kLogin, [](CPlayerLink& link) {
        LoginRecord record;
        record.Read(link.Incoming());
        if (!link.Incoming().IsGood()) return 0;
        // A second login on the same link fails, whatever state the first one led to.
        if (link.GetState() != kNotLoggedIn) return 0;
        IPlayerLinkOwner* owner = link.GetOwner();
        CMemoryStream& out = link.Outgoing();
        if (record.version == LoginRecord::kProtocolVersion) {
            if (!IsPrintableName(record.name, 63, 1) || !IsPrintableName(record.password, 63, 1)) return 0;
            record.name[63] = 0;
            record.password[63] = 0;
            // The party is settled before anything is written, so a refused login leaves no
            // partial reply in the outgoing stream.
            if (owner && !owner->TakePartyForLogin(record.campaignKey)) return 0;
            out.WriteUInt8(kLogin);
            out.WriteInt32(owner ? owner->GetPlayerKey() : 0);
            if (owner) owner->WritePartyPacket(out);
            link.SetState(kInZone);
            return 1;
        }
        std::string text = owner ? owner->GetWrongVersionText() : std::string();
        if (text.size() > 255) text.resize(255);
        out.WriteUInt8(kRefused);
        out.WriteSz(FormatWithTwoInts(text, 1, 0));
        NetLog().Write("Login refused: client version " + std::to_string(record.version));
        link.SetState(kClosed);
        // A wrong version counts as a handled packet, so no protocol error is logged. Receive then
        // sees kClosed and returns 0, with the refusal still queued for a flush.
        return 1;
    });
}

void CPlayerServer::SendUnitNotice(int32_t unitKey, int32_t code) {
    m_out.WriteUInt8(kUnitNotice);
    m_out.WriteInt32(unitKey);
    m_out.WriteInt32(code);
}

void CPlayerServer::SendUnitAction(int32_t kind, int32_t failed, float goalX, float goalY, int32_t unitKey, float time,
                                   const CMemoryStream* order) {
    m_out.WriteUInt8(kUnitAction);
    m_out.WriteInt32(kind);
    m_out.WriteInt32(failed);
    m_out.WriteFloat(goalX);
    m_out.WriteFloat(goalY);
    m_out.WriteInt32(unitKey);
    m_out.WriteFloat(time);
    // The order is copied without a length in front, so the reader must know from kind that it
    // follows and consume exactly its bytes, or the next packet id is misread.
    if (kind != 3 && order && order->GetSize() > 0) m_out.Write(order->GetData(), order->GetSize());
}

void CPlayerServer::SendUnitDied(int32_t unitKey) {
    m_out.WriteUInt8(kUnitDied);
    m_out.WriteInt32(unitKey);
}

void CPlayerServer::Disconnect() {
    // The party is withdrawn while the state is still kInZone, and before kDisconnect is queued.
    if (m_state == kInZone && m_deployed && m_world) m_world->WithdrawParty(*this);
    if (m_state != kClosed) {
        m_state = kClosed;
        m_out.WriteUInt8(kDisconnect);
    }
    // Flushes even when the link was already closed, so a queued refusal can still go out without
    // a kDisconnect after it.
    Flush();
}

int CPlayerServer::Flush() {
    CMessageChannel* channel = m_owner ? m_owner->GetChannel() : nullptr;
    // Unlike the client end, a missing channel is a failure here; the queued packets stay in
    // m_out.
    if (!channel) return 0;
    CPacketStream squeezed;
    CPacketStream::Squeeze(m_out, m_outCoder, squeezed);
    if (m_owner->IsSizeLogging()) {
        NetLog().Write("server to client, size = " + std::to_string(m_out.GetSize()) + " squeezed to " +
                       std::to_string(squeezed.GetSize()));
    }
    bool sent = channel->Send(squeezed);
    m_out.Clear();
    return sent ? 1 : 0;
}

int CPlayerServer::Receive() {
    CMessageChannel* channel = m_owner ? m_owner->GetChannel() : nullptr;
    if (m_state == kClosed || !channel) return 0;
    if (!channel->HasMessage()) return 1;
    CMemoryStream& in = Incoming();
    for (;;) {
        CPacketStream message;
        if (!channel->Receive(message)) return 0;
        if (!CPacketStream::Unsqueeze(message, m_inCoder, in)) {
            m_lastError = "Serv malformed message";
            NetLog().Write(m_lastError);
            return 0;
        }
        in.Seek(0);
        in.SetGood(true);
        int previous = 0xFF, current = 0xFF;
        for (;;) {
            if (!in.IsGood()) return Fail("Serv pkt read error", "", previous, current);
            previous = current;
            if (in.GetRemaining() <= 0) break;
            current = in.ReadUInt8();
            // Before login, any other id is ignored without an error. The rest of that message is
            // dropped with it, and the outer loop moves on to the next message.
            if (m_state == kNotLoggedIn && current != kLogin && current != kPartyUpload) break;
            const Handler& handler = m_handlers[static_cast<size_t>(current)];
            if (!handler) return Fail("Serv packet has no handler", "", previous, current);
            if (!handler(*this)) {
                if (!in.IsGood()) return Fail("Serv pkt read error", "", previous, current);
                return Fail("Serv error during parsing command", "", previous, current);
            }
            // Checked after each packet, so nothing behind a packet that closed the link is
            // handled.
            if (m_state == kClosed) return 0;
        }
        if (!channel->HasMessage()) return 1;
    }
}
