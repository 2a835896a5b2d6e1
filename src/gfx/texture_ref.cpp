/*
 * Holds textures and effects by counted references: a holder takes a reference on what it receives
 * and releases what it held before. Binding names a texture without loading it; FinalLoad asks the
 * manager for the pixels later. Moving a named reference passes its count along unchanged.
 */
#include "gfx/texture_ref.h"

#include <utility>

#include "core/errors.h"
#include "gfx/graphics_managers.h"
#include "gfx/render_effects.h"
#include "gfx/texture.h"
#include "gfx/texture_manager.h"

void CTextureRef::Reset(CTexture* texture) {
    // AddRef comes before Release so that setting the texture already held never drops its count
    // to zero in between.
    if (texture) texture->AddRef();
    if (m_texture) m_texture->Release();
    m_texture = texture;
}

void CTextureRef::Bind(int32_t kind, const std::string& name) {
    // The old texture goes first, so without a manager or texture the reference ends up empty.
    Reset(nullptr);
    CTextureManager* manager = g_TextureManager;
    if (!manager) return;
    CTexture* texture = manager->FindTexture(kind, name);
    if (!texture) texture = manager->NewTexture(kind);
    if (!texture) return;
    texture->SetName(name);
    Reset(texture);
}

int CTextureRef::FinalLoad() {
    if (!m_texture) ReportFatalError("Final loading data to NULL texture!\n");
    if (m_texture->IsLoaded()) return 1;
    return g_TextureManager ? g_TextureManager->LoadTexture(m_texture) : 0;
}

CNamedTextureRef::CNamedTextureRef(CNamedTextureRef&& other) noexcept
    : m_name(std::move(other.m_name)), m_texture(std::exchange(other.m_texture, nullptr)) {}

CNamedTextureRef& CNamedTextureRef::operator=(CNamedTextureRef&& other) noexcept {
    if (this != &other) {
        Reset(nullptr);
        m_name = std::move(other.m_name);
        m_texture = std::exchange(other.m_texture, nullptr);
    }
    return *this;
}

void CNamedTextureRef::Reset(CTexture* texture) {
    if (texture) texture->AddRef();
    if (m_texture) m_texture->Release();
    m_texture = texture;
}

CEffectBinding::~CEffectBinding() { SetEffect(nullptr); }

void CEffectBinding::SetEffect(CD3DStateBlock* effect) {
    if (effect) effect->AddRef();
    if (m_effect) m_effect->Release();
    m_effect = effect;
}
