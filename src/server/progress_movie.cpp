/*
 * Picks the loading movie by testing two zone names first, ignoring case, then the region in the
 * zone's record; an unlisted zone or unmatched region gets the default.
 */
#include "server/progress_movie.h"

#include <cctype>

#include "world/zone_list.h"
#include "core/text_compare.h"

std::string ProgressMovieFor(const CZoneList& zones, const std::string& zone) {
    if (SameTextNoCase(zone, "gz1g") || SameTextNoCase(zone, "bz7g")) return "progres1.bik";
    const SZoneRecord* record = zones.FindZone(zone);
    if (!record) return "progres.bik";
    if (record->region == "rozuv") return "progres2.bik";
    if (record->region == "zozid") return "progres3.bik";
    if (record->region == "vovarudir") return "progres4.bik";
    return "progres.bik";
}
