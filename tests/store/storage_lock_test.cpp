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

#ifndef _WIN32  // POSIX processes and lock files; Windows holds a named mutex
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

TEST_F(StorageLockTest, ALockThatCannotBeMadeSaysWhy) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = runtime ? runtime : "";
    unsetenv("XDG_RUNTIME_DIR");
    setenv("HOME", (home_ / "no such folder").c_str(), 1);
    const StorageLock lock(folder("Orvenda"));
    EXPECT_EQ(lock.state(), StorageLock::State::Unavailable);
    EXPECT_NE(lock.reason().find("can't open "), std::string::npos) << lock.reason();
    if (runtime) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}
#endif
