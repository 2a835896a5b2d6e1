// The briefings' phrase scripts ("briefing " + topic among the named texts):
// any bytes read step by step to the end.
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "screens/phrase_script.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("talk", std::string_view("title\n#show oswin\n#show bell 9 weapon\n## note\n#camera 2\n#phrase oswin 1\n"
                                       "text\ntwo lines\n#nolips\n#animation 3\n#camera 4 90 2.5 1.25\n#PHRASE hero\n"
                                       "x\n#hide bell\n#hide oswin run\n#phrase oswin x\nGo."));
    seeds.Add("cut", std::string_view("t\n#phrase"));
    seeds.Add("inline", std::string_view("t\n#phrase a 2147483648\nmid # line\n#show b -2147483648\n##\n#"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    // The input lives in a buffer of its exact size.
    const std::vector<char> text(data, data + size);
    const std::string_view view(text.data(), text.size());
    (void)CPhraseScript::ShownNames(view);
    CPhraseScript script;
    if (!script.Open(view)) return;
    SPhraseStep step;
    // Every step reads at least one line, so the walk ends.
    for (size_t steps = 0; script.ReadStep(step) && steps <= size; ++steps)
        (void)ComposePhrase(step.speaker, step.text, step.lips);
}
