// The interface's part of a mission save, read as every save version lays it
// out, and the tutorial progress file.
#include <map>
#include <string>

#include "core/memory_stream.h"
#include "fuzz_support.h"
#include "ui/interface3d.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    CInterface3D root;
    root.PanelFlag(1) = 1;
    root.PanelValue(2) = 40;
    root.ScriptTutorialPage() = "intro";
    root.ScriptTutorialStep() = 2;
    root.LastQuest() = "q.fenbridge.sluice";
    CMemoryStream stream;
    root.WriteState(stream);
    FuzzBytes bytes(static_cast<size_t>(stream.GetSize()));
    stream.Seek(0);
    stream.Read(bytes.data(), stream.GetSize());
    // The count of tutorial pairs sits after the flags and the three values.
    seeds.AddWithLargeClaims("state", bytes, {15});
    seeds.Add("tutorial", std::string_view("battle 3\ncamp x\nlonely\r\nmap -2\n"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    for (int32_t version : {70, 71, 86, 93, 95}) {
        CMemoryStream stream;
        stream.Write(data, static_cast<int32_t>(size));
        stream.Seek(0);
        stream.SetVersion(version);
        CInterface3D root;
        root.ReadState(stream);
    }
    std::map<std::string, int32_t> progress;
    ReadTutorialProgress(std::string(reinterpret_cast<const char*>(data), size), progress);
}
