#include "storage.hpp"
#include "storage_lock.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace orvenda;
using orvenda::test_support::get_env;
using orvenda::test_support::set_env;
namespace fs = std::filesystem;

namespace {

class StorageLockTest : public orvenda::test_support::TempHome {
protected:
    fs::path folder(const char* name) const { return home_ / ".config" / name; }
};

}  // namespace

TEST_F(StorageLockTest, OneHolderPerFolderUntilItLetsGo) {
    {
        const StorageLock first(folder("Orvenda"));
        EXPECT_EQ(first.state(), StorageLock::State::Held);
        EXPECT_EQ(StorageLock(folder("Orvenda")).state(), StorageLock::State::HeldElsewhere);
        EXPECT_EQ(StorageLock(folder("Other")).state(), StorageLock::State::Held);
    }
    EXPECT_EQ(StorageLock(folder("Orvenda")).state(), StorageLock::State::Held);
}

TEST_F(StorageLockTest, ALockThatCannotBeMadeSaysWhy) {
    test_support::write_file(home_ / ".config", "a file where the storage folder's parent should be");
    const StorageLock lock(folder("Orvenda"));
    EXPECT_EQ(lock.state(), StorageLock::State::Unavailable);
    EXPECT_EQ(lock.reason().rfind("can't create folder ", 0), 0u) << lock.reason();
}

// The lock file holds nothing and the app holds it for as long as it runs: a
// wipe leaves it, still held, and succeeds when it is all that is left.
TEST_F(StorageLockTest, AWipeLeavesTheHeldLockAndSucceeds) {
    const StorageLock app(storage_dir());
    ASSERT_EQ(app.state(), StorageLock::State::Held);
    ASSERT_TRUE(save_encrypted_store("1", default_initial_data()));
    EXPECT_TRUE(reset_all_data());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(storage_dir())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{LOCK_FILE_NAME});
    EXPECT_EQ(StorageLock(storage_dir()).state(), StorageLock::State::HeldElsewhere);
}

#ifndef _WIN32  // POSIX processes and environments (Windows: windows_process_test.cpp)
// In another process: 'y' when it takes the lock, 'n' when it is held elsewhere.
char lock_taken_in_a_child(const fs::path& folder, const std::optional<std::string>& runtime) {
    int answer[2];
    if (pipe(answer) != 0) return '?';
    const pid_t child = fork();
    if (child == 0) {
        set_env("XDG_RUNTIME_DIR", runtime);
        const StorageLock lock(folder);
        (void)!write(answer[1], lock.state() == StorageLock::State::Held ? "y" : "n", 1);
        _exit(0);
    }
    char taken = '?';
    (void)!read(answer[0], &taken, 1);
    close(answer[0]);
    close(answer[1]);
    waitpid(child, nullptr, 0);
    return taken;
}

TEST_F(StorageLockTest, AHolderThatDiesLetsGo) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const StorageLock held(folder("Orvenda"));
        (void)!write(ready[1], held.state() == StorageLock::State::Held ? "y" : "n", 1);
        pause();
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(StorageLock(folder("Orvenda")).state(), StorageLock::State::HeldElsewhere);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(StorageLock(folder("Orvenda")).state(), StorageLock::State::Held);
}

// The app started from a desktop session, a command run from cron, su or
// env -i: whatever runtime folder a process has, or none, it sees the lock of
// the storage folder it opens.
TEST_F(StorageLockTest, EveryEnvironmentSeesTheSameLock) {
    const std::optional<std::string> saved = get_env("XDG_RUNTIME_DIR");
    const fs::path app_runtime = home_ / "run-app";
    const fs::path other_runtime = home_ / "run-other";
    fs::create_directories(app_runtime);
    fs::create_directories(other_runtime);
    const struct {
        const char* what;
        std::optional<std::string> runtime;
    } environments[] = {
        {"no runtime folder", std::nullopt},
        {"another runtime folder", other_runtime.string()},
        {"the app's runtime folder", app_runtime.string()},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment.what);
        set_env("XDG_RUNTIME_DIR", app_runtime.string());
        {
            const StorageLock app(storage_dir());
            ASSERT_EQ(app.state(), StorageLock::State::Held);
            EXPECT_EQ(lock_taken_in_a_child(storage_dir(), environment.runtime), 'n');
        }
        EXPECT_EQ(lock_taken_in_a_child(storage_dir(), environment.runtime), 'y');
    }
    set_env("XDG_RUNTIME_DIR", saved);
}
#endif
