#pragma once
// The SDL backend of the sound output (platform/audio_device.h): SDL's audio
// subsystem, opened on the chosen or default output device, calls the
// renderer on SDL's audio thread. The subsystem starts with the first open
// device and stops with the last close.
#include "platform/audio_device.h"
