/*
 * Returns the version text held by the DM_VERSION macro.
 */
#include "app/version.h"

const char* GetVersionText() { return DM_VERSION; }
