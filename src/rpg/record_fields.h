#pragma once
// Field lists of the database records. Every record kind names its fields once,
// in stored order, in a template `VisitFields(visitor)` that calls
// `visitor.Field(tag, "name", member)` per field; the visitors exchange the
// fields with a CTagArchive (one code path for reading and writing) or carry
// them to and from the readable source form of the content tool.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/tag_archive.h"

// Equal ignoring the letter case of A..Z (the databases' "without regard to
// case" comparisons).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Four code characters, zero-padded (rune codes).
using FourChars = std::array<char, 4>;

// A 36-byte protection block of an armour record: a scale, one value per
// damage type and a flag mask, stored in that order.
struct ProtectionBlock {
    float scale = 0.0f;
    std::array<float, 7> values{};
    int32_t mask = 0;
    bool operator==(const ProtectionBlock&) const = default;
};

// Exchanges record fields with an open archive, in the archive's direction.
// Numbers take exactly their width from the start of their chunk's payload
// (a short payload reads zero-filled); a missing field reads as zero or empty;
// a repeated tag counts once (the first).
class ArchiveFields {
public:
    explicit ArchiveFields(CTagArchive& archive) : m_archive(archive) {}

    void Field(int tag, const char* name, std::string& text);
    void Field(int tag, const char* name, int32_t& value);
    void Field(int tag, const char* name, uint32_t& value);
    void Field(int tag, const char* name, uint8_t& value);
    void Field(int tag, const char* name, float& value);
    void Field(int tag, const char* name, FourChars& code);
    void Field(int tag, const char* name, ProtectionBlock& block);
    template <size_t N>
    void Field(int tag, const char*, std::array<uint8_t, N>& bytes) {
        Bytes(tag, bytes.data(), N);
    }
    template <size_t N>
    void Field(int tag, const char*, std::array<float, N>& values) {
        Floats(tag, values.data(), N);
    }
    // A list chunk with one key-1 chunk per element, in order. Reading a
    // missing list keeps the current elements.
    void Field(int tag, const char* name, std::vector<std::string>& list);
    void Field(int tag, const char* name, std::vector<uint32_t>& list);
    void Field(int tag, const char* name, std::vector<float>& list);
    // A record inside a record: a chunk under `tag` holding the inner
    // record's own fields. Reading a missing chunk gives an inner record
    // without any field.
    template <class Inner>
        requires requires(Inner& inner, ArchiveFields& fields) { inner.VisitFields(fields); }
    void Field(int tag, const char*, Inner& inner) {
        if (m_archive.BeginChunk(tag)) {
            inner.VisitFields(*this);
            m_archive.EndChunk();
        } else if (m_archive.IsReading()) {
            inner = Inner{};
        }
    }

private:
    void Bytes(int tag, void* data, uint32_t size);
    void Floats(int tag, float* values, size_t count);

    CTagArchive& m_archive;
};

// Zeroes every field: what a record read from a chunk without any field holds.
struct ClearFields {
    template <class T>
    void Field(int, const char*, T& value) {
        value = T{};
    }
};

// Reads or writes a table: a list chunk under `key` holding one key-1 chunk per
// record, in table order. Reading a missing list chunk leaves the table as it
// is; otherwise the table gets exactly as many records as the list chunk holds
// key-1 chunks (a count bounded by the bytes present, since every chunk takes
// at least two), each read from its own chunk.
template <class Record>
void ExchangeTable(CTagArchive& archive, int key, std::vector<Record>& table) {
    if (!archive.BeginChunk(key)) return;
    if (archive.IsReading()) {
        table.clear();
        table.resize(static_cast<size_t>(archive.CountChunks(1)));
    }
    for (size_t i = 0; i < table.size(); ++i) {
        archive.SetSelector(static_cast<int>(i + 1));
        if (archive.BeginChunk(1)) {
            ArchiveFields fields(archive);
            table[i].VisitFields(fields);
            archive.EndChunk();
        }
    }
    archive.EndChunk();
}
