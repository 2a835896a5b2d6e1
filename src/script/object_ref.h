#pragma once
// A script's reference cell for a world object. The compiler only creates
// empty cells (declared variables start empty); cells are filled and emptied,
// with the object's reference count, by the script run time.
class CGameObject;

class CObjectRef {
public:
    CObjectRef() = default;

    bool IsEmpty() const { return m_object == nullptr; }
    CGameObject* Get() const { return m_object; }

private:
    CGameObject* m_object = nullptr;
};
