/*
 * Keeps the settings as plain public fields and, in one template walk, ties each stored field to
 * its section, key name and storage kind. VisitKeys does no reading or writing itself: it hands a
 * visitor the field's address, so the same table can serve loading and saving. The kind tells the
 * visitor how to convert between field and stored value, and what type the pointer has. Two kinds
 * cover a pair of neighbouring fields through one pointer, so the declaration order of those
 * fields matters. A new setting needs a field, a default and a visit line.
 */
#pragma once
// The one record of user and tuning settings. Built with the defaults, filled
// from the registry store at start-up and written back at exit; most subsystems
// read its fields directly.
//
// Storage: one sub-key per section below the settings key; integers as DWORD,
// floats as 4-byte BINARY, strings as SZ. Keys are read and written in one
// fixed order (VisitKeys), each read passing the field's current value as the
// default, so a missing or mistyped value keeps it.
#include <cstdint>
#include <string>

// The class appears in this header only as a reference parameter, so a forward declaration is
// enough and users of the settings need no registry header.
class CWinRegistry;

// The settings key below HKEY_CURRENT_USER.
constexpr const char* kSettingsKeyPath = "Software\\Vantor Interactive\\Duskmoor";

// One stored camera position. The members have no initialisers, so a plain CCameraShortcut holds
// indeterminate values until they are set. VisitKeys stores the six values under separate names in
// a different order (distance comes fifth), so the layout here can change without touching saved
// settings.
struct CCameraShortcut {
    float distance;
    float axisX;
    float axisY;
    float axisZ;
    float angle;
    float pitch;
};

// The numeric fields carry no in-class initialisers. Each needs its value from the constructor,
// because a read offers the field's current value as the default and would otherwise keep garbage
// for a missing key.
class CGameSettings {
public:
    CGameSettings();

    // Opens keyPath below HKEY_CURRENT_USER in the process-wide registry store
    // and reads (writes) every key. Return whether the key could be opened.
    bool ReadRegistry(const char* keyPath = kSettingsKeyPath);
    // Called with no argument, this overload is chosen and uses kSettingsKeyPath; passing a
    // registry object picks the other one, which returns nothing.
    bool WriteRegistry(const char* keyPath = kSettingsKeyPath);
    // The same through a registry object the caller opened on its root key.
    void ReadRegistry(CWinRegistry& registry);
    // Const, while VisitKeys is not, since the walk hands out writable field pointers. An
    // implementation that uses the walk therefore needs a non-const view of the record and a
    // visitor that leaves the fields alone.
    void WriteRegistry(CWinRegistry& registry) const;

    // Calls the visitor for every key in the order of reading and writing:
    // visitor(section, key, kind, field pointer); see the source for kinds.
    enum class Kind {
        // The field must be exactly an int32_t. On/off settings use this kind too and are kept as
        // numbers, so a stored value other than 0 or 1 is not reduced to a flag by the kind.
        kInt,         // int32_t, DWORD
        // Used for the joystick key alone. With the key missing, a field holding 1 becomes 0,
        // whereas kInt would leave it at 1.
        kIntZeroDefault,  // int32_t, DWORD, read with default 0 whatever the field holds
        kUInt,        // uint32_t, DWORD
        kFloat,       // float, 4-byte BINARY
        kString,      // std::string, SZ
        // The pointer addresses the width, and the height is taken from the int32_t right behind
        // it. A width of 1024 and a height of 768 become the one string "1024x768".
        kResolution,  // int32_t[2] width, height, SZ "%dx%d"
        kFlipAxis,    // float +1 / -1, DWORD 0 / 1
        // The two ranges meet at their ends: 0.0 goes with 0 and 1.0 with 255. Stored colours have
        // 256 steps, so a finer float value does not survive a save and a load exactly.
        kColour,      // float 0..1, DWORD 0..255
        // The fraction is lost on saving: a radius of 12.75 is stored as 12 and comes back as
        // 12.0.
        kRadius,      // float, DWORD truncated
        // Like kResolution, this kind covers two neighbouring int32_t fields: the pointer
        // addresses the current value and the stored one follows it. The number saved is the
        // second, so changing only the current difficulty does not change what is written.
        kDifficulty,  // int32_t current, stored; DWORD of stored
    };
    // Defined below the class in this header, because each caller instantiates it with its own
    // visitor type.
    template <class Visitor>
    void VisitKeys(Visitor&& visit);

    // The section names, in the record's order.
    std::string statisticsSection;
    std::string gameSpecificSection;
    std::string terrainSection;
    std::string generalSection;
    std::string cameraSection;
    std::string shadowSection;
    std::string pathSection;
    std::string networkSection;

    // Path Settings
    std::string workPath;
    std::string resourcesPath;
    std::string cdromPath;

    // General Settings
    int32_t drawingTarget;
    // videoHeight must stay directly behind this field with the same type. The "VideoResolution"
    // key passes only the address of videoWidth, and the visitor reaches the height as the second
    // element.
    int32_t videoWidth;
    int32_t videoHeight;
    uint32_t videoColorDepthInBits;
    uint32_t videoZBufferDepthInBits;
    uint32_t videoRefreshRate;
    int32_t fullScreen;
    int32_t joystick;
    int32_t video;
    int32_t audio;
    int32_t audioStreaming;
    int32_t audioSFX;
    int32_t audioSpeech;
    int32_t dithering;
    int32_t specular;
    int32_t antialiasing;
    int32_t textureQuality;
    int32_t mipmapping;
    int32_t filtering;
    int32_t perspectiveCorrection;
    int32_t showParticles;
    int32_t fpsIndependentCursor;
    int32_t automaticQuantization;
    int32_t movieCapturingFPS;
    float brightness;
    float contrast;
    float gamma;
    int32_t reverseStereo;

    // Shadow Settings
    int32_t shadowQuality;
    int32_t heroShadow;
    int32_t unitShadow;
    int32_t buildingShadow;
    int32_t floraShadow;
    int32_t otherShadow;
    int32_t shadowLightingFreq;
    int32_t floraSpecialLight;

    // Terrain Settings
    float lod1;
    float lod2;
    float borderFogDistance;
    int32_t enableWaterWaves;
    int32_t enableSelfShadowing;
    int32_t enableDynamicLights;
    int32_t terrainLightingFreq;
    int32_t shadowingFreq;
    int32_t enableFootprints;
    int32_t enableBloodprints;
    int32_t enableFireprints;
    int32_t enableBloodprintsRelight;

    // Statistics Output Settings
    int32_t createOutputInfo;
    int32_t numberOfFrames;

    // Camera Settings
    float cameraFlipXAxis;
    float cameraFlipYAxis;
    float cameraMinHeight;
    float cameraMaxHeight;
    float cameraDefaultHeight;
    float cameraDefaultXDeploy;
    float cameraDefaultYDeploy;
    float cameraMinDistanceToCarrier;
    float cameraMaxDistanceToCarrier;
    float cameraMinLimitDistanceToCarrier;
    float cameraMaxLimitDistanceToCarrier;
    float cameraDefaultDistanceToCarrier;
    float cameraBriefingMinDistanceToCarrier;
    float cameraBriefingMaxDistanceToCarrier;
    float cameraBriefingMinLimitDistanceToCarrier;
    float cameraBriefingMaxLimitDistanceToCarrier;
    float cameraBriefingMinPitch;
    float cameraBriefingMaxPitch;
    int32_t cameraBorderScrollArea;
    int32_t cameraFrameSelectionSensetiveArea;
    float cameraTerrainSensetiveArea;
    float cameraDefaultScrollSpeed;
    float cameraDefaultScrollPowerMouse;
    float cameraDefaultScrollPowerKeyboard;
    float cameraDefaultRotateSpeed;
    float cameraDefaultRotatePowerMouse;
    float cameraDefaultRotatePowerKeyboard;
    float cameraDefaultPitchSpeed;
    float cameraDefaultPitchPowerMouse;
    float cameraDefaultPitchPowerKeyboard;
    float cameraDefaultZoomSpeed;
    float cameraDefaultZoomPowerMouse;
    float cameraDefaultZoomPowerKeyboard;
    // The size must match the loop bound of 4 in VisitKeys: a larger array would leave its extra
    // entries unsaved, a smaller one would be overrun.
    CCameraShortcut cameraShortcuts[4];
    float cameraDefaultMinPitch;
    float cameraDefaultMaxPitch;
    float nearClipDistance;
    float farClipDistance;

    // Game Specific Settings
    float defaultWindForce;
    int32_t defaultTimeScale;
    int32_t useSWCursors;
    int32_t selectionType;
    float cornerSize;
    int32_t drawVisibleOnly;
    int32_t drawPath;
    int32_t drawFlyingHP;
    // The interface service treats any non-zero value as on.
    int32_t showTutorial;
    int32_t autosave;
    float toolTipTime;
    int32_t switchFilters;
    std::string fontCharSet;
    uint32_t keyboardLayout;
    float objectsLightingCoeff;
    float heroLightR;
    float heroLightG;
    float heroLightB;
    float heroLightRadius;
    float questLightR;
    float questLightG;
    float questLightB;
    float questLightRadius;
    // storedDifficulty must remain the next member, since the "Difficulty Level" key passes only
    // this address for both fields.
    int32_t currentDifficulty;
    int32_t storedDifficulty;
    std::string defaultMapName;
    std::string defaultStreamingSound;
    float fogNightStartDistance;
    float fogDayStartDistance;

    // Network Settings
    std::string masterServerName;

    // Kept in the settings rather than in the program: the password text the
    // client's login record carries (the world server reads it but never
    // compares it; the login name is the protocol's fixed "Tango", and the
    // players of a game are told apart by their player slots and heroes),
    // and the word that opens the console's debug commands.
    std::string loginPassword = "duskmoor-client";
    std::string consoleUnlockWord = "moorwalker";
};

// The process-wide settings record.
extern CGameSettings g_GameSettings;

// The visitor is called with int32_t, uint32_t, float and std::string pointers, so it needs a
// generic or void pointer parameter and must go by the kind to use it. It is called many times as
// one object and never forwarded, so it may carry state from key to key.
template <class Visitor>
void CGameSettings::VisitKeys(Visitor&& visit) {
    // The section names are used here but are not visited themselves, so they are not part of the
    // saved data and must be set before the walk. The c_str pointers stay valid only while those
    // strings are unchanged; a visitor must not modify them.
    const char* path = pathSection.c_str();
    visit(path, "Work path", Kind::kString, &workPath);
    visit(path, "Resources path", Kind::kString, &resourcesPath);
    visit(path, "CD-ROM Path", Kind::kString, &cdromPath);

    const char* general = generalSection.c_str();
    visit(general, "DrawingTarget", Kind::kInt, &drawingTarget);
    // One key for two fields; videoHeight has no visit line of its own.
    visit(general, "VideoResolution", Kind::kResolution, &videoWidth);
    visit(general, "VideoColorDepthInBits", Kind::kUInt, &videoColorDepthInBits);
    visit(general, "VideoZBufferDepthInBits", Kind::kUInt, &videoZBufferDepthInBits);
    visit(general, "VideoRefreshRate", Kind::kUInt, &videoRefreshRate);
    visit(general, "FullScreen", Kind::kInt, &fullScreen);
    visit(general, "Joystick", Kind::kIntZeroDefault, &joystick);
    visit(general, "Video", Kind::kInt, &video);
    visit(general, "Audio", Kind::kInt, &audio);
    visit(general, "AudioStreaming", Kind::kInt, &audioStreaming);
    visit(general, "AudioSFX", Kind::kInt, &audioSFX);
    visit(general, "AudioSpeech", Kind::kInt, &audioSpeech);
    // The keys do not follow the declaration order of the fields here. That is harmless because
    // values are found by name, but the order of these lines is the order the visitor sees.
    visit(general, "Antialiasing", Kind::kInt, &antialiasing);
    visit(general, "Dithering", Kind::kInt, &dithering);
    visit(general, "Specular", Kind::kInt, &specular);
    visit(general, "TextureQuality", Kind::kInt, &textureQuality);
    visit(general, "Mipmapping", Kind::kInt, &mipmapping);
    visit(general, "Filtering", Kind::kInt, &filtering);
    visit(general, "PerspectiveCorrection", Kind::kInt, &perspectiveCorrection);
    visit(general, "ShowParticles", Kind::kInt, &showParticles);
    visit(general, "FPSIndependentCursor", Kind::kInt, &fpsIndependentCursor);
    visit(general, "AutomaticQuantization", Kind::kInt, &automaticQuantization);
    visit(general, "MovieCapturingFPS", Kind::kInt, &movieCapturingFPS);
    visit(general, "Brightness", Kind::kFloat, &brightness);
    visit(general, "Contrast", Kind::kFloat, &contrast);
    visit(general, "Gamma", Kind::kFloat, &gamma);
    // Some key names contain spaces and others do not. They are the names in the user's registry,
    // so tidying one would cut it off from the value already saved.
    visit(general, "Reverse Stereo", Kind::kInt, &reverseStereo);

    const char* shadow = shadowSection.c_str();
    visit(shadow, "ShadowQuality", Kind::kInt, &shadowQuality);
    visit(shadow, "HeroShadow", Kind::kInt, &heroShadow);
    visit(shadow, "UnitShadow", Kind::kInt, &unitShadow);
    visit(shadow, "BuildingShadow", Kind::kInt, &buildingShadow);
    visit(shadow, "FloraShadow", Kind::kInt, &floraShadow);
    visit(shadow, "OtherShadow", Kind::kInt, &otherShadow);
    // The terrain section has a "LightingFreq" key as well. Only the section keeps the two apart,
    // so the shadow and terrain section names must differ.
    visit(shadow, "LightingFreq", Kind::kInt, &shadowLightingFreq);
    visit(shadow, "FloraSpecialLight", Kind::kInt, &floraSpecialLight);

    const char* terrain = terrainSection.c_str();
    visit(terrain, "LOD1", Kind::kFloat, &lod1);
    visit(terrain, "LOD2", Kind::kFloat, &lod2);
    visit(terrain, "BorderFogDistance", Kind::kFloat, &borderFogDistance);
    visit(terrain, "EnableWaterWaves", Kind::kInt, &enableWaterWaves);
    visit(terrain, "EnableDynamicLights", Kind::kInt, &enableDynamicLights);
    visit(terrain, "EnableSelfShadowing", Kind::kInt, &enableSelfShadowing);
    visit(terrain, "LightingFreq", Kind::kInt, &terrainLightingFreq);
    visit(terrain, "ShadowingFreq", Kind::kInt, &shadowingFreq);
    visit(terrain, "EnableFootprints", Kind::kInt, &enableFootprints);
    visit(terrain, "EnableBloodprints", Kind::kInt, &enableBloodprints);
    visit(terrain, "EnableFireprints", Kind::kInt, &enableFireprints);
    visit(terrain, "EnableBloodprintsRelight", Kind::kInt, &enableBloodprintsRelight);

    const char* stats = statisticsSection.c_str();
    visit(stats, "CreateOutputInfo", Kind::kInt, &createOutputInfo);
    visit(stats, "NumberOfFrames", Kind::kInt, &numberOfFrames);

    const char* camera = cameraSection.c_str();
    // The axis fields are factors of +1 or -1 but are stored as 0 or 1, so they need kFlipAxis; as
    // kFloat they would be saved in another format.
    visit(camera, "CameraFlipXAxis", Kind::kFlipAxis, &cameraFlipXAxis);
    visit(camera, "CameraFlipYAxis", Kind::kFlipAxis, &cameraFlipYAxis);
    visit(camera, "CameraMinHeight", Kind::kFloat, &cameraMinHeight);
    visit(camera, "CameraMaxHeight", Kind::kFloat, &cameraMaxHeight);
    visit(camera, "CameraDefaultHeight", Kind::kFloat, &cameraDefaultHeight);
    visit(camera, "CameraDefaultXDeploy", Kind::kFloat, &cameraDefaultXDeploy);
    visit(camera, "CameraDefaultYDeploy", Kind::kFloat, &cameraDefaultYDeploy);
    visit(camera, "CameraMinDistanceToCarrier", Kind::kFloat, &cameraMinDistanceToCarrier);
    visit(camera, "CameraMaxDistanceToCarrier", Kind::kFloat, &cameraMaxDistanceToCarrier);
    visit(camera, "CameraMinLimitDistanceToCarrier", Kind::kFloat, &cameraMinLimitDistanceToCarrier);
    visit(camera, "CameraMaxLimitDistanceToCarrier", Kind::kFloat, &cameraMaxLimitDistanceToCarrier);
    visit(camera, "CameraDefaultDistanceToCarrier", Kind::kFloat, &cameraDefaultDistanceToCarrier);
    visit(camera, "NearClipDistance", Kind::kFloat, &nearClipDistance);
    visit(camera, "FarClipDistance", Kind::kFloat, &farClipDistance);
    visit(camera, "CameraDefaultMinPitch", Kind::kFloat, &cameraDefaultMinPitch);
    visit(camera, "CameraDefaultMaxPitch", Kind::kFloat, &cameraDefaultMaxPitch);
    visit(camera, "CameraBriefingMinDistanceToCarrier", Kind::kFloat, &cameraBriefingMinDistanceToCarrier);
    visit(camera, "CameraBriefingMaxDistanceToCarrier", Kind::kFloat, &cameraBriefingMaxDistanceToCarrier);
    visit(camera, "CameraBriefingMinLimitDistanceToCarrier", Kind::kFloat, &cameraBriefingMinLimitDistanceToCarrier);
    visit(camera, "CameraBriefingMaxLimitDistanceToCarrier", Kind::kFloat, &cameraBriefingMaxLimitDistanceToCarrier);
    visit(camera, "CameraBriefingMinPitch", Kind::kFloat, &cameraBriefingMinPitch);
    visit(camera, "CameraBriefingMaxPitch", Kind::kFloat, &cameraBriefingMaxPitch);
    visit(camera, "CameraBorderScrollArea", Kind::kInt, &cameraBorderScrollArea);
    // "Sensetive" is the spelling of the stored key, here and in the terrain key below. Correcting
    // it in the string would lose the user's saved value; the field name could change freely.
    visit(camera, "CameraFrameSelectionSensetiveArea", Kind::kInt, &cameraFrameSelectionSensetiveArea);
    visit(camera, "CameraTerrainSensetiveArea", Kind::kFloat, &cameraTerrainSensetiveArea);
    visit(camera, "CameraDefaultScrollSpeed", Kind::kFloat, &cameraDefaultScrollSpeed);
    visit(camera, "CameraDefaultScrollPowerMouse", Kind::kFloat, &cameraDefaultScrollPowerMouse);
    visit(camera, "CameraDefaultScrollPowerKeyboard", Kind::kFloat, &cameraDefaultScrollPowerKeyboard);
    visit(camera, "CameraDefaultRotateSpeed", Kind::kFloat, &cameraDefaultRotateSpeed);
    visit(camera, "CameraDefaultRotatePowerMouse", Kind::kFloat, &cameraDefaultRotatePowerMouse);
    visit(camera, "CameraDefaultRotatePowerKeyboard", Kind::kFloat, &cameraDefaultRotatePowerKeyboard);
    visit(camera, "CameraDefaultPitchSpeed", Kind::kFloat, &cameraDefaultPitchSpeed);
    visit(camera, "CameraDefaultPitchPowerMouse", Kind::kFloat, &cameraDefaultPitchPowerMouse);
    visit(camera, "CameraDefaultPitchPowerKeyboard", Kind::kFloat, &cameraDefaultPitchPowerKeyboard);
    visit(camera, "CameraDefaultZoomSpeed", Kind::kFloat, &cameraDefaultZoomSpeed);
    visit(camera, "CameraDefaultZoomPowerMouse", Kind::kFloat, &cameraDefaultZoomPowerMouse);
    visit(camera, "CameraDefaultZoomPowerKeyboard", Kind::kFloat, &cameraDefaultZoomPowerKeyboard);
    // Builds names such as "CameraShortcut 0 AxisX" up to "CameraShortcut 3 Pitch", 4 times 6 or
    // 24 keys in all.
    for (int i = 0; i < 4; ++i) {
        CCameraShortcut& s = cameraShortcuts[i];
        const std::string prefix = "CameraShortcut " + std::to_string(i) + " ";
        // The joined name is a temporary that lives until the end of this statement. A visitor
        // that wants to keep the key must copy the text, not the pointer.
        visit(camera, (prefix + "AxisX").c_str(), Kind::kFloat, &s.axisX);
        visit(camera, (prefix + "AxisY").c_str(), Kind::kFloat, &s.axisY);
        visit(camera, (prefix + "AxisZ").c_str(), Kind::kFloat, &s.axisZ);
        visit(camera, (prefix + "Angle").c_str(), Kind::kFloat, &s.angle);
        visit(camera, (prefix + "Distance").c_str(), Kind::kFloat, &s.distance);
        visit(camera, (prefix + "Pitch").c_str(), Kind::kFloat, &s.pitch);
    }

    const char* game = gameSpecificSection.c_str();
    visit(game, "DefaultWindForce", Kind::kFloat, &defaultWindForce);
    visit(game, "DefaultTimeScale", Kind::kInt, &defaultTimeScale);
    visit(game, "UseSWCursors", Kind::kInt, &useSWCursors);
    visit(game, "SelectionType", Kind::kInt, &selectionType);
    visit(game, "CornerSize", Kind::kFloat, &cornerSize);
    visit(game, "DrawVisibleOnly", Kind::kInt, &drawVisibleOnly);
    visit(game, "DrawPath", Kind::kInt, &drawPath);
    visit(game, "DrawFlyingHP", Kind::kInt, &drawFlyingHP);
    visit(game, "ShowTutorial", Kind::kInt, &showTutorial);
    visit(game, "Autosave", Kind::kInt, &autosave);
    visit(game, "ToolTip Time", Kind::kFloat, &toolTipTime);
    visit(game, "SwitchFilters", Kind::kInt, &switchFilters);
    visit(game, "Font CharSet", Kind::kString, &fontCharSet);
    visit(game, "Keyboard Layout", Kind::kUInt, &keyboardLayout);
    visit(game, "ObjectsLightingCoeff", Kind::kFloat, &objectsLightingCoeff);
    visit(game, "Hero Light R", Kind::kColour, &heroLightR);
    visit(game, "Hero Light G", Kind::kColour, &heroLightG);
    visit(game, "Hero Light B", Kind::kColour, &heroLightB);
    visit(game, "Hero Light Radius", Kind::kRadius, &heroLightRadius);
    visit(game, "Quest Light R", Kind::kColour, &questLightR);
    visit(game, "Quest Light G", Kind::kColour, &questLightG);
    visit(game, "Quest Light B", Kind::kColour, &questLightB);
    visit(game, "Quest Light Radius", Kind::kRadius, &questLightRadius);
    // Passes the address of currentDifficulty for the pair; storedDifficulty gets no line of its
    // own.
    visit(game, "Difficulty Level", Kind::kDifficulty, &currentDifficulty);
    visit(game, "DefaultMapName", Kind::kString, &defaultMapName);
    visit(game, "DefaultStreamingSound", Kind::kString, &defaultStreamingSound);
    visit(game, "FogNightStartDistance", Kind::kFloat, &fogNightStartDistance);
    visit(game, "FogDayStartDistance", Kind::kFloat, &fogDayStartDistance);

    visit(networkSection.c_str(), "Master Server Name", Kind::kString, &masterServerName);
    visit(networkSection.c_str(), "Login Password", Kind::kString, &loginPassword);
    // This key lies in the game section although its field is declared with the network settings,
    // and it comes after the network keys in the walk.
    visit(game, "ConsoleUnlockWord", Kind::kString, &consoleUnlockWord);
}
