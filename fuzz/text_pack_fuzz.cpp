// Text packs: a named text read line by line, as words, record by record, as
// keyed strings and item texts, and texts formatted with arguments.
#include "core/text_manager.h"
#include "fuzz_support.h"
#include "reswriter/res_writer.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("records", std::string_view("## comment\n#quest Main Quest\nfirst line\n  ## indented\n#screen\nbody\r\n#phrase x\nend\n"));
    seeds.Add("words", std::string_view("say \"hi there\"\tnow\r\nnext \"open"));
    seeds.Add("format", std::string_view("%s %s (%d) %n%x%% %"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The input is every text of a small pack, so lookups by name and item key find it.
    std::vector<reswriter::ArchiveEntry> entries;
    for (const char* name : {"records", "string greeting", "string format_item1", "string item_weapon",
                             "weapon long_sword iron"})
        entries.push_back({name, FuzzBytes(data, data + size)});
    const std::filesystem::path pack = fuzz::ScratchFolder() / "texts.res";
    if (!reswriter::WriteArchive(pack, entries)) return;
    CTextManager texts;
    texts.Create();
    texts.AddSource(pack.string());
    if (texts.Open("records")) {
        std::string line;
        while (texts.ReadLine(line, true)) {
        }
        texts.Close();
    }
    if (texts.Open("records")) {
        CStringArray words;
        for (int i = 0; i < 64 && texts.ReadWords(words, true); ++i) {
        }
        texts.Close();
    }
    if (texts.Open("records")) {
        std::string body;
        texts.FindRecord("screen");
        for (int i = 0; i < 64 && texts.NextRecord(); ++i) texts.ReadText(body, true);
        texts.Close();
    }
    std::string out, name, description, kind;
    texts.GetString("greeting", out);
    CItemTextKey weapon;
    weapon.typeTag = 0x3004;
    weapon.prototype = "long_sword";
    weapon.material = "iron";
    texts.GetItemDescription(weapon, name, description, kind);
    texts.FormatItemName(weapon, out);
    FormatText(text, {"one", "two"});
    texts.Destroy();
}
