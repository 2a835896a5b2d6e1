#pragma once
// The settings the client world reads beyond the world's own (WorldSettings):
// the texture manager's set-up, the three volumes it gives the sound manager
// once a zone has settled, the blood-print relighting, the main loop's tick
// length and the login record's credentials. The program copies its settings
// record into ClientSettings at start-up, before the client world is made.
#include <cstdint>

#include "gfx/texture_manager.h"
#include "net/player_link.h"

struct SWorldClientSettings {
    STextureSettings textures;
    // Volumes of effects, speech and streamed sound, 0 .. 100.
    int32_t audioSFX = 100;
    int32_t audioSpeech = 100;
    int32_t audioStreaming = 100;
    // Blood prints are lit again by the lights around them every
    // `relightInterval` milliseconds while this is not 0.
    int32_t bloodprintsRelight = 0;
    // Which prints are made ("EnableBloodprints", "EnableFootprints",
    // "EnableFireprints").
    int32_t enableBloodprints = 1;
    int32_t enableFootprints = 1;
    int32_t enableFireprints = 1;
    int32_t relightInterval = 10000;
    // Whether damage and experience rise as numbers over the units ("DrawFlyingHP").
    int32_t drawFlyingHitPoints = 1;
    // Where the fog starts by day and by night, and the far clip distance
    // where it is full.
    float fogDayStartDistance = 90.0f;
    float fogNightStartDistance = 50.0f;
    float farClipDistance = 100.0f;
    // The ground's switches: moving water, self-shadowing, and how many
    // milliseconds a full relighting of the ground is spread over.
    int32_t enableWaterWaves = 1;
    int32_t enableSelfShadowing = 1;
    int32_t terrainLightingFreq = 1000;
    // The wave strength a zone starts with (0: what the terrain has).
    float defaultWindForce = 0.0f;
    // The battle display draws only the units the player's side sees.
    int32_t drawVisibleOnly = 0;
    // 1: selected units are marked on the ground.
    int32_t selectionType = 1;
    // The distances where the ground's detail drops one level, then another.
    float lod1 = 40.0f;
    float lod2 = 75.0f;
    // The main loop's tick in milliseconds (shorter while the battle
    // display's fast mode is on).
    int32_t tickLength = 55;
    // What the local player's link sends in its login record (the password
    // comes from the program's settings).
    LinkCredentials credentials;
};

SWorldClientSettings& ClientSettings();
