#pragma once
// The named game-state variables of a party: the story's progress as float
// values under exact, case-sensitive names ("gtime" is the party's game time in
// hours; "zs.", "zt.", "z.", "b.", "q." prefixes mark zone, briefing and quest
// facts). A value of 0 is never kept by SetVar: an absent name reads as 0.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "world/save_container.h"

class CStream;

// Reads single bytes until a zero byte or until a read fails and returns what
// was read. The length is bounded by the bytes the stream holds.
std::string ReadStreamString(CStream& stream);

class CGameStateVars : public IZoneSaveMarks {
public:
    CGameStateVars();

    float GetVar(std::string_view name) const;
    // An empty name does nothing; 0 removes the entry; any other value creates
    // or replaces it.
    void SetVar(std::string_view name, float value);
    void DelVar(std::string_view name);
    void Clear();
    // Clears target, then copies every entry whose name begins with prefix.
    void SelectByPrefix(std::string_view prefix, CGameStateVars& target) const;

    int32_t GetCount() const { return m_count; }
    // Visits every entry in table order (bucket by bucket, each chain in order).
    void ForEach(const std::function<void(const std::string& name, float value)>& visit) const;

    // Each entry as its name, a zero byte and a 4-byte float; an empty name ends.
    void Write(CStream& stream) const;
    // Clears the table and reads entries up to the empty name, storing what the
    // stream holds (0 included). False when the data ended before the closing
    // empty name or inside a value; the entries read until then are kept.
    bool Read(CStream& stream);

    // The name hash: h = 5h + c over the bytes taken as signed 8-bit values.
    static uint32_t HashName(std::string_view name);

    // IZoneSaveMarks
    float GetVariable(const std::string& name) const override { return GetVar(name); }
    void RemoveVariable(const std::string& name) override { DelVar(name); }

private:
    struct SEntry {
        std::string name;
        float value = 0.0f;
    };
    const SEntry* Find(std::string_view name) const;
    // Stores without the zero rule (the stream form keeps zeros).
    void Store(std::string_view name, float value);
    void Grow();

    std::vector<std::vector<SEntry>> m_buckets;
    int32_t m_count = 0;
};

// Ids that stand for names: 1000000000 .. 1999999999, the same for names that
// differ only in the case of ASCII letters. Ordinary object keys stay below.
int32_t MakeNameId(std::string_view name);
bool IsNameId(int32_t id);
