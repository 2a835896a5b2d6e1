#pragma once
// Reference-counted jobs that run a member function on a thread of their own.
// The count is changed with locked operations because the job's thread and its
// owner drop their references on different threads.
#include <atomic>
#include <cstddef>
#include <cstdint>

class CObjectThreadJob {
public:
    CObjectThreadJob() = default;
    virtual ~CObjectThreadJob() = default;
    CObjectThreadJob(const CObjectThreadJob&) = delete;
    CObjectThreadJob& operator=(const CObjectThreadJob&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the job when the last reference goes.
    void Release() {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_refCount{0};
};

using ObjectThreadMethod = void (CObjectThreadJob::*)();

// Takes a reference on the job and runs method on it on a new thread, which
// drops the reference when the method returns. The stack size is a request
// (the thread gets at least what the system gives by default). Returns false,
// dropping the reference again, when no thread could be started.
bool StartObjectThread(CObjectThreadJob* job, ObjectThreadMethod method, size_t stackSize);

// Convenience for a method of a derived job class.
template <class Job>
bool StartObjectThread(Job* job, void (Job::*method)(), size_t stackSize) {
    return StartObjectThread(static_cast<CObjectThreadJob*>(job), static_cast<ObjectThreadMethod>(method), stackSize);
}
