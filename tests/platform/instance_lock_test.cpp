/*
 * Tests a named lock kept in a folder, using real processes made with fork so that ownership, a
 * crash and a request between processes are seen as they happen in use. The fixture gives a test
 * its own folder, and StartHolder returns once its child has reported through a pipe that it has
 * the lock, so the test can compete for it at once. Requests to come forward are then polled for
 * in the owner.
 */
#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace platform {
namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs that go on at the same time out of each
        // other's folders.
        folder = testing_support::TestTempDir() /
                 ("dm_instance_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Starts a process that takes the lock and then waits to be killed.
    pid_t StartHolder() {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            InstanceLock lock;
            char ok = lock.Acquire("game", folder.string()) == InstanceLock::Result::Acquired ? 1 : 0;
            (void)!write(ready[1], &ok, 1);
            // pause returns after a handled signal, so the loop is what keeps the lock object
            // alive until the kill.
            for (;;) pause();
        }
        // With the parent's write end closed, a child that dies early makes the read return 0
        // instead of blocking forever.
        close(ready[1]);
        char ok = 0;
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        close(ready[0]);
        EXPECT_EQ(ok, 1);
        return pid;
    }

    std::filesystem::path folder;
};

TEST_F(InstanceLockTest, SecondInstanceFindsTheFirstAndTheLockDiesWithIt) {
    const pid_t first = StartHolder();
    InstanceLock second;
    ASSERT_EQ(second.Acquire("game", folder.string()), InstanceLock::Result::AlreadyRunning);
    EXPECT_EQ(second.OwnerProcessId(), first);
    EXPECT_FALSE(second.IsHeld());

    // The first one crashes: no clean-up runs, and yet the lock is free.
    kill(first, SIGKILL);
    int status = 0;
    // The kill takes effect at its own pace; waiting for the child's end keeps the next Acquire
    // from racing with it.
    waitpid(first, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(second.Acquire("game", folder.string()), InstanceLock::Result::Acquired);
    EXPECT_TRUE(second.IsHeld());
    EXPECT_EQ(second.OwnerProcessId(), getpid());
}

TEST_F(InstanceLockTest, ReleaseLetsTheNextOneIn) {
    InstanceLock a, b;
    ASSERT_EQ(a.Acquire("game", folder.string()), InstanceLock::Result::Acquired);
    EXPECT_EQ(b.Acquire("game", folder.string()), InstanceLock::Result::AlreadyRunning);
    EXPECT_FALSE(b.AskOwnerToComeForward());  // the owner is this very process
    a.Release();
    EXPECT_EQ(b.Acquire("game", folder.string()), InstanceLock::Result::Acquired);
    // A folder that does not exist is reported as Failed, which callers can tell from a lock held
    // by someone else.
    EXPECT_EQ(a.Acquire("game", (folder / "missing").string()), InstanceLock::Result::Failed);
}

TEST_F(InstanceLockTest, TheRunningInstanceIsAskedToComeForward) {
    // The request arrives through the owner's signal handler; here the owner
    // is this process and a helper process asks.
    InstanceLock owner;
    ASSERT_EQ(owner.Acquire("game", folder.string()), InstanceLock::Result::Acquired);
    EXPECT_FALSE(TakeComeForwardRequest());
    pid_t pid = fork();
    if (pid == 0) {
        InstanceLock second;
        const bool found = second.Acquire("game", folder.string()) == InstanceLock::Result::AlreadyRunning;
        // _exit skips the test framework's exit handlers inherited through fork, and the status
        // carries both results to the parent.
        _exit(found && second.AskOwnerToComeForward() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    bool asked = false;
    // Signal delivery may lag behind the helper's exit, so look up to 100 times, 10 ms apart,
    // about a second in all.
    for (int i = 0; i < 100 && !asked; ++i) {
        asked = TakeComeForwardRequest();
        if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(asked);
    EXPECT_FALSE(TakeComeForwardRequest());  // once
}

TEST(InstanceLockFolderTest, DefaultFolderExists) {
    EXPECT_TRUE(std::filesystem::is_directory(InstanceLock::DefaultFolder()));
}

} // namespace
} // namespace platform
