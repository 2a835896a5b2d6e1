#pragma once
// The settings the world reads, and the process-wide folder strings every
// loader builds its file names from. The program copies its settings record
// into WorldSettings at start-up; each world's Init copies the three folders
// into the folder strings.
#include <cstdint>
#include <string>

struct CWorldSettings {
    std::string workPath = ".\\";
    std::string resourcesPath = ".\\res\\";
    std::string cdromPath = ".\\";
    // Real seconds per world hour when a zone asks for the default speed.
    int32_t defaultTimeScale = 60;
    // Colour (0 .. 1) and radius of the light that quest objects show.
    float questLightR = 200.0f / 255.0f;
    float questLightG = 1.0f;
    float questLightB = 1.0f;
    float questLightRadius = 10.0f;
    // Zone loading: merge the scales of like static objects (not 0), and the
    // strongest wind a zone file may ask for.
    int32_t automaticQuantization = 0;
    float defaultWindForce = 0.4f;
    // Shadows: quality 0 none, 1 plain, 2 smoothed; then whether units
    // (class id 80), flora (class id 82) and every other object cast one.
    int32_t shadowQuality = 0;
    int32_t unitShadow = 1;
    int32_t floraShadow = 0;
    int32_t buildingShadow = 0;
    // Colour (0 .. 1) and radius of the light that follows a player's unit.
    float heroLightR = 1.0f;
    float heroLightG = 236.0f / 255.0f;
    float heroLightB = 170.0f / 255.0f;
    float heroLightRadius = 10.0f;
    // Footprints of units off screen are made invisible unless this is 0.
    int32_t drawVisibleOnly = 1;
};

CWorldSettings& WorldSettings();

// Folder strings, each ending in a backslash as the settings give them.
const std::string& GetWorkPath();
const std::string& GetResourcesPath();
const std::string& GetCdRomPath();
const std::string& GetStartFolder();
// Copies the three folders of WorldSettings into the folder strings.
void CopyWorldFolders();
// The start folder: the current directory (at most 1024 characters) and "\".
void InitStartFolder();
// The work path followed by "maps\".
std::string GetMapsPath();
