#include "net/session_payloads.h"

#include <algorithm>
#include <cstring>

// ---- cursor ---------------------------------------------------------------

bool CNetCursor::Need(size_t n) {
    if (!m_ok || !m_in || m_end - m_position < n) {
        m_ok = false;
        return false;
    }
    return true;
}

void CNetCursor::WriteU8(uint8_t v) {
    m_out->push_back(v);
    m_position = m_out->size();
}
void CNetCursor::WriteU16(uint16_t v) {
    WriteU8(static_cast<uint8_t>(v));
    WriteU8(static_cast<uint8_t>(v >> 8));
}
void CNetCursor::WriteI32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int shift = 0; shift < 32; shift += 8) WriteU8(static_cast<uint8_t>(u >> shift));
}
void CNetCursor::WriteF32(float v) {
    uint32_t u = 0;
    std::memcpy(&u, &v, 4);
    WriteI32(static_cast<int32_t>(u));
}
void CNetCursor::WriteBytes(const uint8_t* data, size_t n) {
    if (n) m_out->insert(m_out->end(), data, data + n);
    m_position = m_out->size();
}
void CNetCursor::WriteText(const std::string& text) {
    const size_t n = std::min(text.size(), text.find('\0'));
    WriteBytes(reinterpret_cast<const uint8_t*>(text.data()), n);
    WriteU8(0);
}
void CNetCursor::WriteBit(bool bit) {
    if (m_bitCount == 0 || m_bitCount == 8) {
        m_bitByte = m_out->size();
        m_out->push_back(0);
        m_position = m_out->size();
        m_bitCount = 0;
    }
    if (bit) (*m_out)[m_bitByte] = static_cast<uint8_t>((*m_out)[m_bitByte] | (1u << m_bitCount));
    ++m_bitCount;
}

uint8_t CNetCursor::ReadU8() {
    if (!Need(1)) return 0;
    return m_in[m_position++];
}
uint16_t CNetCursor::ReadU16() {
    const uint16_t lo = ReadU8();
    const uint16_t hi = ReadU8();
    return static_cast<uint16_t>(lo | (hi << 8));
}
int32_t CNetCursor::ReadI32() {
    uint32_t u = 0;
    for (int shift = 0; shift < 32; shift += 8) u |= static_cast<uint32_t>(ReadU8()) << shift;
    return static_cast<int32_t>(u);
}
float CNetCursor::ReadF32() {
    const auto u = static_cast<uint32_t>(ReadI32());
    float v = 0;
    std::memcpy(&v, &u, 4);
    return v;
}
bool CNetCursor::ReadBytes(uint8_t* data, size_t n) {
    if (!Need(n)) return false;
    if (n) std::memcpy(data, m_in + m_position, n);
    m_position += n;
    return true;
}
std::string CNetCursor::ReadText() {
    if (!Need(1)) return {};
    const auto* start = m_in + m_position;
    const auto* nul = static_cast<const uint8_t*>(std::memchr(start, 0, m_end - m_position));
    if (!nul) {
        m_ok = false;
        return {};
    }
    std::string text(reinterpret_cast<const char*>(start), static_cast<size_t>(nul - start));
    m_position += text.size() + 1;
    return text;
}
bool CNetCursor::ReadBit() {
    if (m_bitCount == 0 || m_bitCount == 8) {
        if (!Need(1)) return false;
        m_bitByte = m_position++;
        m_bitCount = 0;
    }
    if (!m_ok) return false;
    return ((m_in[m_bitByte] >> m_bitCount++) & 1u) != 0;
}

// ---- references -------------------------------------------------------------

namespace {
CReferencePeer* g_currentPeer = nullptr;
}

void SetCurrentReferencePeer(CReferencePeer* peer) { g_currentPeer = peer; }
CReferencePeer* GetCurrentReferencePeer() { return g_currentPeer; }

void WriteReference(CNetCursor& cursor, const CNetMessage* record) {
    bool origin = false;
    uint8_t kind = 0;
    uint16_t id = 0;
    if (!record || record->IsDestructed() || !g_currentPeer ||
        !g_currentPeer->NameRecord(*record, origin, kind, id)) {
        origin = false;
        kind = 0;
        id = 0;
    }
    cursor.WriteBit(origin);
    // Byte writes leave the bit group open: the origin bits of up to eight
    // consecutive references share one byte.
    cursor.WriteU8(kind);
    cursor.WriteU16(id);
}

bool ReadReference(CNetCursor& cursor, CRefPtr<CNetMessage>& record) {
    const bool origin = cursor.ReadBit();
    uint8_t bytes[3] = {};
    if (!cursor.ReadBytes(bytes, 3)) return false;
    const uint8_t kind = bytes[0];
    const auto id = static_cast<uint16_t>(bytes[1] | (bytes[2] << 8));
    CNetMessage* found = nullptr;
    if (id != 0 && g_currentPeer) found = g_currentPeer->ResolveRecord(origin, kind, id);
    if (found && found->IsDestructed()) found = nullptr;
    record.Assign(found);
    return true;
}

// ---- records ------------------------------------------------------------------

void CPlayerInfoMessage::Write(CNetCursor& c) const {
    c.WriteText(m.name);
    c.WriteText(m.secondText);
    c.WriteI32(m.stage);
    c.WriteU8(m.host);
    c.WriteI32(m.unitKey);
    c.WriteI32(m.playerId);
}
bool CPlayerInfoMessage::Read(CNetCursor& c) {
    m.name = c.ReadText();
    m.secondText = c.ReadText();
    m.stage = c.ReadI32();
    m.host = c.ReadU8();
    m.unitKey = c.ReadI32();
    m.playerId = c.ReadI32();
    return c.ok();
}

void CChatMessage::Write(CNetCursor& c) const {
    c.WriteI32(m.line);
    c.WriteText(m.text);
}
bool CChatMessage::Read(CNetCursor& c) {
    m.line = c.ReadI32();
    m.text = c.ReadText();
    return c.ok();
}

void CZoneMessage::Write(CNetCursor& c) const {
    c.WriteText(m.hostAddress);
    c.WriteText(m.zoneName);
}
bool CZoneMessage::Read(CNetCursor& c) {
    m.hostAddress = c.ReadText();
    m.zoneName = c.ReadText();
    return c.ok();
}

void CPlayerBindingMessage::Write(CNetCursor& c) const { WriteReference(c, m.player.Get()); }
bool CPlayerBindingMessage::Read(CNetCursor& c) { return ReadReference(c, m.player) && c.ok(); }

void CConnectMessage::Write(CNetCursor& c) const {
    c.WriteText(m.name);
    c.WriteText(m.secondText);
    c.WriteI32(m.stage);
    c.WriteU8(m.hostRequest);
    c.WriteI32(m.unitKey);
}
bool CConnectMessage::Read(CNetCursor& c) {
    m.name = c.ReadText();
    m.secondText = c.ReadText();
    m.stage = c.ReadI32();
    m.hostRequest = c.ReadU8();
    m.unitKey = c.ReadI32();
    return c.ok();
}

void CSayMessage::Write(CNetCursor& c) const { c.WriteText(m.text); }
bool CSayMessage::Read(CNetCursor& c) {
    m.text = c.ReadText();
    return c.ok();
}

void CCommandMessage::Write(CNetCursor& c) const {
    c.WriteI32(m.command);
    c.WriteText(m.argument);
}
bool CCommandMessage::Read(CNetCursor& c) {
    m.command = c.ReadI32();
    m.argument = c.ReadText();
    return c.ok();
}

void CGameFlagMessage::Write(CNetCursor& c) const { c.WriteText(m.text); }
bool CGameFlagMessage::Read(CNetCursor& c) {
    m.text = c.ReadText();
    return c.ok();
}

void CScenarioMessage::Write(CNetCursor& c) const { c.WriteText(m.text); }
bool CScenarioMessage::Read(CNetCursor& c) {
    m.text = c.ReadText();
    return c.ok();
}

void CGameVarMessage::Write(CNetCursor& c) const {
    c.WriteText(m.name);
    c.WriteF32(m.value);
    c.WriteI32(m.change);
}
bool CGameVarMessage::Read(CNetCursor& c) {
    m.name = c.ReadText();
    m.value = c.ReadF32();
    m.change = c.ReadI32();
    return c.ok();
}

bool CFileInfoMessage::MakeBlocks(const std::string& fileName, const std::vector<uint8_t>& bytes) {
    const size_t count = (bytes.size() + kBlockSize - 1) / kBlockSize;
    if (count > 0xFFFF) return false;
    m.fileName = fileName;
    m.size = static_cast<int32_t>(bytes.size());
    m.blockCount = static_cast<uint16_t>(count);
    m.blocks.clear();
    for (size_t i = 0; i < count; ++i) {
        auto* block = new CFileBlockMessage;
        block->m.file.Assign(this);
        block->m.index = static_cast<uint16_t>(i);
        const size_t offset = i * kBlockSize;
        const size_t n = std::min<size_t>(kBlockSize, bytes.size() - offset);
        std::memcpy(block->m.data, bytes.data() + offset, n);
        m.blocks.emplace_back();
        m.blocks.back().Attach(block);
    }
    return true;
}
void CFileInfoMessage::Write(CNetCursor& c) const {
    c.WriteU16(m.blockCount);
    c.WriteI32(m.size);
    c.WriteText(m.fileName);
}
bool CFileInfoMessage::Read(CNetCursor& c) {
    m.blockCount = c.ReadU16();
    m.size = c.ReadI32();
    m.fileName = c.ReadText();
    return c.ok();
}

void CFileBlockMessage::Write(CNetCursor& c) const {
    WriteReference(c, m.file.Get());
    c.WriteU16(m.index);
    c.WriteBytes(m.data, sizeof m.data);
}
bool CFileBlockMessage::Read(CNetCursor& c) {
    if (!ReadReference(c, m.file)) return false;
    m.index = c.ReadU16();
    c.ReadBytes(m.data, sizeof m.data);
    return c.ok();
}

void CFileRequestMessage::Write(CNetCursor& c) const { WriteReference(c, m.file.Get()); }
bool CFileRequestMessage::Read(CNetCursor& c) { return ReadReference(c, m.file) && c.ok(); }

float CNoticeMessage::GetFloatValue() const {
    float v = 0;
    std::memcpy(&v, m.value, 4);
    return v;
}
void CNoticeMessage::SetFloatValue(float v) { std::memcpy(m.value, &v, 4); }
void CNoticeMessage::Write(CNetCursor& c) const {
    c.WriteI32(m.code);
    c.WriteBytes(m.value, 4);
    c.WriteText(m.text);
}
bool CNoticeMessage::Read(CNetCursor& c) {
    m.code = c.ReadI32();
    c.ReadBytes(m.value, 4);
    m.text = c.ReadText();
    return c.ok();
}

void CExchangeOfferMessage::Write(CNetCursor& c) const {
    c.WriteI32(static_cast<int32_t>(m.items.size()));
    for (const auto& item : m.items) WriteReference(c, item.Get());
    c.WriteI32(m.money);
    c.WriteU8(m.accepted);
    c.WriteI32(m.acceptedChange);
    c.WriteI32(m.change);
    WriteReference(c, m.ownPlayer.Get());
    WriteReference(c, m.partner.Get());
}
bool CExchangeOfferMessage::Read(CNetCursor& c) {
    const int32_t count = c.ReadI32();
    // Each reference takes at least its three bytes: a count the bytes cannot
    // hold is refused before anything is allocated.
    if (!c.ok() || count < 0 || static_cast<size_t>(count) > c.Remaining() / 3) return false;
    m.items.resize(static_cast<size_t>(count));
    for (auto& item : m.items)
        if (!ReadReference(c, item)) return false;
    m.money = c.ReadI32();
    m.accepted = c.ReadU8();
    m.acceptedChange = c.ReadI32();
    m.change = c.ReadI32();
    if (!ReadReference(c, m.ownPlayer)) return false;
    if (!ReadReference(c, m.partner)) return false;
    return c.ok();
}

void CExchangeItemMessage::Write(CNetCursor& c) const {
    // A record holds at most 65535 bytes; anything beyond is not sent.
    const size_t n = std::min(m.bytes.size(), kMaxBytes);
    c.WriteU16(static_cast<uint16_t>(n));
    c.WriteBytes(m.bytes.data(), n);
}
bool CExchangeItemMessage::Read(CNetCursor& c) {
    const uint16_t n = c.ReadU16();
    if (!c.ok() || n > c.Remaining()) {
        c.Fail();
        return false;
    }
    m.bytes.resize(n);
    c.ReadBytes(m.bytes.data(), n);
    return c.ok();
}

void CExchangeMessage::Write(CNetCursor& c) const {
    WriteReference(c, m.offer.Get());
    WriteReference(c, m.partnerOffer.Get());
    c.WriteU8(m.agreed);
    c.WriteI32(m.offerChange);
    c.WriteI32(m.partnerChange);
}
bool CExchangeMessage::Read(CNetCursor& c) {
    if (!ReadReference(c, m.offer) || !ReadReference(c, m.partnerOffer)) return false;
    m.agreed = c.ReadU8();
    m.offerChange = c.ReadI32();
    m.partnerChange = c.ReadI32();
    return c.ok();
}

void CLinkInfoMessage::Write(CNetCursor& c) const {
    c.WriteText(m.serverName);
    c.WriteI32(m.gameKind);
    c.WriteText(m.description);
    c.WriteU8(m.playerCount);
    c.WriteU8(m.playerLimit);
    c.WriteU8(m.password);
}
bool CLinkInfoMessage::Read(CNetCursor& c) {
    m.serverName = c.ReadText();
    m.gameKind = c.ReadI32();
    m.description = c.ReadText();
    m.playerCount = c.ReadU8();
    m.playerLimit = c.ReadU8();
    m.password = c.ReadU8();
    return c.ok();
}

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
