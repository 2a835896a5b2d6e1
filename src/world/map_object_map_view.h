#pragma once
// A map object that is not a unit (trees, buildings, stones, stuff, traps,
// levers, torches) as the AI map and the object grid see it. The object lays
// spans with the figure nodes named by its body-part names; the view keeps
// the tile at which the grid last placed it. The map-object server part owns
// one for its object; units have their own view in the unit server part.
#include <cstdint>
#include <string>
#include <vector>

#include "ai/ai_map_object.h"

class CMapObject;

class CMapObjectMapView : public IAIMapObject {
public:
    CMapObjectMapView() = default;
    CMapObjectMapView(const CMapObjectMapView&) = delete;
    CMapObjectMapView& operator=(const CMapObjectMapView&) = delete;

    // The object the view answers for (none: the view answers neutrally),
    // and the names of the nodes it lays (its body-part names).
    void Bind(CMapObject* object, const std::vector<std::string>* partNames) {
        m_object = object;
        m_partNames = partNames;
    }
    CMapObject* GetObject() const { return m_object; }
    bool IsPlaced() const { return m_column >= 0 || m_row >= 0; }

    int GetClassId() const override;
    CVector GetPosition() const override;
    void SetPosition(const CVector& position) override;
    CQuaternion GetOrientation() const override;
    void SetOrientation(const CQuaternion& orientation) override;
    void SetPlacementMatrix(const CMatrix& matrix) override;
    float GetRadius() const override;
    bool IsDead() const override;
    const std::string& GetName() const override;
    int32_t GetGridColumn() const override { return m_column; }
    int32_t GetGridRow() const override { return m_row; }
    void SetGridTile(int32_t column, int32_t row) override {
        m_column = column;
        m_row = row;
    }
    uint32_t GetFlags() const override;
    void SetFlags(uint32_t flags) override;
    int GetMovementClass() const override { return 0; }
    bool UsesSecondOccupancyLayer() const override { return false; }
    // The body-part names. An object whose figure has no nodes at all (its
    // model was not loaded on this side) has nothing to lay.
    const std::vector<std::string>& GetAIPartNames() const override;
    int FindNodeIndex(const std::string& name) const override;
    // The node's record; valid until the next call.
    const SAIFigureNode& GetNode(int index) const override;
    bool RefreshesBlockGraph() const override;
    void OnRemovedFromGrid() override {}

private:
    CMapObject* m_object = nullptr;
    const std::vector<std::string>* m_partNames = nullptr;
    int32_t m_column = -1;
    int32_t m_row = -1;
    mutable SAIFigureNode m_node;
};

// The view an object that is not a unit is placed on the object grid with
// (its map-object server part's); none for units, which have a view of
// their own, for magic traps, which are nothing but circles, and for an
// object without its server part.
CMapObjectMapView* ObjectMapViewOf(CMapObject& object);
