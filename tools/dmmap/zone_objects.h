#pragma once
// The objects of a zone as they stand on its AI map when the zone loads: the
// path graph that `dmmap graph` writes is computed with them in place, so
// that it agrees with the map the world server plays. The objects are made
// by the world's own zone-object code (MakeZoneObject) in a world of the
// tool's own, with the models built from their sources, and laid through the
// same map view the world server places them with.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CAIMap;

namespace mapwriter {

class CZoneObjectPlacer {
public:
    // `scratch`: a folder the placer may fill and remove (the models'
    // archive for the world's figure manager).
    explicit CZoneObjectPlacer(std::filesystem::path scratch);
    ~CZoneObjectPlacer();
    CZoneObjectPlacer(const CZoneObjectPlacer&) = delete;
    CZoneObjectPlacer& operator=(const CZoneObjectPlacer&) = delete;

    // Builds the models of every "NAME.model" of the folder. False with the
    // fault in `error`.
    bool LoadFigures(const std::filesystem::path& folder, std::string& error);
    // Makes the objects of a zone object source (units, effect sources and
    // magic traps lay nothing and are left out). False with the fault.
    bool LoadObjects(const std::filesystem::path& source, std::string& error);
    // Lays every object made on the map's object grid. The map must go
    // before the placer: its grid keeps the objects' views.
    bool Place(CAIMap& map, std::string& error);
    size_t GetObjectCount() const;

private:
    struct SWorld;
    std::filesystem::path m_scratch;
    std::unique_ptr<SWorld> m_world;
};

} // namespace mapwriter
