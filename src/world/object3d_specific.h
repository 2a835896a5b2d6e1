#pragma once
// The side part of a three-dimensional object (part code 70): on the client it
// groups the object's figures by texture and material and draws them; on the
// server (CObject3DServer) it holds nothing and does nothing of its own.
#include <cstdint>
#include <string>

#include "core/game_object.h"
#include "platform/surface_types.h"

class CObject3D;
class CVisualizator;
class IFigure;

class CObject3DSpecific : public CGameObject {
public:
    static constexpr int32_t kPartCode = 70;

    CObject3D* GetPartOwner() const { return m_owner; }
    void SetPartOwner(CObject3D* owner) { m_owner = owner; }

    virtual int AddFigure(IFigure* figure) = 0;
    virtual IFigure* RemoveFigureByName(const std::string& name) = 0;
    virtual int RemoveFigure(IFigure* figure) = 0;
    virtual IFigure* FindFigureByName(const std::string& name) = 0;
    virtual IFigure* FindFigureByType(int32_t typeCode) = 0;
    virtual void GetDrawScale(float& x, float& y, float& z) const {
        x = y = z = 1.0f;
    }
    // Draws the owner; with a rectangle also measures its screen rectangle.
    virtual int Draw(CVisualizator* visualizator, platform::Rect* rectangle) {
        (void)visualizator;
        (void)rectangle;
        return 0;
    }
    virtual int DrawShadow(CVisualizator* visualizator) {
        (void)visualizator;
        return 0;
    }
    virtual void RefreshMaterials() {}
    virtual int HitTestObject(int32_t x, int32_t y) {
        (void)x;
        (void)y;
        return 0;
    }
    virtual int IntersectsRect(const platform::Rect& rectangle) {
        (void)rectangle;
        return 0;
    }
    virtual int HitTestParts(int32_t x, int32_t y) {
        (void)x;
        (void)y;
        return 0;
    }
    virtual void Highlight(bool on) { (void)on; }
    virtual void HighlightColors(bool on) { (void)on; }
    // Client look changes that the map-object client part asks for: the
    // object's own light went on or off, and the materials' opacity and
    // emissive colour return to normal when an invisibility or stun ends.
    virtual void SetOwnLight(bool on) { (void)on; }
    virtual void ResetOpacity() {}
    virtual void ResetEmissive() {}
    // What the client's render lists read: when the owner's lighting was
    // last cached (milliseconds), whether its shadow may show, and the key
    // of the first texture it draws with (-1: none), which objects drawn
    // together share.
    virtual uint32_t GetLightingStamp() const { return 0; }
    virtual void SetLightingStamp(uint32_t stamp) { (void)stamp; }
    virtual bool MayShowShadow() const { return false; }
    virtual int32_t GetRenderGroupKey() const { return -1; }

protected:
    CObject3D* m_owner = nullptr;
};

class CObject3DServer : public CObject3DSpecific {
public:
    static constexpr int32_t kClassId = 56;

    ~CObject3DServer() override { m_owner = nullptr; }
    int Create() override { return 1; }
    void Destroy() override { m_owner = nullptr; }
    const char* GetClassName() const override { return "CObject3DServer"; }
    int32_t GetClassId() const override { return kClassId; }

    int AddFigure(IFigure*) override { return 0; }
    IFigure* RemoveFigureByName(const std::string&) override { return nullptr; }
    int RemoveFigure(IFigure*) override { return 0; }
    IFigure* FindFigureByName(const std::string&) override { return nullptr; }
    IFigure* FindFigureByType(int32_t) override { return nullptr; }
};
