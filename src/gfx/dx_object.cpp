/*
 * Destroys a wrapper with its last reference, and keeps the one processor record; HasMmx answers
 * false until ProbeProcessor has filled it.
 */
#include "gfx/dx_object.h"

#include "platform/system_info.h"

namespace {

SProcessorRecord g_processor;

} // namespace

int32_t CDXObject::Release() {
    // The local copy outlives the delete; m_refCount does not.
    const int32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

const SProcessorRecord& GetProcessorRecord() { return g_processor; }

void ProbeProcessor() {
    const platform::CpuIdentification id = platform::QueryCpuIdentification();
    if (!id.present) return;
    g_processor = {id.eax, id.ebx, id.ecx, id.edx};
}

bool HasMmx() { return (g_processor.features & (1u << 23)) != 0; }
