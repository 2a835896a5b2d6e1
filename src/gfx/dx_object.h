#pragma once
// The common base of the graphics device's wrappers (display driver,
// surfaces, vertex buffers, transform library): a reference count that every
// holder raises when it takes the wrapper and lowers with Release, and the
// result of the wrapper's most recent device call.
#include <cstdint>

class CDXObject {
public:
    virtual ~CDXObject() = default;
    CDXObject(const CDXObject&) = delete;
    CDXObject& operator=(const CDXObject&) = delete;

    int32_t AddRef() { return ++m_refCount; }
    // Lowers the count and answers the new count; the holder of the last
    // count destroys the object (it must have been made with new).
    int32_t Release();
    int32_t GetRefCount() const { return m_refCount; }

    int32_t GetLastResult() const { return m_lastResult; }
    void SetLastResult(int32_t result) { m_lastResult = result; }

protected:
    CDXObject() = default;

private:
    int32_t m_refCount = 0;
    int32_t m_lastResult = 0;
};

// The processor identification the graphics device checks: the four words of
// leaf 1, all 0 until probed (and on processors without the instruction).
struct SProcessorRecord {
    uint32_t signature = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t features = 0;
};
const SProcessorRecord& GetProcessorRecord();
// Fills the record; a processor without identification leaves it as it is.
void ProbeProcessor();
// Whether the probed processor has MMX (bit 23 of the feature word).
bool HasMmx();
