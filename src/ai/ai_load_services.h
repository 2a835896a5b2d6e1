#pragma once
// What loading the AI map reads, seen through narrow views: the zone's map
// archive, "aiinfo.res" and the "tileDesc.reg" registry inside it.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An opened resource archive. Entry names compare without case.
class IAIResourceArchive {
public:
    virtual ~IAIResourceArchive() = default;
    // Names of the entries that match a pattern such as "*.mp", in archive order.
    virtual std::vector<std::string> FindEntries(std::string_view pattern) const = 0;
    // The bytes of an entry; none when the archive has no such entry.
    virtual std::optional<std::vector<uint8_t>> GetEntry(std::string_view name) const = 0;
};

// A binary configuration registry: sections of named values.
class IAIRegistry {
public:
    virtual ~IAIRegistry() = default;
    virtual std::vector<std::string> GetSections() const = 0;
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& fallback) const = 0;
    virtual int32_t GetInt(const std::string& section, const std::string& key, int32_t fallback) const = 0;
};

class IAILoadServices {
public:
    virtual ~IAILoadServices() = default;
    // Opens a ".res" archive; none when it cannot be opened.
    virtual std::unique_ptr<IAIResourceArchive> OpenArchive(const std::string& path) = 0;
    // The folder of the resource archives ("aiinfo.res" lies there).
    virtual std::string GetResourceFolder() const = 0;
    // Attaches a registry image; none when its format is wrong.
    virtual std::unique_ptr<IAIRegistry> AttachRegistry(std::span<const uint8_t> image) = 0;
};
