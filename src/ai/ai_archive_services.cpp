/*
 * Gives the AI code read access to game archives and registries through two small adapters over
 * the engine's own resource and registry classes. An archive is opened by path, and each entry
 * asked for is returned as a separate copy, so callers hold no pointer into the archive. A
 * registry is attached to a private copy of the bytes handed in, which stays with the view because
 * lookups go on reading it. Both factory methods return null on failure, so callers must test the
 * result before use.
 */
#include "ai/ai_archive_services.h"

#include "core/file_registry.h"
#include "core/mapped_resource.h"
#include "core/resource_base.h"
#include "platform/file.h"

namespace {

class CArchiveView final : public IAIResourceArchive {
public:
    std::vector<std::string> FindEntries(std::string_view pattern) const override {
        std::vector<std::string> names;
        // The pattern is copied into a string because a string_view need not end in a zero byte,
        // which c_str() supplies.
        resource.FindEntries(names, std::string(pattern).c_str());
        return names;
    }

    std::optional<std::vector<uint8_t>> GetEntry(std::string_view name) const override {
        int32_t size = 0;
        void* data = resource.GetEntry(std::string(name).c_str(), &size);
        if (data == nullptr) return std::nullopt;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // A size of zero or below gives an empty vector, which is still distinct from the nullopt
        // of an entry that was not found. The copy must be made before CloseFile, after which the
        // data pointer is no longer to be used.
        std::vector<uint8_t> copy(bytes, bytes + (size > 0 ? size : 0));
        resource.CloseFile(data);
        return copy;
    }

    // Mutable because the interface's methods are const, while finding, opening and closing
    // entries go through the resource's non-const methods.
    mutable CMappedResource resource;
};

// The registry reads its image in place: the view keeps the image alive.
class CRegistryView final : public IAIRegistry {
public:
    std::vector<std::string> GetSections() const override {
        std::vector<std::string> sections;
        registry.GetSections(sections);
        return sections;
    }
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) const override {
        return registry.GetString(section.c_str(), key.c_str(), fallback);
    }
    int32_t GetInt(const std::string& section, const std::string& key, int32_t fallback) const override {
        return registry.GetInt(section.c_str(), key.c_str(), fallback);
    }

    // Declared before the registry so that it is destroyed after it; swapping the two would leave
    // the registry pointing at freed bytes during its own destruction. The vector must not be
    // resized once the registry is attached.
    std::vector<uint8_t> image;
    CFileRegistry registry;
};

} // namespace

std::unique_ptr<IAIResourceArchive> CAIArchiveServices::OpenArchive(const std::string& path) {
    platform::File probe;
    // Opening the file once first turns a missing or unreadable path into a null result, before
    // any view is made.
    if (!probe.Open(ResolveGameFilePath(path.c_str()), platform::File::kRead)) return nullptr;
    probe.Close();
    auto view = std::make_unique<CArchiveView>();
    view->resource.OpenResource(path.c_str());
    return view;
}

std::unique_ptr<IAIRegistry> CAIArchiveServices::AttachRegistry(std::span<const uint8_t> image) {
    auto view = std::make_unique<CRegistryView>();
    // The caller's span may go away after this call. The attach below must use the copy, not the
    // span, and the copy stays put because the view is on the heap and only its pointer is
    // returned.
    view->image.assign(image.begin(), image.end());
    if (view->registry.Attach(view->image.data(), view->image.size()) == 0) return nullptr;
    return view;
}
