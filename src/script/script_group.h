#pragma once
// A script group: a set of object reference cells. The compiler only creates
// empty groups (declared group variables); members are added by the run time.
#include <cstddef>
#include <vector>

#include "world/object_ref.h"

class CScriptGroup {
public:
    size_t GetSize() const { return m_members.size(); }
    bool IsEmpty() const { return m_members.empty(); }
    void RemoveAll() { m_members.clear(); }

private:
    std::vector<CObjectRef> m_members;
};
