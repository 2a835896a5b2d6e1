// dmreg: the command-line tool for binary configuration registries (".reg").
//   dmreg build SOURCE REGISTRY   writes REGISTRY from its readable source
//                                 (the form is described in reswriter/reg_text.h)
// A fault in the source ends with "SOURCE: line N: reason" and exit code 1;
// wrong usage with exit code 2.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/file.h"
#include "reswriter/reg_text.h"

namespace {

int Usage() {
    std::fputs("usage: dmreg build SOURCE REGISTRY\n", stderr);
    return 2;
}

int Error(const std::string& text) {
    std::fprintf(stderr, "dmreg: %s\n", text.c_str());
    return 1;
}

int Build(const std::string& source, const std::string& registry) {
    std::string text;
    if (!platform::ReadWholeFile(source, text)) return Error("cannot read \"" + source + "\"");
    reswriter::RegistryBuilder builder;
    std::string error;
    if (!reswriter::ParseRegistryText(text, builder, error)) return Error(source + ": " + error);
    try {
        if (!builder.Write(registry)) return Error("cannot write \"" + registry + "\"");
    } catch (const std::length_error& e) {
        return Error(source + ": " + e.what());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
    return Usage();
}
