#pragma once
// References from drawables to textures of the process-wide texture manager,
// and the effect binding: what an object hands the device so that its mesh is
// drawn with a render effect over several texture layers (the wounds overlay
// of an object is one).
#include <cstdint>
#include <string>
#include <vector>

#include "core/ref_counted.h"

class CTexture;
class CD3DStateBlock;

// A counted reference to a texture, bound by kind and name and loaded on demand.
class CTextureRef {
public:
    CTextureRef() = default;
    ~CTextureRef() { Reset(nullptr); }
    CTextureRef(const CTextureRef&) = delete;
    CTextureRef& operator=(const CTextureRef&) = delete;

    // Drops the held texture and holds the manager's texture of that kind and
    // name (a new one of the kind when there is none), named `name`. Loads nothing.
    void Bind(int32_t kind, const std::string& name);
    // 1 when the texture is loaded already, else the manager's load result;
    // without a texture a fatal report.
    int FinalLoad();

    CTexture* Get() const { return m_texture; }
    // Holds the texture (one reference) and releases the one held before.
    void Reset(CTexture* texture);

private:
    CTexture* m_texture = nullptr;
};

// A texture named by a layer: the name and, once looked up, the texture it
// names (held with a reference).
class CNamedTextureRef {
public:
    CNamedTextureRef() = default;
    explicit CNamedTextureRef(std::string name) : m_name(std::move(name)) {}
    ~CNamedTextureRef() { Reset(nullptr); }
    CNamedTextureRef(CNamedTextureRef&& other) noexcept;
    CNamedTextureRef& operator=(CNamedTextureRef&& other) noexcept;
    CNamedTextureRef(const CNamedTextureRef&) = delete;
    CNamedTextureRef& operator=(const CNamedTextureRef&) = delete;

    const std::string& GetName() const { return m_name; }
    void SetName(std::string name) { m_name = std::move(name); }
    CTexture* Get() const { return m_texture; }
    void Reset(CTexture* texture);

private:
    std::string m_name;
    CTexture* m_texture = nullptr;
};

// One texture layer of an effect binding: the texture coordinate set it reads
// (above 0xFFFF the set is transformed as two coordinates) and its texture.
struct SEffectLayer {
    uint32_t texCoordIndex = 0;
    CNamedTextureRef texture;
};

// A render effect with its layers and the blend of the whole draw.
class CEffectBinding : public CRefCounted {
public:
    CEffectBinding() = default;
    ~CEffectBinding() override;

    // Holds the effect (one reference) and releases the one held before.
    void SetEffect(CD3DStateBlock* effect);
    CD3DStateBlock* GetEffect() const { return m_effect; }

    bool alphaBlend = true;
    uint32_t srcBlend = 5;   // source alpha
    uint32_t destBlend = 6;  // inverse source alpha
    std::vector<SEffectLayer> layers;

private:
    CD3DStateBlock* m_effect = nullptr;
};
