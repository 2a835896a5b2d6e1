// Binary configuration registries (".reg"): sections, entries and every value
// form, and the AI parameters read from such a file.
#include "ai/ai_parameters.h"
#include "core/file_registry.h"
#include "fuzz_support.h"
#include "reswriter/reg_writer.h"

// The seed is one registry holding every value form the builder calls here offer, plus an empty
// section and Logic entries. DmFuzzOne reads an input twice: first in memory, listing sections and
// keys and trying the getters on each key, then as a file loaded by CAIParameters. A fatal report
// in the first part ends the input before the file is written.
void DmFuzzSeeds(FuzzSeeds& seeds) {
    reswriter::RegistryBuilder registry;
    registry.Int("Main", "count", 3)
        .Float("Main", "scale", 1.5f)
        .String("Main", "name", "value")
        .IntArray("Main", "ints", {1, -2, 3, 4})
        .FloatArray("Lists", "floats", {0.5f, 2.0f})
        .StringArray("Lists", "texts", {"a", "", "ccc"})
        .Section("Empty")
        .Int("Logic", "GuardStayTime", 50)
        .Float("Logic", "GuardRadius", 12.0f);
    // Header fields: section count and table offsets.
    seeds.AddWithLargeClaims("registry", registry.Build(), {4, 8, 12, 16, 20});
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CFileRegistry registry;
    if (registry.Attach(data, size)) {
        std::vector<std::string> sections;
        registry.GetSections(sections);
        for (const std::string& section : sections) {
            std::vector<std::string> keys;
            registry.GetEntries(section.c_str(), keys);
            for (const std::string& key : keys) {
                const char* s = section.c_str();
                const char* k = key.c_str();
                // The getters run whatever form the entry holds, so a text such as "value" is also
                // asked for as a number, an array and a rectangle.
                registry.GetInt(s, k, int32_t{0});
                // The type of the default picks the overload, here the one-byte read.
                registry.GetInt(s, k, uint8_t{0});
                registry.GetFloat(s, k, 0.0f);
                registry.GetDouble(s, k, 0.0);
                registry.GetString(s, k, std::string("d"));
                char buffer[8];
                // Declared anew for each key, so each call starts with the full 8 bytes even if it
                // changes length.
                int32_t length = sizeof buffer;
                registry.GetString(s, k, buffer, length, "d");
                std::vector<int32_t> ints;
                registry.GetIntArray(s, k, ints);
                CAlignedArray<int16_t> shorts;
                registry.GetIntArray(s, k, shorts);
                CAlignedArray<float> floats;
                registry.GetFloatArray(s, k, floats);
                std::vector<std::string> texts;
                registry.GetStringArray(s, k, texts);
                registry.GetCRect(s, k, 0, 0, 0, 0);
                registry.GetCPoint(s, k, 0, 0);
            }
        }
        registry.Close();
    }
    // Bytes that Attach refused still go to the file, so Load meets them as well.
    const std::filesystem::path path = fuzz::ScratchFile(data, size, "input.reg");
    CAIParameters parameters;
    parameters.Load(path.string());
}
