/*
 * Keeps the program's settings in one global record and carries them to and from a registry key.
 * The constructor fills in built-in defaults, and a read then offers the values already in the
 * record as fallbacks for nearly all kinds of key, so construction has to come first. Reading and
 * writing both go through VisitKeys, which hands their callbacks a section, a key, a kind and a
 * field address; the kind picks the conversion. Some stored forms are coarser than the fields, so
 * a float written and read back may come out slightly different.
 */
#include "app/game_settings.h"

#include <cstdio>
#include <cstdlib>

#include "core/win_registry.h"

// Holds the constructor's defaults until a registry read is run on it. It is built during static
// initialisation, so constructors of globals in other source files cannot count on it being ready.
CGameSettings g_GameSettings;

namespace {

// The colour keys hold 0..255 in the store and 0..1 in the record.
constexpr float kColourScale = 0.003921569f;

// Drops the fraction toward zero, so 127.5 gives 127 and -1.5 gives -1. The range test comes
// before the cast because converting an out-of-range float to an integer is undefined in C++. It
// is written as a negated "inside" test so that NaN, which fails both comparisons, also ends up as
// INT32_MIN.
int32_t Truncate(float f) {
    // Values outside the 32-bit range give the processor's "integer indefinite".
    if (!(f > -2147483649.0f && f < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(f);
}

} // namespace

// These values double as the fallbacks of the first registry read, so changing one also changes
// what a machine without that key gets. A key of kind kIntZeroDefault is the exception: its
// fallback is 0, whatever is set here.
CGameSettings::CGameSettings()
    : statisticsSection("Statistics Output Settings"),
      gameSpecificSection("Game Specific Settings"),
      terrainSection("Terrain Settings"),
      generalSection("General Settings"),
      cameraSection("Camera Settings"),
      shadowSection("Shadow Settings"),
      pathSection("Path Settings"),
      networkSection("Network Settings"),
      workPath(".\\"),
      resourcesPath(".\\res\\"),
      cdromPath(".\\"),
      drawingTarget(0),
      videoWidth(800),
      videoHeight(600),
      videoColorDepthInBits(16),
      videoZBufferDepthInBits(16),
      videoRefreshRate(0),
      fullScreen(1),
      joystick(0),
      video(1),
      audio(1),
      audioStreaming(100),
      audioSFX(100),
      audioSpeech(100),
      dithering(0),
      specular(0),
      antialiasing(0),
      textureQuality(1),
      mipmapping(0),
      filtering(1),
      perspectiveCorrection(1),
      showParticles(1),
      fpsIndependentCursor(1),
      automaticQuantization(0),
      movieCapturingFPS(15),
      brightness(0.0f),
      contrast(0.0f),
      gamma(0.0f),
      reverseStereo(0),
      shadowQuality(0),
      heroShadow(1),
      unitShadow(1),
      buildingShadow(0),
      floraShadow(0),
      otherShadow(0),
      shadowLightingFreq(10000),
      floraSpecialLight(0),
      lod1(40.0f),
      lod2(75.0f),
      borderFogDistance(32.0f),
      enableWaterWaves(1),
      enableSelfShadowing(0),
      enableDynamicLights(1),
      terrainLightingFreq(1000),
      shadowingFreq(6000),
      enableFootprints(1),
      enableBloodprints(1),
      enableFireprints(1),
      enableBloodprintsRelight(0),
      createOutputInfo(0),
      numberOfFrames(-1),
      cameraFlipXAxis(1.0f),
      cameraFlipYAxis(1.0f),
      cameraMinHeight(4.0f),
      cameraMaxHeight(100.0f),
      cameraDefaultHeight(30.0f),
      cameraDefaultXDeploy(0.0f),
      cameraDefaultYDeploy(0.0f),
      cameraMinDistanceToCarrier(4.0f),
      cameraMaxDistanceToCarrier(100.0f),
      cameraMinLimitDistanceToCarrier(3.0f),
      cameraMaxLimitDistanceToCarrier(80.0f),
      cameraDefaultDistanceToCarrier(30.0f),
      cameraBriefingMinDistanceToCarrier(4.0f),
      cameraBriefingMaxDistanceToCarrier(100.0f),
      cameraBriefingMinLimitDistanceToCarrier(3.0f),
      cameraBriefingMaxLimitDistanceToCarrier(80.0f),
      cameraBriefingMinPitch(30.0f),
      cameraBriefingMaxPitch(60.0f),
      cameraBorderScrollArea(5),
      cameraFrameSelectionSensetiveArea(20),
      cameraTerrainSensetiveArea(10.0f),
      cameraDefaultScrollSpeed(1.0f),
      cameraDefaultScrollPowerMouse(1.0f),
      cameraDefaultScrollPowerKeyboard(0.5f),
      cameraDefaultRotateSpeed(1.0f),
      cameraDefaultRotatePowerMouse(1.0f),
      cameraDefaultRotatePowerKeyboard(0.5f),
      cameraDefaultPitchSpeed(1.0f),
      cameraDefaultPitchPowerMouse(1.0f),
      cameraDefaultPitchPowerKeyboard(0.5f),
      cameraDefaultZoomSpeed(1.0f),
      cameraDefaultZoomPowerMouse(1.0f),
      cameraDefaultZoomPowerKeyboard(0.5f),
      cameraShortcuts{},
      cameraDefaultMinPitch(20.0f),
      cameraDefaultMaxPitch(80.0f),
      nearClipDistance(2.0f),
      farClipDistance(100.0f),
      defaultWindForce(0.4f),
      defaultTimeScale(60),
      useSWCursors(1),
      selectionType(0),
      cornerSize(0.5f),
      drawVisibleOnly(1),
      drawPath(1),
      drawFlyingHP(1),
      showTutorial(1),
      autosave(1),
      toolTipTime(0.5f),
      switchFilters(1),
      fontCharSet("english"),
      keyboardLayout(1033),
      objectsLightingCoeff(1.0f),
      heroLightR(255.0f / 255.0f),
      heroLightG(236.0f / 255.0f),
      heroLightB(170.0f / 255.0f),
      heroLightRadius(10.0f),
      questLightR(200.0f / 255.0f),
      questLightG(255.0f / 255.0f),
      questLightB(255.0f / 255.0f),
      questLightRadius(10.0f),
      currentDifficulty(0),
      storedDifficulty(0),
      defaultMapName("none"),
      defaultStreamingSound("none"),
      fogNightStartDistance(50.0f),
      fogDayStartDistance(90.0f) {
    // Done in the body, when all members are initialised, because each shortcut copies
    // cameraDefaultDistanceToCarrier (30 here). The copy is made once; a different default
    // distance read later does not reach the shortcuts through this loop.
    for (CCameraShortcut& s : cameraShortcuts)
        s = CCameraShortcut{cameraDefaultDistanceToCarrier, 0.0f, 0.0f, 1.0f, 0.0f, 45.0f};
}

// False means the key could not be opened and no field was touched. True says only that it opened,
// not that any value was found in it.
bool CGameSettings::ReadRegistry(const char* keyPath) {
    CWinRegistry registry;
    if (!registry.Open(keyPath)) return false;
    ReadRegistry(registry);
    return true;
}

bool CGameSettings::WriteRegistry(const char* keyPath) {
    CWinRegistry registry;
    if (!registry.Open(keyPath)) return false;
    WriteRegistry(registry);
    return true;
}

void CGameSettings::ReadRegistry(CWinRegistry& reg) {
    VisitKeys([&](const char* section, const char* key, Kind kind, void* field) {
        switch (kind) {
        case Kind::kInt: {
            auto* v = static_cast<int32_t*>(field);
            *v = reg.GetDWordInt(section, key, *v);
            break;
        }
        // The fallback is 0 and not the field's present value, so a missing key clears the
        // setting.
        case Kind::kIntZeroDefault:
            *static_cast<int32_t*>(field) = reg.GetDWordInt(section, key, int32_t(0));
            break;
        case Kind::kUInt: {
            auto* v = static_cast<uint32_t*>(field);
            *v = reg.GetDWordInt(section, key, *v);
            break;
        }
        case Kind::kFloat: {
            // Only a BINARY value of exactly four bytes replaces the field.
            auto* v = static_cast<float*>(field);
            // The value lands in a temporary first, so a result of the wrong size never reaches
            // the field.
            float read = *v;
            if (reg.GetBinInt(section, key, v, 4, &read) == 4) *v = read;
            break;
        }
        case Kind::kString: {
            auto* v = static_cast<std::string*>(field);
            *v = reg.GetStringInt(section, key, *v);
            break;
        }
        // One key fills two members, so the field address is not used. "800x600" splits at index 3
        // into 800 and 600. Text without a lower-case x leaves both sizes as they were.
        case Kind::kResolution: {
            char current[32];
            std::snprintf(current, sizeof current, "%dx%d", videoWidth, videoHeight);
            std::string text = reg.GetStringInt(section, key, current);
            size_t x = text.find('x');
            if (x != std::string::npos) {
                videoWidth = static_cast<int32_t>(std::strtol(text.substr(0, x).c_str(), nullptr, 10));
                videoHeight = static_cast<int32_t>(std::strtol(text.c_str() + x + 1, nullptr, 10));
            }
            break;
        }
        // The store holds a flag and the field a sign: nonzero reads as -1, zero as 1. The
        // fallback is worked out from the present sign, so a missing key keeps a flipped axis
        // flipped.
        case Kind::kFlipAxis: {
            auto* v = static_cast<float*>(field);
            *v = reg.GetDWordInt(section, key, int32_t(*v == -1.0f ? 1 : 0)) != 0 ? -1.0f : 1.0f;
            break;
        }
        // The fallback makes the same trip through whole steps as a stored value, so even a
        // missing key can shift the field: 0.5 becomes 127.5, then 127, then about 0.498.
        case Kind::kColour: {
            auto* v = static_cast<float*>(field);
            *v = static_cast<float>(reg.GetDWordInt(section, key, Truncate(*v * 255.0f))) * kColourScale;
            break;
        }
        // Radii are stored as whole numbers, and the fallback is truncated too: 10.7 becomes 10
        // even when the key is missing.
        case Kind::kRadius: {
            auto* v = static_cast<float*>(field);
            *v = static_cast<float>(reg.GetDWordInt(section, key, Truncate(*v)));
            break;
        }
        // Both difficulty members are set from the one key, so a read also discards a current
        // level that differed from the stored one.
        case Kind::kDifficulty:
            storedDifficulty = static_cast<int32_t>(reg.GetDWordInt(section, key, uint32_t(storedDifficulty)));
            currentDifficulty = storedDifficulty;
            break;
        }
    });
}

// Each case has to mirror its counterpart in ReadRegistry, since both walk the same keys; a new
// kind needs a case in both switches.
void CGameSettings::WriteRegistry(CWinRegistry& reg) const {
    // The visitor only reads the fields here.
    const_cast<CGameSettings*>(this)->VisitKeys([&](const char* section, const char* key, Kind kind, void* field) {
        switch (kind) {
        case Kind::kInt:
        case Kind::kIntZeroDefault:
            reg.SetDWordInt(section, key, *static_cast<int32_t*>(field));
            break;
        case Kind::kUInt:
            reg.SetDWordInt(section, key, *static_cast<uint32_t*>(field));
            break;
        // The read side accepts exactly four bytes, so a value of any other size would be ignored
        // there.
        case Kind::kFloat:
            reg.SetBinInt(section, key, *static_cast<float*>(field));
            break;
        case Kind::kString:
            reg.SetStringInt(section, key, *static_cast<std::string*>(field));
            break;
        case Kind::kResolution: {
            // Two 32-bit numbers with signs, the x and the terminator need at most 24 characters,
            // so 32 is enough.
            char text[32];
            std::snprintf(text, sizeof text, "%dx%d", videoWidth, videoHeight);
            reg.SetStringInt(section, key, text);
            break;
        }
        case Kind::kFlipAxis:
            reg.SetDWordInt(section, key, int32_t(*static_cast<float*>(field) == -1.0f ? 1 : 0));
            break;
        case Kind::kColour:
            reg.SetDWordInt(section, key, Truncate(*static_cast<float*>(field) * 255.0f));
            break;
        case Kind::kRadius:
            reg.SetDWordInt(section, key, Truncate(*static_cast<float*>(field)));
            break;
        // Only the stored level is written; a change to currentDifficulty alone is not saved.
        case Kind::kDifficulty:
            reg.SetDWordInt(section, key, uint32_t(storedDifficulty));
            break;
        }
    });
}
