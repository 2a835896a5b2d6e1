#pragma once
// The render lists of a frame: the objects near the camera sorted by what
// they are (units, trees, buildings, levers, everything else) into the
// objects to draw and the objects whose shadows may show, the stale lit
// objects to relight, and the units met in the grid that are classified
// after everything else. The lists live for the whole run and keep their
// storage between frames, so that a steady scene allocates nothing; they
// are empty outside the world client's object pass.
#include <cstdint>
#include <vector>

class CMapObject;

struct SRenderLists {
    enum ECategory : int32_t { kUnits, kTrees, kBuildings, kLevers, kOthers, kCategoryCount };

    std::vector<CMapObject*> draw[kCategoryCount];
    std::vector<CMapObject*> shadow[kCategoryCount];
    std::vector<CMapObject*> relight;
    // One reference each, dropped when the list is emptied.
    std::vector<CMapObject*> deferredUnits;

    static ECategory CategoryOf(int32_t classId);
};

// The render lists of the run.
SRenderLists& RenderLists();
// Empties every list, dropping the deferred units' references.
void ClearRenderLists();

// The strict orders of the lists: by the object's first texture, then its
// shared model, then nearest first (draw); the most recently lit first
// (relight).
bool CompareDrawOrder(const CMapObject* a, const CMapObject* b);
bool CompareRelightOrder(const CMapObject* a, const CMapObject* b);
