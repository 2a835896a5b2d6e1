#pragma once
// An ordered table of database records (index = position) with an exact,
// case-sensitive name index beside it. When two records share a key the index
// holds the later one; the table keeps both. The index holds positions, so it
// stays valid however the table grows.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

template <class Record>
class CRecordTable {
public:
    size_t GetCount() const { return m_records.size(); }
    // None when the index is out of range.
    const Record* GetAt(size_t index) const { return index < m_records.size() ? &m_records[index] : nullptr; }
    // None when no record has this key: the caller decides what that means.
    const Record* Find(std::string_view key) const {
        const auto it = m_index.find(std::string(key));
        return it == m_index.end() ? nullptr : &m_records[it->second];
    }
    // Position of the record that Find answers, or -1.
    int64_t FindIndex(std::string_view key) const {
        const auto it = m_index.find(std::string(key));
        return it == m_index.end() ? -1 : static_cast<int64_t>(it->second);
    }
    // The keys of all records in table order.
    void ListKeys(std::vector<std::string>& out) const {
        out.clear();
        out.reserve(m_records.size());
        for (const Record& record : m_records) out.push_back(record.IndexKey());
    }

    std::vector<Record>& Records() { return m_records; }
    const std::vector<Record>& Records() const { return m_records; }

    // Rebuilds the index from the records in table order.
    void RebuildIndex() {
        m_index.clear();
        for (size_t i = 0; i < m_records.size(); ++i) m_index[m_records[i].IndexKey()] = i;
    }
    // Appends a record and indexes it (a later record takes its key).
    void Append(const Record& record) {
        m_records.push_back(record);
        m_index[m_records.back().IndexKey()] = m_records.size() - 1;
    }
    void Clear() {
        m_records.clear();
        m_index.clear();
    }

private:
    std::vector<Record> m_records;
    std::unordered_map<std::string, size_t> m_index;
};
