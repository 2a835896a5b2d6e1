#pragma once
// The light reference-counted root of renderer and model resources: a count
// and a virtual destructor. The count starts at 0; Release deletes at zero.
#include <cstdint>

class CRefCounted {
public:
    CRefCounted() = default;
    virtual ~CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;

    void AddRef() { ++m_refCount; }
    // Drops one reference and deletes the object when none is left.
    void Release() {
        if (--m_refCount == 0) delete this;
    }
    int32_t GetRefCount() const { return m_refCount; }

private:
    int32_t m_refCount = 0;
};
