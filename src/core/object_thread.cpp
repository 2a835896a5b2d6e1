/*
 * Runs a job's method on a detached thread; nothing joins that thread, so it holds its own
 * reference, taken before it starts and dropped after the method returns.
 */
#include "core/object_thread.h"

#include <system_error>
#include <thread>

namespace {

struct ThreadStart {
    CObjectThreadJob* job;
    ObjectThreadMethod method;
};

void ObjectThreadEntry(ThreadStart start) {
    (start.job->*start.method)();
    start.job->Release();
}

} // namespace

bool StartObjectThread(CObjectThreadJob* job, ObjectThreadMethod method, size_t /*stackSize*/) {
    if (!job || !method) return false;
    job->AddRef();
    try {
        std::thread(ObjectThreadEntry, ThreadStart{job, method}).detach();
    } catch (const std::system_error&) {
        job->Release();
        return false;
    }
    return true;
}
