#pragma once
// The demo data's resource pack (the models' animations among it) as archive
// entries, for the map-object managers of servers that play the demo zones.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "reswriter/res_writer.h"
#include "support/demo_databases.h"

namespace server_testing {

// Empty when the pack cannot be read.
inline std::vector<reswriter::ArchiveEntry> DemoResources() {
    std::vector<uint8_t> image;
    std::vector<reswriter::ArchiveListing> listing;
    std::string error;
    std::vector<reswriter::ArchiveEntry> entries;
    if (!platform::ReadWholeFile(testing_support::DemoResourcesFolder() + "database.res", image) ||
        !reswriter::ReadArchive(image, listing, error))
        return entries;
    for (const auto& entry : listing) {
        const uint8_t* data = image.data() + entry.offset;
        entries.push_back({entry.name, std::vector<uint8_t>(data, data + entry.size)});
    }
    return entries;
}

} // namespace server_testing
