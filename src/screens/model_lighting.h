#pragma once
// The light a 3D model drawn into the interface is lit by, whatever light
// the zone last had: a key light of its own from the upper left in front
// (the direction points towards the light) over a grey ambient, and the
// model's materials a little brighter. Lit so, a model shows its colours and
// its shape as the zone's figures do. The zone's light, the ambient colour
// and the materials are put back when the scope ends.
#include <cstdint>
#include <vector>

#include "gfx/light.h"
#include "gfx/material.h"
#include "gfx/visualizator.h"
#include "world/object3d_client.h"

class CModelLightScope {
public:
    // `strength` scales the key light and the ambient (1 in full light).
    CModelLightScope(CVisualizator& renderer, CObject3DClientSpecific& look, float strength = 1.0f)
        : m_renderer(renderer), m_look(look), m_ambient(renderer.GetAmbientColor()), m_sun(renderer.GetLight()) {
        if (m_sun) m_sun->AddRef();
        const SColorValue key{kKeyLight.r * strength, kKeyLight.g * strength, kKeyLight.b * strength, 1.0f};
        m_key.PlaceDirectional(key, CVector(-0.36f, -0.48f, -0.8f));
        renderer.SetLight(&m_key);
        const auto grey = static_cast<uint32_t>(static_cast<float>(kAmbientLevel) * strength + 0.5f) & 0xFFu;
        renderer.SetAmbientColor(0xFF000000u | grey << 16 | grey << 8 | grey);
        for (CMaterial* material : look.GetMaterials()) {
            m_blocks.push_back(material->Block());
            for (SColorValue* c : {&material->Block().diffuse, &material->Block().ambient}) {
                c->r *= kBrightness;
                c->g *= kBrightness;
                c->b *= kBrightness;
            }
        }
    }
    ~CModelLightScope() {
        size_t b = 0;
        for (CMaterial* material : m_look.GetMaterials())
            if (b < m_blocks.size()) material->Block() = m_blocks[b++];
        m_renderer.SetLight(m_sun);
        if (m_sun) m_sun->Release();
        m_renderer.SetAmbientColor(m_ambient);
    }
    CModelLightScope(const CModelLightScope&) = delete;
    CModelLightScope& operator=(const CModelLightScope&) = delete;

private:
    static constexpr SColorValue kKeyLight{0.75f, 0.72f, 0.66f, 1.0f};
    static constexpr uint32_t kAmbientLevel = 0x6E;
    static constexpr float kBrightness = 1.2f;

    CVisualizator& m_renderer;
    CObject3DClientSpecific& m_look;
    uint32_t m_ambient;
    CLight* m_sun;
    CLight m_key;
    std::vector<SMaterialBlock> m_blocks;
};
