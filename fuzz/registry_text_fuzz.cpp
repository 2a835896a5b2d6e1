// The readable source form of configuration registries (what `dmreg build`
// reads), and the registry built from what it accepted.
#include "core/file_registry.h"
#include "fuzz_support.h"
#include "reswriter/reg_text.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("registry", std::string_view(
                              "# a comment\n"
                              "[Section name]\n"
                              "Key name = float 10.5\n"
                              "Other key = int -3\n"
                              "Hex = int 0x7FFFFFFF\n"
                              "Title = string \"text with \\\"quotes\\\" and \\x7F escapes\"\n"
                              "Curve = float[] 25 30 50\n"
                              "Levels = int[] 1 2 3\n"
                              "Names = string[] \"one\" \"two\"\n"
                              "[Empty]\n"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    reswriter::RegistryBuilder builder;
    std::string error;
    if (!reswriter::ParseRegistryText(std::string_view(reinterpret_cast<const char*>(data), size), builder, error))
        return;
    try {
        const FuzzBytes image = builder.Build();
        CFileRegistry registry;
        registry.Attach(image.data(), image.size());
    } catch (const std::length_error&) {
        // More than a registry can hold is refused by the writer.
    }
}
