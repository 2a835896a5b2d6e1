#pragma once
// A client world whose figures come from the demo data's archives, with the
// sky's figure class installed, for the sky's tests.
#include "client/client_fixture.h"
#include "models/figure_client_specific.h"
#include "models/figure_manager.h"
#include "terrain/sky.h"
#include "world/object3d_figures.h"

namespace terrain_testing {

class SkyTest : public client_testing::ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        m_previousFigures = CWorld::SetFigureManagerMaker(MakeWorldFigureManager);
        RegisterFigureClientParts();
        RegisterSkyFigures();
        m_savedTextures = ClientSettings().textures;
        ClientSettings().textures.resourcesPath = std::string(DM_DEMO_DATA_DIR) + "/res/";
    }
    void TearDown() override {
        sky.reset();
        ClientTest::TearDown();
        CFigureManager::SetFigureMaker(CFigureManager::kSkyFigure, nullptr);
        CWorld::SetFigureManagerMaker(m_previousFigures);
        ClientSettings().textures = m_savedTextures;
    }
    // The client world with the sky made as the program makes it.
    void CreateWithSky(CD3DDevice* device = nullptr) {
        SWorldClientMakers makers = CWorldClient::GetMakers();
        makers.sky = [this] {
            auto made = std::make_unique<CSkyRecord>();
            made->Create(client);
            sky = nullptr;
            record = made.get();
            return made;
        };
        CWorldClient::SetMakers(makers);
        Create();
        client.AttachDevice(device);
    }

    CSkyRecord* record = nullptr;
    std::unique_ptr<CSkyRecord> sky;

private:
    CWorld::FigureManagerMaker m_previousFigures = nullptr;
    STextureSettings m_savedTextures;
};

} // namespace terrain_testing
