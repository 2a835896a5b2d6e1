/*
 * Loads the unit tables from one image, links their records by position and answers lookups.
 * Reading fills the record lists through Exchange, then rebuilds the name indexes, and only then
 * resolves names to positions, since that step searches the indexes. A name that is not found
 * leaves position -1, which the getters turn into a null pointer. Step-sound counts are not part
 * of the image: they are counted from a list of file names in a separate step, which has to follow
 * the loading of the models.
 */
#include "rpg/unit_database.h"

#include "core/resource_base.h"
#include "rpg/database_file.h"

namespace {

// The sign is tested before the cast, because -1 would turn into a huge unsigned position. This
// lets callers pass an unresolved reference straight in.
template <class Record>
const Record* RecordAt(const CRecordTable<Record>& table, int32_t index) {
    return index < 0 ? nullptr : table.GetAt(static_cast<size_t>(index));
}

} // namespace

int32_t CUnitModel::GetNaturalDamageType() const {
    for (size_t i = 0; i < damageShares.size(); ++i)
        if (damageShares[i] != 0.0f) return static_cast<int32_t>(i);
    return -1;
}

bool CUnitModel::HasBodyPart(int32_t part) const {
    return part >= 0 && part < kUnitBodyPartCount && bodyParts[static_cast<size_t>(part)].hitPointFactor != 0.0f;
}

// The counts are empty until CountSoundNames has run, so the answer is 0 until then.
int32_t CUnitModel::GetStepSoundCount(int32_t groundKind) const {
    return groundKind >= 0 && static_cast<size_t>(groundKind) < stepSoundCounts.size()
               ? stepSoundCounts[static_cast<size_t>(groundKind)]
               : 0;
}

// The same calls serve ReadImage and WriteImage, so the keys agree in both directions. Reading
// through it alone leaves the indexes and resolved positions out of date.
void CUnitDatabase::Exchange(CTagArchive& archive) {
    ExchangeTable(archive, kBodyParts, m_bodyParts.Records());
    ExchangeTable(archive, kModels, m_models.Records());
    ExchangeTable(archive, kPrototypes, m_prototypes.Records());
    ExchangeTable(archive, kHeroRecords, m_heroRecords.Records());
}

void CUnitDatabase::ReadImage(const uint8_t* image, size_t size) {
    ReadDatabaseImage(image, size, [this](CTagArchive& archive) { Exchange(archive); });
    m_bodyParts.RebuildIndex();
    m_models.RebuildIndex();
    m_prototypes.RebuildIndex();
    m_heroRecords.RebuildIndex();
    ResolveReferences();
}

std::vector<uint8_t> CUnitDatabase::WriteImage() {
    return WriteDatabaseImage([this](CTagArchive& archive) { Exchange(archive); });
}

void CUnitDatabase::Clear() {
    m_prototypes.Clear();
    m_heroRecords.Clear();
    m_models.Clear();
    m_bodyParts.Clear();
}

// Needs current name indexes, and has to run again when records are renamed or change position.
void CUnitDatabase::ResolveReferences() {
    // Tables are bounded by the bytes of one image, far below 2^31 records.
    for (CUnitPrototype& prototype : m_prototypes.Records())
        prototype.modelIndex = static_cast<int32_t>(m_models.FindIndex(prototype.modelName));
    for (CUnitModel& model : m_models.Records())
        for (CModelBodyPart& part : model.bodyParts) part.index = static_cast<int32_t>(m_bodyParts.FindIndex(part.name));
}

void CUnitDatabase::LoadSoundNames(const CResourceBase& soundPack) {
    std::vector<std::string> names;
    soundPack.FindEntries(names, "*.wav");
    CountSoundNames(names);
}

void CUnitDatabase::CountSoundNames(const std::vector<std::string>& names) {
    for (CUnitModel& model : m_models.Records()) {
        // Starts each count from 0 again, so a repeated call does not add to the earlier result.
        model.stepSoundCounts.assign(model.stepSoundFolders.size(), 0);
        for (size_t i = 0; i < model.stepSoundFolders.size(); ++i) {
            const std::string& prefix = model.stepSoundFolders[i];
            int32_t count = 0;
            for (const std::string& name : names)
                if (name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0) ++count;
            model.stepSoundCounts[i] = count;
        }
    }
}

int32_t CUnitDatabase::FindPrototypeIndex(std::string_view name) const {
    return static_cast<int32_t>(m_prototypes.FindIndex(name));
}

const CUnitPrototype* CUnitDatabase::GetPrototype(int32_t index) const { return RecordAt(m_prototypes, index); }
const CHeroRecord* CUnitDatabase::GetHeroRecord(int32_t index) const { return RecordAt(m_heroRecords, index); }
const CUnitModel* CUnitDatabase::GetModel(int32_t index) const { return RecordAt(m_models, index); }
const CBodyPartDef* CUnitDatabase::GetBodyPart(int32_t index) const { return RecordAt(m_bodyParts, index); }

const std::string& CUnitDatabase::GetSoundFolder(const CUnitPrototype& prototype) const {
    // Static because the function returns a reference, which must outlive the call when there is
    // no model.
    static const std::string kNone;
    if (!prototype.soundFolder.empty()) return prototype.soundFolder;
    const CUnitModel* model = GetPrototypeModel(prototype);
    return model ? model->soundFolder : kNone;
}

CUnitDatabase& GetUnitDatabase() {
    // Built on the first call; later calls share the same object.
    static CUnitDatabase database;
    return database;
}

int CUnitDatabase::LoadUnitDatabase(const std::string& folder, const std::string& fileName) {
    const std::vector<uint8_t> image = ReadDatabaseMember(folder + fileName, "units.udb", "Can't open units database\n");
    ReadImage(image.data(), image.size());
    return 1;
}
