/*
 * Turns the session's records into bytes and back. Each Write and its Read name the same fields in
 * the same order; nothing in the bytes labels a field, so the two must be changed together and on
 * both ends. Links between records go through WriteReference and ReadReference, which rely on the
 * current peer to translate them. CreateSessionRecord supplies the empty record for a kind, and
 * MakeBlocks cuts a file into the block records that carry it.
 */
#include "net/session_payloads.h"

#include "net/peer_state.h"

#include <algorithm>
#include <cstring>

// ---- references -------------------------------------------------------------

void WriteReference(CStreamWriteCursor& cursor, const CNetMessage* record) {
    if (CPeerState* peer = GetCurrentPeer()) {
        peer->WriteReference(cursor, record);
        return;
    }
    // Without a current peer an empty reference of the same shape is written, so that the fields
    // after it stay in place.
    cursor.WriteBit(0);
    cursor.WriteByte(0);
    cursor.WriteUInt16(0);
}

// True does not mean a record was found: a link may come out null, and users of the record must
// expect that. On failure the old link is kept.
bool ReadReference(CByteCursor& cursor, CRefPtr<CNetMessage>& record) {
    CNetMessage* found = nullptr;
    if (CPeerState* peer = GetCurrentPeer()) {
        if (!peer->ReadReference(cursor, found)) return false;
    } else {
        // Skips the bytes of a reference nobody can resolve.
        cursor.ReadBit();
        cursor.ReadByte();
        cursor.ReadUInt16();
    }
    if (cursor.IsShort()) return false;
    // A record already destructed counts as absent, so no new link to it is made.
    if (found && found->IsDestructed()) found = nullptr;
    record.Assign(found);
    return true;
}

// ---- records ------------------------------------------------------------------

void CPlayerInfoMessage::Write(CStreamWriteCursor& c) const {
    c.WriteText(m.name);
    c.WriteText(m.secondText);
    c.WriteInt32(m.stage);
    c.WriteByte(m.host);
    c.WriteInt32(m.unitKey);
    c.WriteInt32(m.playerId);
}
// The fields are filled first and the cursor is asked once at the end whether the bytes sufficed.
// After false the record may be partly overwritten and must not be used; the other Read methods
// behave the same way.
bool CPlayerInfoMessage::Read(CByteCursor& c) {
    m.name = c.ReadText();
    m.secondText = c.ReadText();
    m.stage = c.ReadInt32();
    m.host = c.ReadByte();
    m.unitKey = c.ReadInt32();
    m.playerId = c.ReadInt32();
    return !c.IsShort();
}

void CChatMessage::Write(CStreamWriteCursor& c) const {
    c.WriteInt32(m.line);
    c.WriteText(m.text);
}
bool CChatMessage::Read(CByteCursor& c) {
    m.line = c.ReadInt32();
    m.text = c.ReadText();
    return !c.IsShort();
}

void CZoneMessage::Write(CStreamWriteCursor& c) const {
    c.WriteText(m.hostAddress);
    c.WriteText(m.zoneName);
}
bool CZoneMessage::Read(CByteCursor& c) {
    m.hostAddress = c.ReadText();
    m.zoneName = c.ReadText();
    return !c.IsShort();
}

void CPlayerBindingMessage::Write(CStreamWriteCursor& c) const { WriteReference(c, m.player.Get()); }
// A null player still reads as success.
bool CPlayerBindingMessage::Read(CByteCursor& c) { return ReadReference(c, m.player) && !c.IsShort(); }

// Laid out like CPlayerInfoMessage up to the unit key, with hostRequest in the place of host, but
// it carries no player id.
void CConnectMessage::Write(CStreamWriteCursor& c) const {
    c.WriteText(m.name);
    c.WriteText(m.secondText);
    c.WriteInt32(m.stage);
    c.WriteByte(m.hostRequest);
    c.WriteInt32(m.unitKey);
}
bool CConnectMessage::Read(CByteCursor& c) {
    m.name = c.ReadText();
    m.secondText = c.ReadText();
    m.stage = c.ReadInt32();
    m.hostRequest = c.ReadByte();
    m.unitKey = c.ReadInt32();
    return !c.IsShort();
}

void CSayMessage::Write(CStreamWriteCursor& c) const { c.WriteText(m.text); }
bool CSayMessage::Read(CByteCursor& c) {
    m.text = c.ReadText();
    return !c.IsShort();
}

void CCommandMessage::Write(CStreamWriteCursor& c) const {
    c.WriteInt32(m.command);
    c.WriteText(m.argument);
}
// Takes any number as the command; telling known commands from unknown ones is left to whoever
// handles the record.
bool CCommandMessage::Read(CByteCursor& c) {
    m.command = c.ReadInt32();
    m.argument = c.ReadText();
    return !c.IsShort();
}

void CGameFlagMessage::Write(CStreamWriteCursor& c) const { c.WriteText(m.text); }
bool CGameFlagMessage::Read(CByteCursor& c) {
    m.text = c.ReadText();
    return !c.IsShort();
}

void CScenarioMessage::Write(CStreamWriteCursor& c) const { c.WriteText(m.text); }
bool CScenarioMessage::Read(CByteCursor& c) {
    m.text = c.ReadText();
    return !c.IsShort();
}

void CGameVarMessage::Write(CStreamWriteCursor& c) const {
    c.WriteText(m.name);
    c.WriteFloat(m.value);
    c.WriteInt32(m.change);
}
bool CGameVarMessage::Read(CByteCursor& c) {
    m.name = c.ReadText();
    m.value = c.ReadFloat();
    m.change = c.ReadInt32();
    return !c.IsShort();
}

// Rounds the block count up: one byte more than two full blocks makes three, and an empty file
// makes none and still succeeds.
bool CFileInfoMessage::MakeBlocks(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    const size_t count = (bytes.size() + kBlockSize - 1) / kBlockSize;
    // Count and index travel as 16 bits, so 65536 blocks are refused, before any field has
    // changed.
    if (count > 0xFFFF) return false;
    m.fileName = fileName;
    m.size = static_cast<int32_t>(bytes.size());
    m.blockCount = static_cast<uint16_t>(count);
    m.blocks.clear();
    for (size_t i = 0; i < count; ++i) {
        auto* block = new CFileBlockMessage;
        // The link back to the file is what tells a receiver where a block belongs, since blocks
        // are records of their own.
        block->m.file.Assign(this);
        block->m.index = static_cast<uint16_t>(i);
        const size_t offset = i * kBlockSize;
        // Only the last block can be shorter than kBlockSize; the rest of its data is not file
        // content.
        const size_t n = std::min<size_t>(kBlockSize, bytes.size() - offset);
        std::memcpy(block->m.data, bytes.data() + offset, n);
        m.blocks.emplace_back();
        m.blocks.back().Attach(block);
    }
    return true;
}
// Announces the file without its blocks. Read leaves m.blocks alone, so a receiver has to gather
// them by index until it has blockCount of them.
void CFileInfoMessage::Write(CStreamWriteCursor& c) const {
    c.WriteUInt16(m.blockCount);
    c.WriteInt32(m.size);
    c.WriteText(m.fileName);
}
bool CFileInfoMessage::Read(CByteCursor& c) {
    m.blockCount = c.ReadUInt16();
    m.size = c.ReadInt32();
    m.fileName = c.ReadText();
    return !c.IsShort();
}

// Sends the full data array even for a short last block. The file's size tells where the content
// ends: that block holds size - index * kBlockSize bytes.
void CFileBlockMessage::Write(CStreamWriteCursor& c) const {
    WriteReference(c, m.file.Get());
    c.WriteUInt16(m.index);
    c.Write(m.data, sizeof m.data);
}
// Whoever gathers the blocks must check for a null file and compare the index with blockCount
// before using it as a position.
bool CFileBlockMessage::Read(CByteCursor& c) {
    if (!ReadReference(c, m.file)) return false;
    m.index = c.ReadUInt16();
    c.Read(m.data, sizeof m.data);
    return !c.IsShort();
}

void CFileRequestMessage::Write(CStreamWriteCursor& c) const { WriteReference(c, m.file.Get()); }
bool CFileRequestMessage::Read(CByteCursor& c) { return ReadReference(c, m.file) && !c.IsShort(); }

// The value is kept as four raw bytes and copied, which avoids reading them through a pointer of
// another type. They travel unconverted, so both ends must store floats alike.
float CNoticeMessage::GetFloatValue() const {
    float v = 0;
    std::memcpy(&v, m.value, 4);
    return v;
}
void CNoticeMessage::SetFloatValue(float v) { std::memcpy(m.value, &v, 4); }
void CNoticeMessage::Write(CStreamWriteCursor& c) const {
    c.WriteInt32(m.code);
    c.Write(m.value, 4);
    c.WriteText(m.text);
}
bool CNoticeMessage::Read(CByteCursor& c) {
    m.code = c.ReadInt32();
    c.Read(m.value, 4);
    m.text = c.ReadText();
    return !c.IsShort();
}

void CExchangeOfferMessage::Write(CStreamWriteCursor& c) const {
    c.WriteInt32(static_cast<int32_t>(m.items.size()));
    for (const auto& item : m.items) WriteReference(c, item.Get());
    c.WriteInt32(m.money);
    c.WriteByte(m.accepted);
    c.WriteInt32(m.acceptedChange);
    c.WriteInt32(m.change);
    WriteReference(c, m.ownPlayer.Get());
    WriteReference(c, m.partner.Get());
}
bool CExchangeOfferMessage::Read(CByteCursor& c) {
    const int32_t count = c.ReadInt32();
    // Each reference takes at least its three bytes: a count the bytes cannot
    // hold is refused before anything is allocated.
    if (c.IsShort() || count < 0 || static_cast<size_t>(count) > c.Remaining() / 3) return false;
    // The check above bounds this: with 12 bytes remaining, a count of 5 is refused and 4 is
    // allowed.
    m.items.resize(static_cast<size_t>(count));
    // An item that cannot be resolved stays in the list as a null entry, so the list keeps its
    // announced length.
    for (auto& item : m.items)
        if (!ReadReference(c, item)) return false;
    m.money = c.ReadInt32();
    m.accepted = c.ReadByte();
    m.acceptedChange = c.ReadInt32();
    m.change = c.ReadInt32();
    if (!ReadReference(c, m.ownPlayer)) return false;
    if (!ReadReference(c, m.partner)) return false;
    return !c.IsShort();
}

void CExchangeItemMessage::Write(CStreamWriteCursor& c) const {
    // A record holds at most 65535 bytes; anything beyond is not sent.
    const size_t n = std::min(m.bytes.size(), kMaxBytes);
    // The limit above has to come first: cast to 16 bits, a length of 65536 would be announced as
    // 0.
    c.WriteUInt16(static_cast<uint16_t>(n));
    c.Write(m.bytes.data(), n);
}
bool CExchangeItemMessage::Read(CByteCursor& c) {
    const uint16_t n = c.ReadUInt16();
    // Checked before resizing, so the record never holds bytes that did not arrive.
    if (c.IsShort() || n > c.Remaining()) return false;
    m.bytes.resize(n);
    c.Read(m.bytes.data(), n);
    return !c.IsShort();
}

void CExchangeMessage::Write(CStreamWriteCursor& c) const {
    WriteReference(c, m.offer.Get());
    WriteReference(c, m.partnerOffer.Get());
    c.WriteByte(m.agreed);
    c.WriteInt32(m.offerChange);
    c.WriteInt32(m.partnerChange);
}
bool CExchangeMessage::Read(CByteCursor& c) {
    // The partner's offer is read only if the first reference succeeded. Either may still be null
    // afterwards.
    if (!ReadReference(c, m.offer) || !ReadReference(c, m.partnerOffer)) return false;
    m.agreed = c.ReadByte();
    m.offerChange = c.ReadInt32();
    m.partnerChange = c.ReadInt32();
    return !c.IsShort();
}

// Player count and limit take one byte each, so neither can go out as more than 255.
void CLinkInfoMessage::Write(CStreamWriteCursor& c) const {
    c.WriteText(m.serverName);
    c.WriteInt32(m.gameKind);
    c.WriteText(m.description);
    c.WriteByte(m.playerCount);
    c.WriteByte(m.playerLimit);
    c.WriteByte(m.password);
}
bool CLinkInfoMessage::Read(CByteCursor& c) {
    m.serverName = c.ReadText();
    m.gameKind = c.ReadInt32();
    m.description = c.ReadText();
    m.playerCount = c.ReadByte();
    m.playerLimit = c.ReadByte();
    m.password = c.ReadByte();
    return !c.IsShort();
}

// Returns a new record that the caller must take over, or null for 0 and for numbers above 17,
// which the caller has to check. A new record class needs its own number here, and existing
// numbers must keep their class, or two ends would read the same bytes as different records.
CNetMessage* CreateSessionRecord(uint8_t kind) {
    switch (kind) {
        case 1: return new CPlayerInfoMessage;
        case 2: return new CChatMessage;
        case 3: return new CZoneMessage;
        case 4: return new CPlayerBindingMessage;
        case 5: return new CConnectMessage;
        case 6: return new CSayMessage;
        case 7: return new CCommandMessage;
        case 8: return new CGameFlagMessage;
        case 9: return new CScenarioMessage;
        case 10: return new CGameVarMessage;
        case 11: return new CFileInfoMessage;
        case 12: return new CFileBlockMessage;
        case 13: return new CFileRequestMessage;
        case 14: return new CNoticeMessage;
        case 15: return new CExchangeOfferMessage;
        case 16: return new CExchangeItemMessage;
        case 17: return new CExchangeMessage;
        default: return nullptr;
    }
}
