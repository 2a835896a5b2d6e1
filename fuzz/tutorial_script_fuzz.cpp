// The tutorial's page scripts ("tutorial " + key among the named texts): any
// bytes read into pages and their boxes.
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "screens/tutorial_screen.h"

void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("pages", std::string_view("title\n## note\n#screen\npage_1\n#position 100 100 250 4\n#rectangle 1 2 3 4\n"
                                        "#text coin\nentry_1\n#SCREEN\npage_2\n#Text\nentry_2\n"));
    seeds.Add("cut", std::string_view("t\n#screen\np\n#text"));
    seeds.Add("large", std::string_view("t\n#screen\np\n#position -2147483648 2147483647 99999999999 2147483647\n"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    // The input lives in a buffer of its exact size.
    const std::vector<char> text(data, data + size);
    STutorialScript script;
    ParseTutorialScript(std::string_view(text.data(), text.size()), script);
    for (const STutorialPage& page : script.pages) (void)TutorialBox(page);
}
