#pragma once
// The loading services of the AI map over the game's resource archives
// (".res") and binary configuration registries (".reg").
#include <string>

#include "ai/ai_load_services.h"

class CAIArchiveServices final : public IAILoadServices {
public:
    // resourceFolder: the folder of the resource archives, where "aiinfo.res" lies.
    explicit CAIArchiveServices(std::string resourceFolder) : m_folder(std::move(resourceFolder)) {}

    // None when the file cannot be opened; a file that opens but is no archive
    // ends the program with the archive reader's message.
    std::unique_ptr<IAIResourceArchive> OpenArchive(const std::string& path) override;
    std::string GetResourceFolder() const override { return m_folder; }
    std::unique_ptr<IAIRegistry> AttachRegistry(std::span<const uint8_t> image) override;

private:
    std::string m_folder;
};
