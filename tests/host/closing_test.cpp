#include "closing.hpp"
#include "json_text.hpp"
#include "storage.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

using namespace orvenda;
using orvenda::test_support::read_file;

namespace {

class ClosingFlush : public orvenda::test_support::TempHome {
protected:
    std::string closing_lines() {
        ::testing::internal::CaptureStdout();
        on_closing(api);
        return ::testing::internal::GetCapturedStdout();
    }
    Api api;
};

const std::string DOC = R"({"settings": {"has_pin": true}, "notes": [1, 2, 3]})";

}  // namespace

TEST_F(ClosingFlush, WritesNothingBeforeAnyUnlock) {
    EXPECT_EQ(closing_lines(), "");
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(ClosingFlush, RewritesTheHeldDocumentUnderTheHeldPin) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(api.save_store(json_quote("9"), DOC).success.value());
    ASSERT_TRUE(api.unlock(json_quote("9")).success.value());
    ::testing::internal::GetCapturedStdout();
    const std::string before = read_file(store_file());

    EXPECT_EQ(closing_lines(),
              "[Host] Window closing. Force flushing 3 notes to disk...\n[Host] Force save completed successfully.\n");
    EXPECT_NE(read_file(store_file()), before);  // a new token
    EXPECT_EQ(load_encrypted_store("9").text, DOC);
}

TEST_F(ClosingFlush, WritesNothingAfterAReset) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(api.save_store(json_quote("9"), DOC).success.value());
    ASSERT_TRUE(api.reset_data().success.value());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(closing_lines(), "");
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(ClosingFlush, AFailedSaveIsLoggedAndTheWindowStillCloses) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(api.save_store(json_quote("9"), DOC).success.value());
    ::testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(storage_dir());
    std::filesystem::create_directories(home_ / ".config");
    orvenda::test_support::write_file(storage_dir(), "a file in the folder's place");
    const std::string lines = closing_lines();
    EXPECT_EQ(lines.rfind("[Host] Window closing. Force flushing 3 notes to disk...\nError saving encrypted store: ", 0), 0u)
        << lines;
    EXPECT_EQ(lines.find("Force save completed"), std::string::npos);
}
