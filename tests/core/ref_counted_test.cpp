/*
 * Checks that the last Release deletes a counted object, first on one thread and then with a job
 * shared between its owner and an object thread.
 */
#include "core/ref_counted.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/object_thread.h"

namespace {

class CProbe : public CRefCounted {
public:
    explicit CProbe(bool* deleted) : m_deleted(deleted) {}
    ~CProbe() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

TEST(RefCounted, LastReleaseDeletes) {
    bool deleted = false;
    auto* probe = new CProbe(&deleted);
    // A new object starts at zero references, so its creator must call AddRef before relying on
    // Release.
    EXPECT_EQ(probe->GetRefCount(), 0);
    probe->AddRef();
    probe->AddRef();
    probe->Release();
    EXPECT_FALSE(deleted);
    probe->Release();
    EXPECT_TRUE(deleted);
}

// A job that records that it ran and signals its own deletion.
struct JobSignal {
    std::mutex mutex;
    std::condition_variable changed;
    bool ran = false;
    bool deleted = false;
};

class CTestJob : public CObjectThreadJob {
public:
    explicit CTestJob(JobSignal* signal) : m_signal(signal) {}
    ~CTestJob() override {
        // The signal lives on the test's stack. Notifying under the lock keeps the waiter from
        // returning and destroying it in the middle of the call.
        std::lock_guard lock(m_signal->mutex);
        m_signal->deleted = true;
        m_signal->changed.notify_all();
    }
    void Run() {
        std::lock_guard lock(m_signal->mutex);
        m_signal->ran = true;
    }

private:
    JobSignal* m_signal;
};

TEST(ObjectThread, JobRunsAndItsThreadDropsTheLastReference) {
    JobSignal signal;
    auto* job = new CTestJob(&signal);
    job->AddRef();
    ASSERT_TRUE(StartObjectThread(job, &CTestJob::Run, 102400));
    job->Release();  // the owner lets go; the thread may still hold it
    std::unique_lock lock(signal.mutex);
    // The predicate covers a job deleted before the wait began; the order of the two releases does
    // not matter.
    signal.changed.wait(lock, [&] { return signal.deleted; });
    EXPECT_TRUE(signal.ran);
}

} // namespace
