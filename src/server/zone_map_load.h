#pragma once
// Zone loading's shared step: one zone object file read into the world
// server (zone_load.cpp), used by the map loading of zone_map_load.cpp.
#include <string>

class CWorldServer;

// Reads the object file at path (already resolved) and makes its objects;
// the zone script goes to the zone holder unless skipScript. A file that
// cannot be opened or read ends the program with the loader's message.
bool LoadZoneObjectFile(CWorldServer& server, const std::string& path, bool skipScript);
