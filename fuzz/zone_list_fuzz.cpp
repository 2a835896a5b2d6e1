// The zone list texts ("map.txt"): regions, zones and exits, and lookups.
#include "fuzz_support.h"
#include "world/zone_list.h"

// Zone A carries one of each optional section, while B and C are bare headers, so both full and
// empty zones are parsed.
void DmFuzzSeeds(FuzzSeeds& seeds) {
    seeds.Add("map", std::string_view(
                         "#ostel I\na\nb\nc\nd\ne\n#zone A I game\n#res\nm o\n#maps\n1 2\nx y\n#exit\nA 1\n"
                         "#deploy\n1 2 3 4 5\n#remove\n1 2 3 4\n#view\n4\n#deployangle\n3\n#passtime\n2\n"
                         "#restrict\n1 2 3\n#figure\nf\n#weather\nw\n#cage\nc\n#sky\ns\n#camera\n1 2 3\n"
                         "#zone B I edge\n#zone C I brief\n"));
}

void DmFuzzOne(const uint8_t* data, size_t size) {
    CZoneList list;
    list.ParseText(std::string_view(reinterpret_cast<const char*>(data), size));
    // The first half of the same text goes into the list already filled above. This gives a text
    // cut at an arbitrary byte, and names that may be present already.
    list.ParseText(std::string_view(reinterpret_cast<const char*>(data), size / 2));
    // The three names are those of the seed, so lookups can succeed on it and can miss on mutated
    // texts.
    list.FindZone("A");
    list.FindZoneByMap("m");
    list.FindRegion("I");
}
