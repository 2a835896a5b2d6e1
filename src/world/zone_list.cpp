#include "world/zone_list.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/errors.h"
#include "core/string_helpers.h"
#include "core/text_manager.h"
#include "core/text_compare.h"

CZoneList g_ZoneList;

namespace {

// Degrees to radians, in double precision as the stored angles expect.
constexpr double kDegreesToRadians = 3.141592653589793 * 0.005555555555555556;

// Forward reader over the lines of a text. A line ends at a line feed; its
// contents stop at the first carriage return or line feed.
class CLineReader {
public:
    explicit CLineReader(std::string_view text) : m_text(text) {}

    // The words of the next line; false at the end of the text.
    bool ReadWords(CStringArray& words) {
        words.clear();
        if (m_position >= m_text.size()) return false;
        size_t end = m_position;
        while (end < m_text.size() && m_text[end] != '\n') ++end;
        std::string_view line = m_text.substr(m_position, end - m_position);
        m_position = end < m_text.size() ? end + 1 : end;
        const size_t stop = line.find('\r');
        if (stop != std::string_view::npos) line = line.substr(0, stop);
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            const size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            if (i > start) words.emplace_back(line.substr(start, i - start));
        }
        return true;
    }

    // A value line: the next line as it is, no words when the text has ended.
    CStringArray ReadValue() {
        CStringArray words;
        ReadWords(words);
        return words;
    }

private:
    std::string_view m_text;
    size_t m_position = 0;
};

// Text to integer as the standard conversion reads it (blanks, a sign, the
// leading digits; no digits read as 0), but with values beyond 32 bits held
// at the nearest limit instead of overflowing.
int64_t ReadInteger(const std::string& word) {
    size_t i = 0;
    while (i < word.size() && std::isspace(static_cast<unsigned char>(word[i]))) ++i;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i) {
        value = value * 10 + (word[i] - '0');
        if (value > kLimit) value = kLimit;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    return value;
}

// Text to double as the standard conversion reads it (the leading number, no
// number reads as 0). False for what no float can hold: infinities, NaN and
// magnitudes beyond the float range.
bool ReadReal(const std::string& word, double& out) {
    size_t i = 0;
    while (i < word.size() && std::isspace(static_cast<unsigned char>(word[i]))) ++i;
    if (i < word.size() && word[i] == '+') ++i;
    double value = 0.0;
    const char* first = word.data() + i;
    const char* last = word.data() + word.size();
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small to tell from zero is zero; too large is no value.
        if (std::fabs(std::strtod(std::string(first, result.ptr).c_str(), nullptr)) < 1.0) {
            out = 0.0;
            return true;
        }
        return false;
    }
    if (result.ec != std::errc()) value = 0.0;
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return false;
    out = value;
    return true;
}

// Reads `count` words from `first` on as floats (angles in degrees become
// radians); false, with nothing written, when one of them is out of range.
bool ReadFloats(const CStringArray& words, size_t first, size_t count, float* out, bool degrees = false) {
    double values[4] = {};
    for (size_t i = 0; i < count; ++i) {
        if (!ReadReal(words[first + i], values[i])) return false;
    }
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(degrees ? values[i] * kDegreesToRadians : values[i]);
    }
    return true;
}

int32_t KindOf(const std::string& word) {
    if (word == "edge") return kZoneEdge;
    if (word == "brief") return kZoneBrief;
    return kZoneGame;
}

int32_t WeatherOf(const std::string& word) {
    if (word == "none") return 0;
    if (word == "snow") return 2;
    if (word == "tornado") return 3;
    return 1;
}

void WarnBadLine(const char* keyword, const SZoneRecord& zone) {
    TraceWarning("CZoneList::Parse.\n Bad value line of \"%s\" in zone \"%s\" skipped.\n", keyword,
                 zone.name.c_str());
}

} // namespace

bool CZoneList::Load(CTextManager& texts) {
    Parse(texts, "map.txt");
    return Parse(texts, "map-LMP.txt");
}

bool CZoneList::Parse(CTextManager& texts, const std::string& name) {
    int32_t length = 0;
    const char* data = texts.FindEntry(name, &length);
    if (!data) return false;
    ParseText(std::string_view(data, length > 0 ? static_cast<size_t>(length) : 0));
    return true;
}

void CZoneList::ParseText(std::string_view text) {
    CLineReader reader(text);
    // Keywords before the text's first "#zone" go to the last zone already in
    // the list, so a later text can add to an earlier one.
    SZoneRecord* zone = m_zones.empty() ? nullptr : &m_zones.back();
    SZoneExitRecord* exit = nullptr;
    CStringArray words;
    while (reader.ReadWords(words)) {
        if (words.empty() || words[0].rfind("##", 0) == 0) continue;
        const std::string& keyword = words[0];

        if (keyword == "#ostel") {
            if (words.size() < 2) continue;
            SZoneRegion region;
            region.name = words[1];
            for (std::string& value : region.values) {
                const CStringArray line = reader.ReadValue();
                value = line.empty() ? std::string() : line[0];
            }
            m_regions.push_back(std::move(region));
            continue;
        }
        if (keyword == "#zone") {
            if (words.size() < 4) continue;
            if (m_zones.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
                TraceWarning("CZoneList::Parse.\n Too many zones, \"%s\" skipped.\n", words[1].c_str());
                zone = nullptr;
                exit = nullptr;
                continue;
            }
            const auto index = static_cast<int32_t>(m_zones.size());
            SZoneRecord record;
            record.name = words[1];
            record.region = words[2];
            record.kind = KindOf(words[3]);
            m_zones.push_back(std::move(record));
            zone = &m_zones.back();
            exit = nullptr;
            // Only a region already declared lists the zone.
            if (SZoneRegion* region = FindRegionForUpdate(zone->region)) region->zones.push_back(index);
            continue;
        }
        // Every other keyword belongs to a zone; without one only the keyword
        // line itself is passed over.
        if (!zone) continue;

        if (keyword == "#res") {
            const CStringArray value = reader.ReadValue();
            if (value.size() >= 2) {
                zone->mapFile = value[0];
                zone->objectFile = value[1];
            }
        } else if (keyword == "#camera") {
            const CStringArray value = reader.ReadValue();
            if (!value.empty()) zone->camera = value[0];
        } else if (keyword == "#maps") {
            const CStringArray place = reader.ReadValue();
            if (place.size() >= 2) {
                zone->mapX = static_cast<int32_t>(ReadInteger(place[0]));
                zone->mapY = static_cast<int32_t>(ReadInteger(place[1]));
            }
            const CStringArray names = reader.ReadValue();
            if (names.size() >= 2) {
                zone->mapText1 = names[0];
                zone->mapText2 = names[1];
            }
        } else if (keyword == "#figure") {
            const CStringArray value = reader.ReadValue();
            if (!value.empty()) zone->figure = value[0];
        } else if (keyword == "#weather") {
            const CStringArray value = reader.ReadValue();
            if (!value.empty()) zone->weather = WeatherOf(value[0]);
        } else if (keyword == "#cage") {
            zone->cage = 1;
        } else if (keyword == "#restrict") {
            const CStringArray value = reader.ReadValue();
            if (value.size() >= 3) {
                if (ReadFloats(value, 0, 3, zone->restriction)) {
                    zone->restricted = 1;
                } else {
                    WarnBadLine("#restrict", *zone);
                }
            }
        } else if (keyword == "#sky") {
            const CStringArray value = reader.ReadValue();
            if (!value.empty()) zone->sky = value[0] == "cave" ? 1 : 0;
        } else if (keyword == "#exit") {
            zone->exits.emplace_back();
            exit = &zone->exits.back();
            const CStringArray value = reader.ReadValue();
            if (value.size() >= 2) {
                // The text counts entrances from 1.
                const int64_t entrance = ReadInteger(value[1]) - 1;
                if (entrance < 0) {
                    WarnBadLine("#exit", *zone);
                } else {
                    exit->targetZone = value[0];
                    exit->targetEntrance = static_cast<int32_t>(entrance);
                }
            }
        } else if (!exit) {
            // The exit keywords below change the current exit.
            continue;
        } else if (keyword == "#deploy" || keyword == "#remove") {
            const CStringArray value = reader.ReadValue();
            if (value.size() < 4) continue;
            float area[4] = {};
            float angle = 0.0f;
            if (!ReadFloats(value, 0, 4, area) || (value.size() >= 5 && !ReadFloats(value, 4, 1, &angle, true))) {
                WarnBadLine(keyword.c_str(), *zone);
                continue;
            }
            if (keyword == "#deploy") std::memcpy(exit->deployArea, area, sizeof area);
            std::memcpy(exit->removeArea, area, sizeof area);
            exit->areaAngle = angle;
        } else if (keyword == "#passtime") {
            const CStringArray value = reader.ReadValue();
            if (!value.empty() && !ReadFloats(value, 0, 1, &exit->passTime)) WarnBadLine("#passtime", *zone);
        } else if (keyword == "#view") {
            const CStringArray value = reader.ReadValue();
            float angle = 0.0f;
            if (!value.empty() && !ReadFloats(value, 0, 1, &angle, true)) {
                WarnBadLine("#view", *zone);
                continue;
            }
            exit->viewAngle = angle;
        } else if (keyword == "#deployangle") {
            exit->hasDeployAngle = 1;
            const CStringArray value = reader.ReadValue();
            float angle = 0.0f;
            if (!value.empty() && !ReadFloats(value, 0, 1, &angle, true)) {
                WarnBadLine("#deployangle", *zone);
                continue;
            }
            exit->deployAngle = angle;
        }
    }
}

const SZoneRecord* CZoneList::FindZone(std::string_view name) const {
    for (const SZoneRecord& zone : m_zones) {
        if (SameTextNoCase(zone.name, name)) return &zone;
    }
    return nullptr;
}

const SZoneRecord* CZoneList::FindZoneByMap(std::string_view mapName) const {
    for (const SZoneRecord& zone : m_zones) {
        if (SameTextNoCase(zone.mapFile, mapName)) return &zone;
    }
    return nullptr;
}

const SZoneRegion* CZoneList::FindRegion(std::string_view name) const {
    for (const SZoneRegion& region : m_regions) {
        if (SameTextNoCase(region.name, name)) return &region;
    }
    return nullptr;
}

SZoneRegion* CZoneList::FindRegionForUpdate(std::string_view name) {
    for (SZoneRegion& region : m_regions) {
        if (SameTextNoCase(region.name, name)) return &region;
    }
    return nullptr;
}

const SZoneRegion* CZoneList::FindRegionByObjectFile(std::string_view objectFile) const {
    for (const SZoneRecord& zone : m_zones) {
        if (SameTextNoCase(zone.objectFile, objectFile)) return FindRegion(zone.region);
    }
    return nullptr;
}

const SZoneRecord* CZoneList::GetZone(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_zones.size() ? &m_zones[static_cast<size_t>(index)] : nullptr;
}

const SZoneRegion* CZoneList::GetRegion(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_regions.size() ? &m_regions[static_cast<size_t>(index)]
                                                                        : nullptr;
}
