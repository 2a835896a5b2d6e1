#pragma once
// Unit records with every field set to a value of its own, for tests that
// must notice a field lost or moved on the way through a stored form.
#include <array>
#include <string>
#include <type_traits>
#include <vector>

#include "rpg/unit_database.h"

namespace units_test {

// Gives every field of a record its own value, derived from the field's tag
// and the record's seed, so that a lost or moved field shows.
class Filler {
public:
    explicit Filler(int seed) : m_seed(seed) {}

    void Field(int tag, const char* name, std::string& text) { text = std::string(name) + std::to_string(m_seed + tag); }
    template <class T>
        requires std::is_arithmetic_v<T>
    void Field(int tag, const char*, T& value) {
        value = static_cast<T>(m_seed * 7 + tag);
    }
    template <class T, size_t N>
    void Field(int tag, const char* name, std::array<T, N>& values) {
        for (size_t i = 0; i < N; ++i) Field(tag + static_cast<int>(i) * 3, name, values[i]);
    }
    void Field(int tag, const char* name, std::vector<std::string>& list) {
        list = {std::string(name) + "a" + std::to_string(tag), std::string(name) + "b" + std::to_string(m_seed)};
    }
    template <class Record>
        requires requires(Record& r, Filler& f) { r.VisitFields(f); }
    void Field(int tag, const char*, Record& record) {
        Filler inner(m_seed * 3 + tag);
        record.VisitFields(inner);
    }

private:
    int m_seed;
};

template <class Record>
Record Filled(int seed) {
    Record record;
    Filler filler(seed);
    record.VisitFields(filler);
    return record;
}

// Two body-part definitions, a model whose parts name them, and a prototype
// and hero record of that model, every field set.
inline CUnitDatabase FullDatabase() {
    CUnitDatabase db;
    for (int i = 0; i < 2; ++i) db.BodyParts().Records().push_back(Filled<CBodyPartDef>(10 + i));
    CUnitModel model = Filled<CUnitModel>(20);
    for (size_t p = 0; p < model.bodyParts.size(); ++p) {
        model.bodyParts[p].name = db.BodyParts().Records()[p % 2].name;
        model.bodyParts[p].index = static_cast<int32_t>(p % 2);
    }
    db.Models().Records().push_back(model);
    CUnitPrototype prototype = Filled<CUnitPrototype>(30);
    prototype.modelName = model.name;
    prototype.modelIndex = 0;
    db.Prototypes().Records().push_back(prototype);
    db.HeroRecords().Records().push_back(Filled<CHeroRecord>(40));
    return db;
}

} // namespace units_test
