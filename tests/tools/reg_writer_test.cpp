#include "reswriter/reg_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace reswriter;

namespace {

TEST(RegistryWriter, LaysOutHeaderSectionAndEntry) {
    RegistryBuilder b;
    b.Int("S", "k", 0x01020304);
    std::vector<uint8_t> image = b.Build();
    std::vector<uint8_t> expected = {
        0xFB, 0x3E, 0xAB, 0x45,              // magic
        0x01, 0x00,                          // one section
        0xFF, 0xFF, 0x0C, 0x00, 0x00, 0x00,  // chain end, section at 12
        0x01, 0x00, 0x01, 0x00, 'S',         // one entry, name length 1, name
        0xFF, 0xFF, 0x0B, 0x00, 0x00, 0x00,  // chain end, entry 11 bytes into the section
        0x00, 0x01, 0x00, 'k',               // integer, key length 1, key
        0x04, 0x03, 0x02, 0x01,              // value
    };
    EXPECT_EQ(image, expected);
}

TEST(RegistryWriter, ReplacesKeysIgnoringCaseAndRefusesOversizedFields) {
    RegistryBuilder b;
    b.Int("S", "key", 1).Int("s", "KEY", 2);
    std::vector<uint8_t> image = b.Build();
    EXPECT_EQ(image[5], 0);
    EXPECT_EQ(image[4], 1);  // one section
    EXPECT_EQ(image.back(), 0);
    EXPECT_EQ(image[image.size() - 4], 2);  // the later value wins

    RegistryBuilder big;
    EXPECT_THROW(big.String("S", "k", std::string(70000, 'x')), std::length_error);
}

} // namespace
