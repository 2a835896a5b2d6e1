#pragma once
// Settings a test's player has chosen in the options, written into the
// settings store of a run folder before the game starts there (the game
// reads its settings once, at start).
#include <filesystem>
#include <string>

#include "app/game_settings.h"
#include "platform/registry_store.h"

namespace testing_support {

// The player has switched the screens' tutorial pages off ("ShowTutorial"
// 0): no page opens unasked, so what the run sends the game view reaches
// it. `configHome` is the folder the run's XDG_CONFIG_HOME names.
inline void TurnTutorialsOff(const std::filesystem::path& configHome) {
    platform::RegistryStore store(configHome / "duskmoor");
    const std::string key = std::string("HKEY_CURRENT_USER\\") + kSettingsKeyPath + "\\Game Specific Settings";
    store.CreateKey(key);
    store.SetValue(key, "ShowTutorial", {platform::RegistryType::kDword, {0, 0, 0, 0}});
}

} // namespace testing_support
