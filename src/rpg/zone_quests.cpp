/*
 * Turns a zone's registry image into quest database records: one quest with its map places, then
 * three briefings. LoadZoneQuestText finds the image among the texts and passes it to
 * LoadZoneQuests, which attaches a registry and wraps it in a RegistrySource. AddZoneQuests sees
 * just the ZoneQuestSource view, so the parsing rules work the same over another source of values.
 */
#include "rpg/zone_quests.h"

#include <algorithm>
#include <cstdlib>

#include "core/file_registry.h"
#include "core/string_helpers.h"
#include "core/text_manager.h"
#include "rpg/quest_database.h"

namespace {

float LeadingNumber(const std::string& part) {
    // strtod takes the longest number at the start and answers 0 for none;
    // only decimal forms count here.
    const char* s = part.c_str();
    while (*s == ' ' || *s == '\t') ++s;
    // Steps past one sign just to test the form; strtod still gets the text from the sign on, so
    // "-2.5" gives -2.5.
    const char* p = *s == '+' || *s == '-' ? s + 1 : s;
    // Words that strtod would accept, such as "inf" or "nan", stop here and count as 0.
    if (!((*p >= '0' && *p <= '9') || *p == '.')) return 0.0f;
    // Without this test strtod would read "0x10" as 16; here it gives 0.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0f;
    return static_cast<float>(std::strtod(s, nullptr));
}

// Empties the list and appends the key's non-empty strings in order.
void ReadStringList(const ZoneQuestSource& source, const char* section, const char* key,
                    std::vector<std::string>& list) {
    list.clear();
    for (std::string& s : source.GetStringArray(section, key))
        if (!s.empty()) list.push_back(std::move(s));
}

void FillBriefing(const ZoneQuestSource& source, const char* section, CBriefingRecord& b) {
    b.name = source.GetString(section, "name");
    b.exp = source.GetFloat(section, "exp");
    b.money = source.GetFloat(section, "money");
    ReadStringList(source, section, "give items", b.giveItems);
    ReadStringList(source, section, "remove items", b.removeItems);
    ReadStringList(source, section, "give quests", b.giveQuests);
    ReadStringList(source, section, "complete quests", b.completeQuests);
    ReadStringList(source, section, "available zones", b.availableZones);
    ReadStringList(source, section, "complete zones", b.completeZones);
    // These two have no key in the file and are reset by hand, because the caller fills the same
    // record again for each section.
    b.auxText.clear();
    b.auxValue = 0;
}

} // namespace

bool ParseQuestPlace(std::string_view entry, float& x, float& y) {
    while (!entry.empty() && entry.front() == '{') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == '}') entry.remove_suffix(1);
    CStringArray parts;
    // "{12.5;40}" arrives here as "12.5;40" and gives x = 12.5 and y = 40; on a false return x and
    // y keep their old values.
    SplitString(entry, parts, ';');
    if (parts.size() != 2) return false;
    x = LeadingNumber(parts[0]);
    y = LeadingNumber(parts[1]);
    return true;
}

void AddZoneQuests(CQuestDatabase& db, const ZoneQuestSource& source) {
    CQuestRecord quest;
    quest.name = source.GetString("quest", "name");
    quest.exp = source.GetFloat("quest", "exp");
    quest.money = source.GetFloat("quest", "money");
    quest.zoneIndex = source.GetInt("quest", "zone index");
    quest.order = source.GetInt("quest", "order");
    for (const std::string& entry : source.GetStringArray("quest", "questplaces")) {
        float x = 0, y = 0;
        if (!ParseQuestPlace(entry, x, y)) continue;
        // The places form one flat list of x, y pairs; a rejected entry adds neither number, so
        // the pairs stay aligned.
        quest.places.push_back(x);
        quest.places.push_back(y);
    }
    db.AddQuest(&quest);

    // One record serves the three sections in turn, so a field that FillBriefing left alone would
    // carry over from the section before.
    CBriefingRecord briefing;
    for (const char* section : {"briefing receive", "briefing reject", "briefing complete"}) {
        FillBriefing(source, section, briefing);
        db.AddBriefing(&briefing);
    }
}

namespace {

class RegistrySource : public ZoneQuestSource {
public:
    explicit RegistrySource(const CFileRegistry& registry) : m_registry(registry) {}
    std::string GetString(const char* section, const char* key) const override {
        return m_registry.GetString(section, key, std::string());
    }
    float GetFloat(const char* section, const char* key) const override {
        return m_registry.GetFloat(section, key, 0.0f);
    }
    int32_t GetInt(const char* section, const char* key) const override {
        return m_registry.GetInt(section, key, int32_t{0});
    }
    std::vector<std::string> GetStringArray(const char* section, const char* key) const override {
        std::vector<std::string> out;
        m_registry.GetStringArray(section, key, out);
        return out;
    }

private:
    // Held by reference: the registry must outlive this view, as the local one in LoadZoneQuests
    // does.
    const CFileRegistry& m_registry;
};

} // namespace

bool CQuestDatabase::LoadZoneQuests(const void* image, size_t size) {
    CFileRegistry registry;
    if (!registry.Attach(image, size)) return false;
    AddZoneQuests(*this, RegistrySource(registry));
    return true;
}

bool CQuestDatabase::LoadZoneQuestText(CTextManager& texts, const std::string& name) {
    int32_t length = 0;
    const char* image = texts.FindEntry(name, &length);
    if (!image) return false;
    // A negative length counts as an empty image. The true that follows says that the entry was
    // found, not that its image could be attached.
    LoadZoneQuests(image, static_cast<size_t>(std::max(length, 0)));
    return true;
}
