/*
 * Drives a CWidget built on a test rig's root through the lists it keeps: figures, textures and
 * surfaces. A figure takes the black material and the first texture of the widget's list when it
 * is added, so what a test puts in the texture list decides what later figures show. Surfaces
 * follow the widget's own visibility but keep their own visible flag. The last tests cover the
 * widget's 3D models, which are registered with an object manager under a free key and need a
 * world before they can load.
 */
#include "ui/widget.h"

#include <gtest/gtest.h>

#include "gfx/texture.h"
#include "gfx/texture_manager.h"
#include "ui/i3d_figure.h"
#include "ui/i3d_surface.h"
#include "ui_test_support.h"
#include "world/object3d.h"

using namespace ui_test;

TEST(Widget, AddingTheSameFigureTwiceKeepsOneEntryButGivesItTheTextureAgain) {
    UiRig rig;
    CWidget widget(&rig.root);
    ASSERT_NE(widget.GetBlackMaterial(), nullptr);
    ASSERT_NE(widget.GetWhiteMaterial(), nullptr);
    EXPECT_FLOAT_EQ(widget.GetWhiteMaterial()->Block().diffuse.r, 1.0f);
    CI3DFigure* figure = widget.AddFigure(std::string());
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->GetRefCount(), 1);
    EXPECT_EQ(figure->GetMaterial(), widget.GetBlackMaterial());
    EXPECT_EQ(figure->GetTexture(), nullptr);
    // The widget has no textures here, so the first texture of its list is null. A non-null marker
    // is set so that the next AddFigure can be seen to put null back; it serves as an address
    // only, never as a real texture.
    figure->SetTexture(reinterpret_cast<CTexture*>(&widget));  // anything but the list's first texture
    EXPECT_EQ(widget.AddFigure(figure), figure);
    EXPECT_EQ(widget.GetFigures().size(), 1u);
    EXPECT_EQ(figure->GetRefCount(), 1);
    EXPECT_EQ(figure->GetTexture(), nullptr);
    EXPECT_EQ(figure->GetOwnerObject(), &widget);
    EXPECT_TRUE(widget.RemoveFigure(figure));
    // The second removal finds no entry, which also shows that adding the figure twice left no
    // duplicate behind.
    EXPECT_FALSE(widget.RemoveFigure(figure));
}

TEST(Widget, AReplacedFigureKeepsThePlaceAndPlacementOfTheOldOne) {
    UiRig rig;
    CWidget widget(&rig.root);
    // This figure puts the old one at index 1, so a replacement inserted at the front of the list
    // would be noticed.
    widget.AddFigure(std::string());
    CI3DFigure* old = widget.AddFigure(std::string());
    old->CreateRect(10, 1, 0, 0, 100, 100, 0, 0, 64, 64);
    old->SetTextureOffsets(0.25f, 0.5f);
    // Copied by value because the old figure is not touched again once ReplaceFigure has taken it
    // out of the list.
    const CVector position = old->LocalPosition();
    EXPECT_EQ(widget.ReplaceFigure(nullptr, ""), nullptr);  // not in the list
    CI3DFigure* replaced = widget.ReplaceFigure(old, "");
    ASSERT_NE(replaced, nullptr);
    ASSERT_EQ(widget.GetFigures().size(), 2u);
    EXPECT_EQ(widget.GetFigures()[1], replaced);
    EXPECT_FLOAT_EQ(replaced->LocalPosition().x, position.x);
    EXPECT_FLOAT_EQ(replaced->LocalPosition().y, position.y);
    // The 10 is the first argument the old figure's CreateRect was given, so the scale traces back
    // to the old rectangle.
    EXPECT_FLOAT_EQ(replaced->GetScaleX(), 10.0f * kLayoutViewFactor * 0.0025f);
    EXPECT_FLOAT_EQ(replaced->GetTextureOffsetU(), 0.25f);
    EXPECT_FLOAT_EQ(replaced->GetTextureOffsetV(), 0.5f);
}

namespace {

// A texture manager on the rig's device, made global for the test.
struct TextureScope {
    explicit TextureScope(UiRig& rig) {
        manager.Create();
        manager.SetDevice(rig.renderer.GetDevice());
        g_TextureManager = &manager;
    }
    // The global is cleared first, so that nothing can reach the manager through it while it is
    // being torn down.
    ~TextureScope() {
        g_TextureManager = nullptr;
        manager.Destroy();
    }
    CTextureManager manager;
};

} // namespace

TEST(Widget, APictureThatDoesNotLoadFillsItsBlockWithOpaqueWhite) {
    UiRig rig;
    // Declared after the rig, whose device it uses, and before the widget, so that the widget is
    // destroyed while the manager still exists.
    TextureScope textures(rig);
    CWidget widget(&rig.root);
    CTexture* texture = widget.AddTextureById(256, 256, 32);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->GetFlags() & CWidget::kMadeTexture);
    EXPECT_FALSE(widget.DrawImageToTexture(texture, "no_such_picture", 64, 64, 16, 8, 32, 40));
    platform::SurfaceView view;
    ASSERT_TRUE(texture->Lock(&view));
    // The block starts at (32, 40) and is 16 by 8, so it ends before x = 32 + 16 = 48 and y = 40 +
    // 8 = 48. Pixel (47, 47) is its last white one; (48, 40) and (32, 48) lie just outside.
    EXPECT_EQ(view.GetPixel(32, 40), 0xFFFFu);
    EXPECT_EQ(view.GetPixel(47, 47), 0xFFFFu);
    EXPECT_NE(view.GetPixel(48, 40), 0xFFFFu);
    EXPECT_NE(view.GetPixel(32, 48), 0xFFFFu);
    texture->Unlock();
    // Figures added now take the first texture of the list.
    EXPECT_EQ(widget.AddFigure(std::string())->GetTexture(), texture);
}

TEST(Widget, HidingAWidgetHidesItsSurfacesAndShowingBringsBackTheVisibleOnes) {
    UiRig rig;
    CWidget widget(&rig.root);
    CI3DSurface* shown = widget.AddSurface(new CI3DSurface(&rig.root, platform::Rect{0, 0, 10, 10}, 0));
    CI3DSurface* kept = widget.AddSurface(new CI3DSurface(&rig.root, platform::Rect{0, 0, 10, 10}, 0));
    EXPECT_EQ(widget.AddSurface(nullptr), nullptr);
    // Hidden on its own account, before the widget is. Showing the widget again must respect this
    // flag, so this surface stays absent while the other comes back.
    kept->SetFlags(kept->GetFlags() & ~CI3DSurface::kVisible);
    widget.SetVisible(false, true);
    EXPECT_FALSE(widget.IsVisible());
    EXPECT_FALSE(shown->IsPresent());
    EXPECT_FALSE(kept->IsPresent());
    widget.SetVisible(true, true);
    EXPECT_TRUE(shown->IsPresent());
    EXPECT_FALSE(kept->IsPresent());
    EXPECT_EQ(widget.RemoveSurfaceAt(0), 1);
}

namespace {

// A manager that makes plain 3D objects of the widget models' kind.
struct ModelObject : CObject3D {
    const char* GetClassName() const override { return "ModelObject"; }
    int32_t GetClassId() const override { return 51; }
};
struct ModelManager : CBaseManager {
    // The key test registers CWidgetModel::kObjectKind and insists on a non-null object, so that
    // constant has to match this kind.
    CGameObject* CreateInstant(int32_t kind) override { return kind == 51 ? new ModelObject : nullptr; }
    const char* GetClassName() const override { return "ModelManager"; }
    int32_t GetClassId() const override { return 45; }
};

} // namespace

TEST(WidgetModel, EachModelTakesAKeyOfItsOwn) {
    ModelManager manager;
    manager.Create();
    int32_t keys[3];
    for (int32_t& key : keys) {
        // Each key is registered before the next search, so the search has to step over the keys
        // already in use.
        key = FindFreeWidgetModelKey(manager);
        ASSERT_NE(manager.RegisterInstant(CWidgetModel::kObjectKind, key), nullptr);
    }
    EXPECT_EQ(keys[0], CWidgetModel::kFirstKey);
    EXPECT_EQ(keys[1], CWidgetModel::kFirstKey + 1);
    EXPECT_EQ(keys[2], CWidgetModel::kFirstKey + 2);
    manager.Destroy();
}

TEST(WidgetModel, WithoutAWorldThereIsNoModel) {
    UiRig rig;
    CWidget widget(&rig.root);
    CWidgetModel* model = widget.AddModel();
    EXPECT_FALSE(model->Load("unmoco2", "MainMenu00", "MainMenu00labels"));
    EXPECT_EQ(model->GetObject(), nullptr);
    model->Draw(&rig.renderer);  // nothing to draw, nothing fails
}
