/*
 * Turns the text form of the acknowledgement tables into a database and prints a database back in
 * that form. Reading keeps one piece of state between lines: a record statement appends to one of
 * three tables and leaves that table current, and the "line" statements after it add entries to
 * the last record there. Kinds become list numbers through a sample record of each type; printing
 * goes the other way through each record's own index. The indexes are rebuilt at the end whether
 * or not the reading succeeded.
 */
#include "acks_source.h"

#include <cstdio>

#include "audio/ack_database.h"
#include "rpg/database_text_form.h"

namespace {

// Under "acks" this kind goes past the kind index in both directions: the reader sends it straight
// to the remark list, and the writer prints it for that list. Only these lines carry a situation
// mask.
constexpr int32_t kRemarkKind = 41;

// The list of a record that serves the kind; -1 when none does.
template <class Record>
int32_t ListFor(const Record& record, int32_t kind) {
    auto it = record.kindIndex.find(kind);
    return it == record.kindIndex.end() ? -1 : it->second;
}

// The kind a list of the record is written with (its first kind).
template <class Record>
int32_t KindOf(const Record& record, size_t list) {
    int32_t best = -1;
    // Several kinds may share a list, so the smallest is taken and the result does not depend on
    // the order of the index. With kinds 5 and 9 both on list 3, its lines are printed as kind 5,
    // whichever they were read with.
    for (const auto& [kind, index] : record.kindIndex)
        if (index == static_cast<int32_t>(list) && (best < 0 || kind < best)) best = kind;
    return best;
}

// A record made only to learn the kind layout of its table.
template <class Record>
Record Layout(CAckDatabase& scratch, std::vector<Record>& (CAckDatabase::*table)()) {
    (scratch.*table)().assign(1, Record{});
    // The sample has to sit in a database because the rebuild works on whole tables. The record is
    // returned by value, so it outlives the next use of the scratch.
    scratch.RebuildIndexes();
    return (scratch.*table)().front();
}

template <class Record>
void WriteRecords(std::string& out, const char* word, std::vector<Record>& records, size_t remarks) {
    for (Record& record : records) {
        out += word;
        out += ' ' + dbtext::Quote(record.name) + '\n';
        for (size_t list = 0; list < Record::kLists; ++list) {
            const int32_t kind = list == remarks ? kRemarkKind : KindOf(record, list);
            for (const AckEntry& e : record.lists[list]) {
                out += "  line " + std::to_string(kind) + ' ' + std::to_string(e.chance) + ' ' + dbtext::Quote(e.sound) +
                       ' ' + dbtext::Quote(e.text) + ' ' + dbtext::Quote(e.name);
                if (list == remarks) {
                    char mask[16];
                    // The longest text, " 0xFFFFFFFF", takes 12 bytes with its terminator and fits
                    // the 16.
                    std::snprintf(mask, sizeof mask, " 0x%X", e.situation);
                    out += mask;
                }
                out += '\n';
            }
        }
    }
}

} // namespace

bool ReadAcksSource(const std::string& text, CAckDatabase& database, std::string& error) {
    database.Clear();
    CAckDatabase scratch;
    const AckSet ackLayout = Layout<AckSet>(scratch, &CAckDatabase::AckSets);
    const AlertAckSet alertLayout = Layout<AlertAckSet>(scratch, &CAckDatabase::AlertAckSets);
    const ExtraAckSet extraLayout = Layout<ExtraAckSet>(scratch, &CAckDatabase::ExtraAckSets);
    enum class Table { kNone, kAcks, kAlerts, kExtras } table = Table::kNone;
    const bool ok = dbtext::ForEachLine(text, error, [&](std::vector<dbtext::Token> tokens, int line) {
        const std::string& word = tokens[0].text;
        if (word == "acks" || word == "alerts" || word == "extras") {
            if (tokens.size() != 2 || !tokens[1].quoted) {
                error = dbtext::At(line, "\"" + word + "\" takes one quoted name");
                return false;
            }
            if (word == "acks") {
                table = Table::kAcks;
                database.AckSets().emplace_back().name = tokens[1].text;
            } else if (word == "alerts") {
                table = Table::kAlerts;
                database.AlertAckSets().emplace_back().name = tokens[1].text;
            } else {
                table = Table::kExtras;
                database.ExtraAckSets().emplace_back().name = tokens[1].text;
            }
            return true;
        }
        if (word != "line") {
            error = dbtext::At(line, "unknown statement \"" + word + "\"");
            return false;
        }
        if (table == Table::kNone) {
            error = dbtext::At(line, "a line before the first record");
            return false;
        }
        int64_t kind = 0, chance = 0, mask = 0;
        // The count is tested first because the tests after it index the tokens. The chance may
        // span all of int32_t, so the cast further down loses nothing.
        if (tokens.size() < 6 || !dbtext::ParseInteger(tokens[1], 0, 255, kind) ||
            !dbtext::ParseInteger(tokens[2], INT32_MIN, INT32_MAX, chance) || !tokens[3].quoted || !tokens[4].quoted ||
            !tokens[5].quoted) {
            error = dbtext::At(line, "\"line\" takes a kind, a chance and three quoted texts");
            return false;
        }
        const bool remark = table == Table::kAcks && kind == kRemarkKind;
        if (tokens.size() != (remark ? 7u : 6u) ||
            (remark && !dbtext::ParseInteger(tokens[6], 0, UINT32_MAX, mask))) {
            error = dbtext::At(line, remark ? "a remark ends with its situation mask" : "too many values");
            return false;
        }
        AckEntry entry;
        entry.chance = static_cast<int32_t>(chance);
        entry.sound = tokens[3].text;
        entry.text = tokens[4].text;
        entry.name = tokens[5].text;
        entry.situation = static_cast<uint32_t>(mask);
        int32_t list = -1;
        AckList* lists = nullptr;
        // A current table holds at least the record whose statement selected it, so back() is
        // valid here. The pointer serves this one line only, since appending a record can move the
        // others.
        if (table == Table::kAcks) {
            list = remark ? static_cast<int32_t>(AckSet::kRemarks) : ListFor(ackLayout, static_cast<int32_t>(kind));
            lists = database.AckSets().back().lists.data();
        } else if (table == Table::kAlerts) {
            list = ListFor(alertLayout, static_cast<int32_t>(kind));
            lists = database.AlertAckSets().back().lists.data();
        } else {
            list = ListFor(extraLayout, static_cast<int32_t>(kind));
            lists = database.ExtraAckSets().back().lists.data();
        }
        if (list < 0) {
            error = dbtext::At(line, "no list of kind " + std::to_string(kind) + " here");
            return false;
        }
        lists[list].push_back(std::move(entry));
        return true;
    });
    database.RebuildIndexes();
    return ok;
}

std::string WriteAcksSource(CAckDatabase& database) {
    std::string out;
    WriteRecords(out, "acks", database.AckSets(), AckSet::kRemarks);
    // kLists is one past the last list number, so no list of these two tables is taken for the
    // remarks and no mask is printed.
    WriteRecords(out, "alerts", database.AlertAckSets(), AlertAckSet::kLists);
    WriteRecords(out, "extras", database.ExtraAckSets(), ExtraAckSet::kLists);
    return out;
}
