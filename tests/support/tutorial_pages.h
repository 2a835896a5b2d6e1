#pragma once
// The tutorial pages a newcomer meets unasked (a zone's first pages, the
// global map's, the quest log's), closed in program tests as a player closes
// them.
#include "app/game_program.h"
#include "platform/window_messages.h"
#include "screens/tutorial_screen.h"
#include "support/window_input.h"
#include "ui/interface3d.h"

namespace testing_support {

// The tutorial page on top, or null. While one is there, Escape goes to it
// once `interval` frames have passed since the last key (`lastPress`, which
// this updates): one key at a time, so that none reaches the screen below.
inline CTutorialScreen* CloseTutorialPage(CGameProgram& p, int frame, int& lastPress, int interval = 5) {
    auto* page = dynamic_cast<CTutorialScreen*>(p.GetInterface()->Root().GetActiveScreen());
    if (page && frame >= lastPress + interval) {
        constexpr uint32_t kEscapeScan = 1;
        Press(p, platform::VK_ESCAPE, kEscapeScan);
        lastPress = frame;
    }
    return page;
}

} // namespace testing_support
