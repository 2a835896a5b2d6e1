#pragma once
// The program's version text, "major.minor.patch".
const char* GetVersionText();
