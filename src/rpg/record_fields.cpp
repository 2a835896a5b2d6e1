/*
 * Carries record fields between memory and a tagged archive, whose own mode decides the direction,
 * so one field list serves loading and saving. Strings and numbers go straight to the archive, a
 * protection block passes through a packed byte buffer, and the list kinds share one element loop.
 */
#include "rpg/record_fields.h"

#include <cstring>

#include "core/tag_archive.h"

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Folding only A..Z by hand keeps the result independent of the locale; bytes outside that
        // range must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

void ArchiveFields::Field(int tag, const char*, std::string& text) { m_archive.ExchangeString(tag, text); }
void ArchiveFields::Field(int tag, const char*, int32_t& value) { m_archive.ExchangeValue(tag, value); }
void ArchiveFields::Field(int tag, const char*, uint32_t& value) { m_archive.ExchangeValue(tag, value); }
void ArchiveFields::Field(int tag, const char*, uint8_t& value) { m_archive.ExchangeValue(tag, value); }
void ArchiveFields::Field(int tag, const char*, float& value) { m_archive.ExchangeValue(tag, value); }
void ArchiveFields::Field(int tag, const char*, FourChars& code) { Bytes(tag, code.data(), 4); }

void ArchiveFields::Bytes(int tag, void* data, uint32_t size) { m_archive.ExchangeBytes(tag, data, size); }

void ArchiveFields::Floats(int tag, float* values, size_t count) {
    // Stored as consecutive little-endian floats (the archive itself insists
    // on a little-endian host).
    Bytes(tag, values, static_cast<uint32_t>(count * sizeof(float)));
}

void ArchiveFields::Field(int tag, const char*, ProtectionBlock& block) {
    // The stored layout is 4 bytes of scale, 7 * 4 = 28 bytes of values and 4 bytes of mask, 36 in
    // all, whatever padding the struct may have.
    uint8_t bytes[36];
    if (!m_archive.IsReading()) {
        std::memcpy(bytes, &block.scale, 4);
        std::memcpy(bytes + 4, block.values.data(), 28);
        std::memcpy(bytes + 32, &block.mask, 4);
    }
    Bytes(tag, bytes, sizeof bytes);
    // When reading, the buffer holds data only after the Bytes call, so unpacking has to follow
    // it, just as packing has to come before it.
    if (m_archive.IsReading()) {
        std::memcpy(&block.scale, bytes, 4);
        std::memcpy(block.values.data(), bytes + 4, 28);
        std::memcpy(&block.mask, bytes + 32, 4);
    }
}

namespace {

// The element loop shared by the three list kinds.
template <class T, class Exchange>
void ExchangeList(CTagArchive& archive, int tag, std::vector<T>& list, Exchange exchange) {
    if (!archive.BeginChunk(tag)) return;
    if (archive.IsReading()) {
        list.clear();
        // The list is sized from the element chunks before any is read: three key-1 chunks give
        // three elements, which the loop then fills in place.
        list.resize(static_cast<size_t>(archive.CountChunks(1)));
    }
    for (size_t i = 0; i < list.size(); ++i) {
        // Elements share key 1, so the selector tells them apart. It counts from one: list[0] goes
        // with selector 1, list[1] with selector 2.
        archive.SetSelector(static_cast<int>(i + 1));
        exchange(list[i]);
    }
    archive.EndChunk();
}

} // namespace

void ArchiveFields::Field(int tag, const char*, std::vector<std::string>& list) {
    ExchangeList(m_archive, tag, list, [&](std::string& text) { m_archive.ExchangeString(1, text); });
}

void ArchiveFields::Field(int tag, const char*, std::vector<uint32_t>& list) {
    ExchangeList(m_archive, tag, list, [&](uint32_t& value) { m_archive.ExchangeValue(1, value); });
}

void ArchiveFields::Field(int tag, const char*, std::vector<float>& list) {
    ExchangeList(m_archive, tag, list, [&](float& value) { m_archive.ExchangeValue(1, value); });
}
