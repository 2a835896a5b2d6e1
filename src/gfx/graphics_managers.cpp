/*
 * Defines the three shared manager pointers, which start out null.
 */
#include "gfx/graphics_managers.h"

CTextureManager* g_TextureManager = nullptr;
CMaterialManager* g_MaterialManager = nullptr;
CLightManager* g_LightManager = nullptr;
