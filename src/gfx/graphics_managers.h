#pragma once
// The process-wide texture, material and light managers: whoever sets up the
// client side (the world client, until then the program's renderer service)
// makes them and stores them here; the renderer, the mesh submission and the
// drawables find them here. Null while none exists.
class CTextureManager;
class CMaterialManager;
class CLightManager;

extern CTextureManager* g_TextureManager;
extern CMaterialManager* g_MaterialManager;
extern CLightManager* g_LightManager;
