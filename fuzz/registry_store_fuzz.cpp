// The registry store's file: keys, values and a change written back.
#include "fuzz_support.h"
#include "platform/file.h"
#include "platform/registry_store.h"

namespace {

// Reads every value of a key and then goes down into its subkeys, depth first. The root is the
// empty path, and its children are joined without a leading backslash.
void Walk(platform::RegistryStore& store, const std::string& path, int depth) {
    std::vector<std::string> values;
    store.EnumValues(path, values);
    for (const std::string& name : values) {
        platform::RegistryValue value;
        store.GetValue(path, name, value);
    }
    std::vector<std::string> keys;
    store.EnumSubKeys(path, keys);
    // The root is depth 0, so keys down to depth 6 have their values read and nothing below them
    // is entered. This bounds the recursion however deeply an input nests its keys.
    if (depth < 6)
        for (const std::string& key : keys) Walk(store, path.empty() ? key : path + "\\" + key, depth + 1);
}

} // namespace

void DmFuzzSeeds(FuzzSeeds& seeds) {
    const std::filesystem::path folder = fuzz::ScratchFolder() / "seed-registry";
    {
        // The inner block ends the store's life before its file is read back and the folder
        // removed.
        platform::RegistryStore store(folder);
        const std::string key = "Software\\Maker\\Duskmoor\\Video";
        store.CreateKey(key);
        // The bytes are low first: 0x0320 is 800.
        store.SetValue(key, "Width", {platform::RegistryType::kDword, {0x20, 0x03, 0, 0}});
        store.SetValue(key, "Name", {platform::RegistryType::kString, {'a', ' ', '"', '\\'}});
        store.SetValue(key, "Raw", {platform::RegistryType::kBinary, {0, 1, 2, 255}});
        store.CreateKey("Software\\Maker\\Duskmoor\\Empty");
        store.Flush();
    }
    FuzzBytes bytes;
    platform::ReadWholeFile(folder / platform::RegistryStore::kFileName, bytes);
    std::filesystem::remove_all(folder);
    seeds.Add("store", bytes);
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    const std::filesystem::path folder = fuzz::ScratchFolder() / "registry";
    // The folder is shared by all inputs, so what the last one left is cleared first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // The file has to be in place before the store is opened on the folder.
    platform::WriteWholeFile(folder / platform::RegistryStore::kFileName, data, size);
    platform::RegistryStore store(folder);
    Walk(store, "", 0);
    store.TakeLoadWarning();
    // The change comes after the walk, so the walk sees only what the input gave.
    store.SetValue("Software", "x", {platform::RegistryType::kDword, {1, 0, 0, 0}});
}
