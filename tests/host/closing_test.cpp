/*
 * Checks what the host does with the document it holds in memory when the window closes or the
 * page is lost. Saving or unlocking puts a document and its PIN into the Api's session; on_closing
 * writes it once more, while on_page_lost writes it and then forgets it, or keeps it when the
 * write fails. Failures come from a write fault hook shared by the whole process, or from a file
 * put where the storage folder belongs. The tests compare the log lines, the session and the text
 * read back from the store.
 */
#include "atomic_file.hpp"
#include "closing.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "storage.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

using namespace orvenda;
using orvenda::test_support::read_file;

namespace {

// check_meta's answer: has_pin as given, and the system the program runs on.
std::string meta_answer(const std::string& has_pin) {
    // Compared as text with to_json, so the spacing has to match as well.
    return R"({"has_pin": )" + has_pin + R"(, "platform": ")" + HOST_PLATFORM + "\"}";
}

class ClosingFlush : public orvenda::test_support::TempHome {
protected:
    // Runs the closing flush and returns what it printed; an empty text means there was nothing to
    // flush. Captures can't be nested, so a test must end its own first.
    std::string closing_lines() {
        ::testing::internal::CaptureStdout();
        on_closing(api);
        return ::testing::internal::GetCapturedStdout();
    }
    Api api;
};

// Three notes, which is the number the log lines below report. The text is compared exactly once
// it is read back.
const std::string DOC = R"({"settings": {"has_pin": true}, "notes": [1, 2, 3]})";

}  // namespace

TEST_F(ClosingFlush, WritesNothingBeforeAnyUnlock) {
    EXPECT_EQ(closing_lines(), "");
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(ClosingFlush, RewritesTheHeldDocumentUnderTheHeldPin) {
    ::testing::internal::CaptureStdout();
    // The Api takes the PIN as JSON text, hence the quoting. value() throws if the record has no
    // success field at all.
    ASSERT_TRUE(api.save_store(json_quote("9"), DOC).success.value());
    ASSERT_TRUE(api.unlock(json_quote("9")).success.value());
    ::testing::internal::GetCapturedStdout();
    const std::string before = read_file(store_file());

    EXPECT_EQ(closing_lines(),
              "[Host] Window closing. Force flushing 3 notes to disk...\n[Host] Force save completed successfully.\n");
    // The same text under the same PIN gives different bytes, so a difference proves that the file
    // was really written again.
    EXPECT_NE(read_file(store_file()), before);  // a new token
    EXPECT_EQ(load_encrypted_store("9").text, DOC);
}

TEST_F(ClosingFlush, WritesNothingAfterAReset) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(api.save_store(json_quote("9"), DOC).success.value());
    ASSERT_TRUE(api.reset_data().success.value());
    ::testing::internal::GetCapturedStdout();
    // The reset also dropped the held document. Otherwise the closing flush would bring the
    // deleted notes back to disk.
    EXPECT_EQ(closing_lines(), "");
    EXPECT_FALSE(std::filesystem::exists(store_file()));
}

TEST_F(ClosingFlush, AFailedSaveIsLoggedAndTheWindowStillCloses) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(api.save_store(json_quote("9"), DOC).success.value());
    ::testing::internal::GetCapturedStdout();
    // A plain file takes the folder's place, so the store can't be written. The parent folder is
    // created first so that this file can be.
    std::filesystem::remove_all(storage_dir());
    std::filesystem::create_directories(home_ / ".config");
    orvenda::test_support::write_file(storage_dir(), "a file in the folder's place");
    const std::string lines = closing_lines();
    // Only the beginning is compared, because the reason that follows depends on the system.
    EXPECT_EQ(lines.rfind("[Host] Window closing. Force flushing 3 notes to disk...\nError saving encrypted store: ", 0), 0u)
        << lines;
    EXPECT_EQ(lines.find("Force save completed"), std::string::npos);
}

// The page's process is lost while the held document is newer than the disk's
// and the write fails: the host keeps it, the only copy of the lost page's
// edits, until a write succeeds. Each case is one way on from there.
TEST_F(ClosingFlush, AfterALostPageAFailedWriteKeepsTheDocumentUntilOneSucceeds) {
    // The two texts differ in has_pin as well as in notes, so check_meta tells which one the host
    // goes by: "true" can only come from the newer one.
    const std::string on_disk = R"({"settings": {"has_pin": false}, "notes": [1]})";
    const std::string newer = R"({"settings": {"has_pin": true}, "notes": [1, 2, 3]})";
    // Throws at whatever write step comes first. The hook stays set until writes_work clears it.
    auto writes_fail = [] { set_write_fault_hook([](WriteStep, std::size_t) { throw Failure("disk full"); }); };
    auto writes_work = [] { set_write_fault_hook({}); };
    // An ASSERT inside one of these functions leaves only that function; the checks at the end of
    // the loop still run.
    const struct {
        const char* what;
        std::function<void(Api&)> next;
        const std::string* disk_after;  // what the store holds in the end
        bool still_kept;
    } cases[] = {
        {"the next unlock with its PIN gets it, and writes it",
         [&](Api& api) {
             writes_work();
             const ResultRecord record = api.unlock(json_quote("9"));
             ASSERT_TRUE(record.data);
             EXPECT_EQ(record.data->text, newer);
             EXPECT_EQ(record.to_json().find("unsaved"), std::string::npos);
         },
         &newer, false},
        {"the next unlock with its PIN gets it, and the page saves it when the write fails again",
         [&](Api& api) {
             // Writes still fail here, so the unlock hands out the document marked as unsaved. The
             // page's change set then names no edits, only a base and a label, and still brings
             // the whole held text to disk.
             const ResultRecord record = api.unlock(json_quote("9"));
             ASSERT_TRUE(record.data);
             EXPECT_EQ(record.data->text, newer);
             EXPECT_NE(record.to_json().find("\"unsaved\": true"), std::string::npos);
             writes_work();
             EXPECT_EQ(api.save_changes(json_quote("9"), R"({"base": "", "label": "1"})").to_json(), R"({"success": true})");
         },
         &newer, false},
        {"another PIN opens nothing, not even the older store",
         [&](Api& api) {
             // Writes work again, so the refusal is due to the PIN alone. The older store stays on
             // disk and the newer document stays in memory.
             writes_work();
             EXPECT_EQ(api.unlock(json_quote("")).error, INVALID_PIN_OR_CORRUPTED);
             EXPECT_EQ(api.check_meta().to_json(), meta_answer("true"));  // the kept document's
         },
         &on_disk, true},
        {"a retry while the write still fails",
         [&](Api& api) { EXPECT_TRUE(retry_kept_notes(api)); },
         &on_disk, true},
        {"a retry once the disk takes writes again",
         [&](Api& api) {
             // False means that nothing is left to retry: the write succeeded and the document is
             // no longer kept.
             writes_work();
             EXPECT_FALSE(retry_kept_notes(api));
         },
         &newer, false},
        {"the closing flush",
         [&](Api& api) {
             writes_work();
             on_closing(api);
         },
         &newer, true},  // kept until the process ends
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the hook that the case before may have left set, since the first save below has
        // to succeed.
        writes_work();
        std::filesystem::remove_all(storage_dir());
        // A fresh Api for each case, hiding the fixture's, so that no held document carries over.
        Api api;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(api.save_store(json_quote("9"), on_disk).success.value());
        writes_fail();
        (void)api.save_store(json_quote("9"), newer);  // the lost page's last save, which failed
        // True means kept. The save before it failed, but the session had already taken over the
        // newer text, which is what gets kept.
        EXPECT_TRUE(on_page_lost(api));
        const std::string lost = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(lost.find("[Host] Keeping the 3 notes of the lost page until they are written"), std::string::npos)
            << lost;
        ASSERT_TRUE(api.session().current_payload);
        EXPECT_EQ(api.session().current_payload->text, newer);
        EXPECT_EQ(api.check_meta().to_json(), meta_answer("true"));

        ::testing::internal::CaptureStdout();
        c.next(api);
        ::testing::internal::GetCapturedStdout();
        // Cleared before the store is read, whatever the case left behind.
        writes_work();
        EXPECT_EQ(load_encrypted_store("9").text, *c.disk_after);
        EXPECT_EQ(api.session().kept_from_lost_page, c.still_kept);
        // A kept document must still be there: with still_kept true the payload is required, with
        // false either state passes.
        ASSERT_TRUE(api.session().current_payload || !c.still_kept);
    }
    // The hook outlives this test, and later tests in the same process would fail to save if it
    // stayed.
    set_write_fault_hook({});
}

TEST_F(ClosingFlush, AfterALostPageAWrittenDocumentIsForgotten) {
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(api.save_store(json_quote("9"), DOC).success.value());
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::CaptureStdout();
    // False because the write succeeded. The log lacks the "Window closing" part, as the window
    // stays open.
    EXPECT_FALSE(on_page_lost(api));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[Host] Force flushing 3 notes to disk...\n[Host] Force save completed successfully.\n");
    // The text is safe on disk, so the session lets go of it and the retry below has nothing to
    // do.
    EXPECT_FALSE(api.session().current_payload);
    EXPECT_FALSE(retry_kept_notes(api));
    EXPECT_EQ(load_encrypted_store("9").text, DOC);
}

// The lost page's import can't go on: the host lets go of it (its files and
// the text read ahead) whether the page's notes were written or are kept.
TEST_F(ClosingFlush, AfterALostPageItsImportEnds) {
    const std::filesystem::path note = home_ / "note.md";
    test_support::write_file(note, "# A note\ntext");
    for (const bool writes : {true, false}) {
        SCOPED_TRACE(writes ? "the notes written" : "the notes kept");
        std::filesystem::remove_all(storage_dir());
        Api lost;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(lost.save_store(json_quote("9"), DOC).success.value());
        const ResultRecord started = lost.import_files({note});
        ASSERT_TRUE(started.success.value_or(false));
        // Set only after the save and the start of the import, so that the flush for the lost page
        // is the one write that fails.
        if (!writes) set_write_fault_hook([](WriteStep, std::size_t) { throw Failure("disk full"); });
        const bool kept = on_page_lost(lost);
        set_write_fault_hook({});
        // Asked after the hook is cleared, so the error can't come from a failed write. An answer
        // without an error would become "" and fail the comparison below.
        const std::string next = lost.import_next("1").error.value_or("");
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(kept, !writes);
        EXPECT_EQ(next, NO_IMPORT_ERROR);
    }
}
