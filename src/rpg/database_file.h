#pragma once
// Shared plumbing of the databases held in "database.res": opening a member
// of the resource archive, and moving a database image (one keyed chunk
// archive) between bytes and a reading or writing CTagArchive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CTagArchive;

// Reads `image` as a keyed chunk archive (format version 1) and lets
// `exchange` read from it. Any bytes are accepted: what the image does not
// hold reads as missing.
void ReadDatabaseImage(const uint8_t* image, size_t size, const std::function<void(CTagArchive&)>& exchange);
// Lets `exchange` write into a new archive and answers its image.
std::vector<uint8_t> WriteDatabaseImage(const std::function<void(CTagArchive&)>& exchange);

