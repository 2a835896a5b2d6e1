#pragma once
// Drawing of the console window and of the debug-info overlay on their
// surfaces, in the console font ("Courier New", 9 points).
#include <cstdint>

#include "platform/device_context.h"

class CConsoleWindow;
class CScreenTextOutput;

// Draws the output area and the edit line of a console of the given size.
// Without a font in the context nothing is drawn.
void DrawConsoleWindow(const CConsoleWindow& console, platform::DeviceContext& dc, int32_t width, int32_t height);

// Draws the overlay's entries as two columns with a shadow, on black.
void DrawTextOverlay(const CScreenTextOutput& overlay, platform::DeviceContext& dc, int32_t width, int32_t height);

// The console font: "Courier New" at 9 points (90 tenths).
bool CreateConsoleFont(platform::Font& font);
