/*
 * Checks the wording and limits of error output: the text for a DirectX code, the fatal message
 * box, trace warnings, exceptions and the description of an animation key. A fatal report ends the
 * process, so the tests hold a FatalTrap, which collects the boxes and lets the end of the process
 * arrive as a ProcessEnded exception with the exit code. Setting a handler or hook returns the
 * previous one, which a test puts back before the locals its lambda refers to go away.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fatal_trap.h"

using testing_support::FatalTrap;
using testing_support::ProcessEnded;

TEST(DXErrorText, KnownAndUnknownCodes) {
    EXPECT_STREQ(GetDXErrorText(0), "No error.\n");
    EXPECT_STREQ(GetDXErrorText(0x12345678), "Unrecognized error value.\n");
    EXPECT_STREQ(GetDXErrorText(0x88760231),
                 "The GUID passed to the DirectDrawCreate function is not a valid DirectDraw driver identifier\n"
                 "Probably you have a wrong driver\n");
    // Two codes can share one text; EXPECT_STREQ compares the characters, not the pointers.
    EXPECT_STREQ(GetDXErrorText(0x8007000E), GetDXErrorText(0x8876017C));
    EXPECT_STREQ(GetDXErrorText(0x887602F8), "Previous scene has not been completed\nCall EndScene() first!\n");
    EXPECT_STREQ(GetDXErrorText(0x88760316), "D3DERR_ZBUFFER_NOTPRESENT\n");
    EXPECT_STREQ(GetDXErrorText(0x80004005), "Generic failure.\n");
}

TEST(DXErrorText, EveryTextEndsInALineFeed) {
    // Runs through 0x831 = 2097 consecutive codes, known or not, since the fallback text ends in a
    // line feed as well. An empty text stops the test, because back() on an empty string is
    // undefined.
    for (uint32_t code = 0x88760000; code <= 0x88760830; ++code) {
        std::string text = GetDXErrorText(code);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << std::hex << code;
    }
}

TEST(FatalReport, HResultTextAndExitCode) {
    FatalTrap trap;
    try {
        ReportFatalHResult(0x887601C2, "%s", "msg");
        // Reached only if the report returned to its caller, which a fatal report must not do.
        FAIL();
    } catch (const ProcessEnded& e) {
        EXPECT_EQ(e.code, -1);
    }
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, std::string("msg (0x887601C2) ") + GetDXErrorText(0x887601C2));
    // Compares only bits 4 to 7 of the box type and leaves the others free; the ReportFatalError
    // tests compare the whole value.
    EXPECT_EQ(trap.boxes[0].type & 0xF0u, 0x10u);
}

TEST(FatalReport, LongTextIsCutTo1023Characters) {
    FatalTrap trap;
    std::string longText(2000, 'x');
    try {
        ReportFatalError("%s", longText.c_str());
        FAIL();
    } catch (const ProcessEnded& e) {
        EXPECT_EQ(e.code, -1);
    }
    ASSERT_EQ(trap.boxes.size(), 1u);
    // The limit applies to the finished text, not to the format, which is two characters long
    // here.
    EXPECT_EQ(trap.boxes[0].text.size(), 1023u);
    EXPECT_EQ(trap.boxes[0].type, 0x10u);
}

TEST(FatalReport, DataTextIsNeverAFormat) {
    FatalTrap trap;
    // Must come out verbatim. If the finished message were formatted a second time, %s and %d
    // would fetch arguments that do not exist and %n would write through one.
    const char* fromData = "file%s%n%d.res";
    try {
        ReportFatalError("Can't open \"%s\"\n", fromData);
    } catch (const ProcessEnded&) {
    }
    ASSERT_EQ(trap.boxes.size(), 1u);
    EXPECT_EQ(trap.boxes[0].text, "Can't open \"file%s%n%d.res\"\n");
}

TEST(FatalReport, InstalledHandlerReceivesTheText) {
    FatalTrap trap;
    std::string seen;
    uint32_t seenType = 0;
    // Receives the box in place of the trap, which is why trap.boxes is empty at the end. The end
    // of the process still arrives as ProcessEnded.
    auto previous = SetFatalMessageBoxHandler([&](const std::string& text, uint32_t type) {
        seen = text;
        seenType = type;
        return 1;
    });
    try {
        ReportFatalError("Wrong format resource file \"%s\"", "a.res");
    } catch (const ProcessEnded&) {
    }
    SetFatalMessageBoxHandler(previous);
    EXPECT_EQ(seen, "Wrong format resource file \"a.res\"");
    EXPECT_EQ(seenType, 0x10u);
    EXPECT_TRUE(trap.boxes.empty());
}

TEST(TraceWarning, NoEffectWithoutHookAndObservableWithOne) {
    TraceWarning("CFileRegistry::FindData().\nWrong type of entry.\n");
    std::string seen;
    auto previous = SetTraceWarningHook([&](const std::string& t) { seen = t; });
    TraceWarning("CTextureManager::LoadTexture.\n Can't find texture \"%s\"\n", "grass");
    SetTraceWarningHook(previous);
    EXPECT_EQ(seen, "CTextureManager::LoadTexture.\n Can't find texture \"grass\"\n");
}

TEST(Exceptions, MessagesAndCodes) {
    try {
        throw CGameException("CWorldServer::LoadMap.\n Can't load .mob file \"%s\".\n", "z.mob");
    } catch (const CGameException& e) {
        EXPECT_STREQ(e.GetMessage(), "CWorldServer::LoadMap.\n Can't load .mob file \"z.mob\".\n");
    }
    try {
        throw CDXException(0x887601C2u, "Lock %d", 3);
    } catch (const CGameException& e) {
        // Caught through the base class to show that the derived object and its code survive the
        // throw. ASSERT_NE stops the test before a null pointer could be used.
        auto* dx = dynamic_cast<const CDXException*>(&e);
        ASSERT_NE(dx, nullptr);
        EXPECT_EQ(dx->GetResult(), 0x887601C2u);
        EXPECT_EQ(std::string(e.GetMessage()), std::string("Lock 3 (0x887601C2) ") + GetDXErrorText(0x887601C2));
    }
    // Without a code the text stands alone, with no code or lookup text appended, and the result
    // is 0.
    CDXException plain("plain");
    EXPECT_EQ(plain.GetResult(), 0u);
    EXPECT_STREQ(plain.what(), "plain");
    std::string longText(3000, 'y');
    // The 3000 characters exceed the limit on their own, so the whole message ends at 1023.
    CDXException cut(0x80004005u, "%s", longText.c_str());
    EXPECT_EQ(std::string(cut.GetMessage()).size(), 1023u);
}

TEST(DescribeAnimationKey, Pieces) {
    // A key packs the state into bits 15 to 17, the action into bits 18 to 21, the modifier from
    // bit 22 on, the stage into the top two bits and the weapons into the low bits. For example,
    // 0x280000 | 0x180000 = 0x380000, and 14 in the action field names no action. The modifier's
    // wording depends on the other fields: 5 gives Special5 for a Special action but prints
    // nothing for Cross in state Lie.
    struct Case {
        uint32_t key;
        const char* text;
    } cases[] = {
        {0x00000000u | 0x180000u | 0x40000000u | 0x3u,
         "State Neutral. Action Idle. Modifier Unknown. Stage Start. Weapons: sword, axe, "},
        {0x10000u | 0x080000u | 0x400000u | 0x80000000u | 0x40u,
         "State Attack. Action Attack. has directions :). Stage Cycle. Weapons: crossbow"},
        {0x20000u | 0x240000u | 0xC00000u, "State Warry. Action Cross. Modifier cross-to-warry. Stage Unique. Weapons: "},
        {0x30000u | 0x240000u | 0x1400000u, "State Lie. Action Cross. Stage Unique. Weapons: "},
        {0x38000u | 0x040000u | (5u << 22) | 0xC0000000u,
         "State Unknown. Action Special. Modifier Special5 Stage End. Weapons: "},
        {0x280000u | 0x180000u, "State Neutral. Action Unknown. Stage Unique. Weapons: "},
        {0x180000u | 0x800000u | 0x20u, "State Neutral. Action Idle. Modifier LookAround. Stage Unique. Weapons: bow, "},
    };
    for (const auto& c : cases) EXPECT_STREQ(DescribeAnimationKey(c.key), c.text) << std::hex << c.key;
}
