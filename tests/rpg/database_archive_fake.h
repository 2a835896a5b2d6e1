#pragma once
// An in-memory "database.res" for the loader tests, installed as the
// database archive reader while it lives, and a runner that answers the text
// of the fatal report a call ends with.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rpg/database_file.h"
#include "support/fatal_trap.h"

namespace units_test {

class FakeDatabaseArchive {
public:
    explicit FakeDatabaseArchive(std::string path) : m_path(std::move(path)) {
        SetDatabaseArchiveReader([this](const std::string& asked, const char* member, std::vector<uint8_t>& out) {
            if (asked != m_path) return MemberResult::kNoArchive;
            const auto it = members.find(member);
            if (it == members.end()) return MemberResult::kNoMember;
            out = it->second;
            return MemberResult::kOk;
        });
    }
    ~FakeDatabaseArchive() { SetDatabaseArchiveReader(nullptr); }
    FakeDatabaseArchive(const FakeDatabaseArchive&) = delete;
    FakeDatabaseArchive& operator=(const FakeDatabaseArchive&) = delete;

    std::map<std::string, std::vector<uint8_t>> members;

private:
    std::string m_path;
};


} // namespace units_test
