/*
 * Checks that write_file_atomically leaves either the old file or the whole new one, and no
 * temporary file beside it. Each test works in its own temporary folder and lists it afterwards,
 * so a leftover shows up as an extra name. Failures are forced through a write hook that is called
 * with the step and the bytes written so far. The hook is shared state, so it has to be cleared
 * before the next use.
 */
#include "atomic_file.hpp"
#include "errors.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

using namespace orvenda;
using orvenda::test_support::make_temp_dir;
using orvenda::test_support::read_file;
using orvenda::test_support::write_file;
namespace fs = std::filesystem;

namespace {

// A type of its own, so a test can tell that the exception thrown in the hook is the one that
// reaches the caller.
struct InjectedFault : std::runtime_error {
    InjectedFault() : std::runtime_error("injected fault") {}
};

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("orvenda-atomic"); }
    void TearDown() override {
        // Cleared here as well, in case a test ends early with its hook still set; such a hook may
        // refer to locals that are gone.
        set_write_fault_hook({});
        fs::remove_all(dir_);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_)) out.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted before they are compared.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path dir_;
};

}  // namespace

#ifndef _WIN32
TEST_F(AtomicFile, CreatesOwnerOnlyFilesWhateverTheUmask) {
    // A umask of 0 takes no permission bits away, so the 0600 below must come from the writer. It
    // belongs to the whole process and is put back right after the write.
    const mode_t saved = umask(0);
    write_file_atomically(dir_ / "new.txt", "content");
    umask(saved);
    EXPECT_EQ(read_file(dir_ / "new.txt"), "content");
    struct stat info {};
    ASSERT_EQ(stat((dir_ / "new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(names(), std::vector<std::string>{"new.txt"});
}
#endif

TEST_F(AtomicFile, ReplacesWholeFilesOfAnySize) {
    write_file(dir_ / "f", std::string(5000, 'o'));
    // The old file and the 1 MiB one are both followed by shorter contents, so bytes left from
    // before would show.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{(1 << 20) + 3}, std::size_t{17}}) {
        // Each size gets its own letter: 'a' for 0, 'b' for 1, 'z' for 1048579 and 'r' for 17.
        const std::string content(size, static_cast<char>('a' + size % 26));
        write_file_atomically(dir_ / "f", content);
        EXPECT_EQ(read_file(dir_ / "f"), content);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"f"});
}

TEST_F(AtomicFile, AFailureAtAnyStepKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const struct {
        WriteStep step;
        std::size_t after_bytes;
        bool old_file_kept;
        const char* name;
    } cases[] = {
        {WriteStep::Create, 0, true, "create"},
        {WriteStep::Write, 0, true, "first chunk"},
        {WriteStep::Write, 1 << 20, true, "part-way through the content"},
        {WriteStep::Flush, 0, true, "flush"},
        {WriteStep::Rename, 0, true, "rename"},
#ifndef _WIN32
        // After the rename the new file is complete; the failure is still reported.
        // (Windows has no such step: the rename itself is written through.)
        {WriteStep::FlushFolder, 0, false, "flush the folder"},
#endif
    };
    const std::string old_content = "the old, complete file";
    const std::string new_content(3 << 20, 'n');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew each round, because a failure after the rename leaves the new content in
        // place.
        write_file(dir_ / "store", old_content);
        set_write_fault_hook([&](WriteStep step, std::size_t written) {
            // Uses >= because the byte count need not land exactly on the threshold.
            if (step == c.step && written >= c.after_bytes) throw InjectedFault();
        });
        EXPECT_THROW(write_file_atomically(dir_ / "store", new_content), InjectedFault);
        // The hook refers to c, so it must go before the loop moves on.
        set_write_fault_hook({});
        EXPECT_EQ(read_file(dir_ / "store") == old_content, c.old_file_kept);
        EXPECT_EQ(names(), std::vector<std::string>{"store"});
    }
}

TEST_F(AtomicFile, ReportsSystemFailuresAsFailure) {
    // A folder in the way of the rename; root can't get round this one.
    fs::create_directory(dir_ / "taken");
    write_file(dir_ / "taken" / "inside", "x");
    EXPECT_THROW(write_file_atomically(dir_ / "taken", "content"), Failure);
    // The writer doesn't create a missing parent folder.
    EXPECT_THROW(write_file_atomically(dir_ / "no-such-folder" / "f", "content"), Failure);
    EXPECT_EQ(names(), std::vector<std::string>{"taken"});
}

TEST(TemporaryFileNames, AreRecognised) {
    EXPECT_TRUE(is_temporary_file_name("secure_notes.enc.tmp-0a1b2c3d4e5f"));
    EXPECT_FALSE(is_temporary_file_name("secure_notes.enc"));
}
