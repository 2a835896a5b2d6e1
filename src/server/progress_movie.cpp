#include "server/progress_movie.h"

#include <cctype>

#include "server/zone_list.h"

namespace {

bool SameNoCase(const std::string& a, const char* b) {
    const std::string other(b);
    if (a.size() != other.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(other[i])))
            return false;
    return true;
}

} // namespace

std::string ProgressMovieFor(const CZoneList& zones, const std::string& zone) {
    if (SameNoCase(zone, "gz1g") || SameNoCase(zone, "bz7g")) return "progres1.bik";
    const SZoneRecord* record = zones.FindZone(zone);
    if (!record) return "progres.bik";
    if (record->region == "rozuv") return "progres2.bik";
    if (record->region == "zozid") return "progres3.bik";
    if (record->region == "vovarudir") return "progres4.bik";
    return "progres.bik";
}
