/*
 * Drives an Api against real files under a temporary home folder and compares its answers, as JSON
 * text, with the exact records and log lines expected. PINs and documents go in as JSON text, and
 * a ResultRecord comes back. An Api object keeps the PIN and document of its session in memory
 * while the store lives on disk, so many tests ask the first about the session and open a second
 * Api to learn what was really written. Failing disks are played by a write fault hook shared by
 * the whole process, which has to be cleared before later writes can succeed. The memory test goes
 * through a Bridge instead, to cover the path a page's message takes.
 */
#include "api.hpp"
#include "atomic_file.hpp"
#include "bridge.hpp"
#include "codec.hpp"
#include "document_changes.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "storage.hpp"
#include "utf8.hpp"
#ifndef _WIN32
#include "process_memory.hpp"

#include <fcntl.h>
#include <unistd.h>
#endif
#include "import_parts.hpp"
#include "secret.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

using namespace orvenda;
namespace fs = std::filesystem;

namespace {

// Two notes, so a save of it logs 2 and notes_count is 2. Tests compare it byte for byte with what
// the store gives back, so its spacing and member order matter as much as its content.
constexpr const char* DOC = R"({"settings": {"lang": "ru", "theme": "light", "has_pin": true}, "notes": [{"t": "раз"}, {"t": "два"}]})";

class ApiTest : public orvenda::test_support::TempHome {
protected:
    // The hook is cleared before the base class tears down, so a test that ends early on a failed
    // ASSERT does not leave its fault to the next one.
    void TearDown() override {
        set_write_fault_hook({});
        TempHome::TearDown();
    }

    // Runs a call and returns its result record as JSON, with the lines it logged.
    template <class Call>
    std::pair<std::string, std::string> logged(Call call) {
        ::testing::internal::CaptureStdout();
        // The record becomes text while the capture is still on, so whatever to_json might print
        // is counted among the lines too.
        const std::string record = call().to_json();
        return {record, ::testing::internal::GetCapturedStdout()};
    }

    Api api;
};

// Api takes a PIN as JSON: q("1") gives the four-character-style text "1" with its quotes, while a
// bare 1 is a number and is refused.
std::string q(const char* text) { return json_quote(text); }

// check_meta's answer: has_pin as given, and the system the program runs on.
std::string meta_answer(const std::string& has_pin) {
    // has_pin is pasted in as raw JSON: false stands as it is, and a text has to bring its own
    // quotes, as "yes" does in a later test.
    return R"({"has_pin": )" + has_pin + R"(, "platform": ")" + HOST_PLATFORM + "\"}";
}

}  // namespace

TEST_F(ApiTest, CheckMetaBeforeAnythingCreatesTheFolderAndSaysFalse) {
    EXPECT_EQ(api.check_meta().to_json(), meta_answer("false"));
    // Asking is enough to make the folder; no save or unlock has happened yet.
    EXPECT_TRUE(fs::is_directory(storage_dir()));
}

TEST_F(ApiTest, FirstUnlockCreatesTheStoreUnderAnyPin) {
    for (const char* pin : {"", "1234"}) {
        SCOPED_TRACE(pin);
        // The reset puts the second PIN in front of an empty store again; without it, the store
        // made under the empty PIN would refuse "1234".
        ASSERT_TRUE(api.reset_data().success.value());
        auto [record, lines] = logged([&] { return api.unlock(q(pin)); });
        EXPECT_EQ(record, R"({"success": true, "data": )" + default_initial_data().text + "}");
        EXPECT_EQ(lines, "[Host API] Unlocked storage successfully. Found 0 notes.\n");
        EXPECT_EQ(api.session().current_pin, pin);
        // A new Api has no session, so its success shows that the store reached the disk and opens
        // under this PIN.
        EXPECT_EQ(Api().unlock(q(pin)).success, true);
        // This holds for the empty PIN as well: a store sealed under it is not open to whatever
        // PIN is given.
        EXPECT_EQ(Api().unlock(q("other")).error, INVALID_PIN_OR_CORRUPTED);
    }
}

TEST_F(ApiTest, WrongPinLeavesTheSessionAsItWas) {
    // Saving fills the session, and the unlock after it proves "1" is the right PIN, so the
    // refusal of "2" below is about the PIN alone.
    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    ASSERT_TRUE(api.unlock(q("1")).success.value());
    auto [record, lines] = logged([&] { return api.unlock(q("2")); });
    EXPECT_EQ(record, R"({"success": false, "error": "Invalid PIN or corrupted data"})");
    EXPECT_EQ(lines, "");
    EXPECT_EQ(api.session().current_pin, "1");
    ASSERT_TRUE(api.session().current_payload);
    EXPECT_EQ(api.session().current_payload->notes_count, 2u);
}

// The cases share one store and run in order, so their changes add up: when the last one removes
// the metadata, the store is still the folder the case before put there. The missing metadata is
// then what gets reported, not the unreadable store. In the broken JSON case the text has six
// bytes, and the reported byte 6 is the position just past them.
TEST_F(ApiTest, UnlockFailuresAreResultRecords) {
    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    const struct {
        std::function<void()> arrange;
        std::string pin_json;
        // Null where the message depends on the system; then just its beginning is compared.
        const char* expected_error;
    } cases[] = {
        {[] {}, "1234", "Error: the PIN must be a text"},
        {[] {}, "null", "Error: the PIN must be a text"},
        {[] {}, "{\"pin\"", "Error: Invalid JSON: Missing a colon after a name of object member. (at byte 6)"},
        {[this] { fs::remove(store_file()); fs::create_directory(store_file()); }, q("1"), nullptr},
        {[this] { fs::remove(meta_file()); }, q("1"), MISSING_SECURITY_METADATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pin_json);
        c.arrange();
        const ResultRecord record = api.unlock(c.pin_json);
        EXPECT_EQ(record.success, false);
        ASSERT_TRUE(record.error);
        if (c.expected_error) EXPECT_EQ(*record.error, c.expected_error);
        else EXPECT_EQ(record.error->rfind("Error: can't", 0), 0u) << *record.error;  // a plain failure
        // None of the failures may disturb the session that the save at the start filled.
        EXPECT_EQ(api.session().current_pin, "1");
    }
}

// The store opened ahead of the page's first unlock: that unlock answers as one
// that opens the files does, whatever they became meanwhile, and the opening
// writes nothing. Each case runs twice from the same files, opened ahead and
// not, and the two answers and folders must be alike.
TEST_F(ApiTest, AnUnlockAnswersAsTheFilesSayWhetherOrNotTheStoreWasOpenedAhead) {
    using orvenda::test_support::read_file;
    using orvenda::test_support::write_file;
    // The two documents differ in one word, so the answer tells which of them an unlock really
    // read.
    static const std::string NO_PIN = R"({"settings": {"has_pin": false}, "notes": [{"t": "раз"}]})";
    static const std::string NO_PIN_LATER = R"({"settings": {"has_pin": false}, "notes": [{"t": "два"}]})";
    // Sealing goes through an Api of its own, so the program under test learns of it from the
    // files alone. The lambda returns nothing because ASSERT_TRUE needs a void function, and a
    // failure leaves the lambda, not the test.
    auto seal = [](const std::string& document, const char* pin) {
        ASSERT_TRUE(Api().save_store(q(pin), document).success.value());
    };
    // Takes the regular files directly in the storage folder by name and content; subfolders are
    // passed over. It is a copy in memory, so callers can delete or rewrite files while they walk
    // it.
    auto files = [this] {
        std::map<std::string, std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(storage_dir()))
            if (entry.is_regular_file()) found[entry.path().filename().string()] = read_file(entry.path());
        return found;
    };
    // Map order is name order, so two lists are equal exactly when the folders hold the same
    // names.
    auto names = [](const std::map<std::string, std::string>& folder) {  // each run seals with its own salt
        std::vector<std::string> found;
        for (const auto& [name, content] : folder) found.push_back(name);
        return found;
    };
    // A store is held in the cases where a sound one sealed under the empty PIN is there with no
    // pending store beside it; open_ahead is given no PIN to try. Holding it must not decide the
    // answer: with PIN "1" given, or the files changed in between, the unlock has to say what a
    // plain one would. Damage is one flipped bit in the middle byte, so the file keeps its length.
    const struct {
        const char* what;
        std::function<void()> before;  // the files the program starts with
        bool held;                     // whether they are opened ahead
        // Runs after the opening ahead and before the unlock, and in the plain run at the same
        // point, so both unlocks meet the same kind of files. It does nothing unless a case sets
        // it.
        std::function<void()> meanwhile = [] {};
        const char* pin = "";
    } cases[] = {
        {"no PIN chosen", [&] { seal(NO_PIN, ""); }, true},
        {"another PIN given", [&] { seal(NO_PIN, ""); }, true, [] {}, "1"},
        {"a PIN chosen", [&] { seal(DOC, "1"); }, false, [] {}, "1"},
        {"a first run", [] {}, false},
        {"a pending store", [&] { seal(NO_PIN, ""); write_file(storage_dir() / PENDING_STORE_FILE_NAME, read_file(store_file())); }, false},
        {"a damaged store", [&] { seal(NO_PIN, ""); std::string t = read_file(store_file()); t[t.size() / 2] ^= 1; write_file(store_file(), t); }, false},
        {"notes sealed anew meanwhile", [&] { seal(NO_PIN, ""); }, true, [&] { seal(NO_PIN_LATER, ""); }},
        {"the store damaged meanwhile", [&] { seal(NO_PIN, ""); }, true,
         [this] { std::string t = read_file(store_file()); t[t.size() / 2] ^= 1; write_file(store_file(), t); }},
        {"the metadata lost meanwhile", [&] { seal(NO_PIN, ""); }, true, [this] { fs::remove(meta_file()); }},
        {"a pending store left meanwhile", [&] { seal(NO_PIN, ""); }, true,
         [this] { write_file(storage_dir() / PENDING_STORE_FILE_NAME, read_file(store_file())); }},
        {"a PIN chosen meanwhile", [&] { seal(NO_PIN, ""); }, true, [&] { seal(DOC, "1"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string answers[2];
        std::vector<std::string> folders[2];
        ASSERT_TRUE(Api().reset_data().success.value());
        c.before();
        const auto start = files();  // both runs start from these very files
        // The plain run comes first and fills index 0, the one opened ahead fills index 1.
        for (const bool ahead : {false, true}) {
            // Everything is removed before the snapshot is put back, since the first run may have
            // added files, such as the store a first unlock creates, that writing alone would
            // leave in place.
            for (const auto& [name, content] : files()) fs::remove(storage_dir() / name);
            for (const auto& [name, content] : start) write_file(storage_dir() / name, content);
            // A new program for each run, with an empty session and nothing held from the run
            // before.
            Api program;
            if (ahead) {
                const auto before = files();
                program.open_ahead();
                // Contents are compared here, not just names: opening ahead may not even reseal
                // the same document.
                EXPECT_EQ(files(), before);
                EXPECT_EQ(program.holds_opened_ahead(), c.held);
            }
            c.meanwhile();
            ::testing::internal::CaptureStdout();
            answers[ahead] = program.unlock(q(c.pin)).to_json();
            ::testing::internal::GetCapturedStdout();
            // An unlock uses up what was held or drops it, whether it succeeded or not, so a later
            // one cannot be answered from old data.
            EXPECT_FALSE(program.holds_opened_ahead());
            folders[ahead] = names(files());
        }
        EXPECT_EQ(answers[1], answers[0]);
        EXPECT_EQ(folders[1], folders[0]);
    }
}

// What is opened ahead goes when something makes it stale or no longer wanted,
// and the unlock after it opens the files as ever.
TEST_F(ApiTest, TheStoreOpenedAheadIsLetGoWhenItIsNoLongerWanted) {
    static const std::string NO_PIN = R"({"settings": {"has_pin": false}, "notes": [{"t": "раз"}]})";
    // The acts differ in what they leave on disk: a save replaces the document, a wipe removes it,
    // and the others leave it alone. The unlock that follows must give the document as it is then.
    const struct {
        const char* what;
        std::function<void(Api&)> act;
        // Null after a wipe, where the next unlock creates a new store and gives the default
        // document.
        const char* notes_after;  // the notes the next unlock gives
    } cases[] = {
        {"nobody asked for it", [](Api& api) { api.forget_opened_ahead(); }, "раз"},
        {"a lock", [](Api& api) { (void)api.lock(); }, "раз"},
        {"a save", [](Api& api) { (void)api.save_store(q(""), R"({"settings": {"has_pin": false}, "notes": [{"t": "три"}]})"); }, "три"},
        {"a wipe", [](Api& api) { (void)api.reset_data(); }, nullptr},
        {"an unlock that failed", [](Api& api) { (void)api.unlock("null"); }, "раз"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Api().reset_data().success.value());
        ASSERT_TRUE(Api().save_store(q(""), NO_PIN).success.value());
        Api program;
        program.open_ahead();
        // Without this, a program that never held anything would pass the check after the act.
        ASSERT_TRUE(program.holds_opened_ahead());
        ::testing::internal::CaptureStdout();
        c.act(program);
        EXPECT_FALSE(program.holds_opened_ahead());
        // The empty PIN is right in every case: the first save and the save among the acts both
        // seal under it, and after a wipe a first unlock takes any PIN.
        const ResultRecord record = program.unlock(q(""));
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(record.success, true);
        ASSERT_TRUE(record.data);
        if (c.notes_after) EXPECT_NE(record.data->text.find(c.notes_after), std::string::npos) << record.data->text;
        else EXPECT_EQ(record.data->text, default_initial_data().text);
    }
}

// The first unlock creates the store; when that write fails, the page must not
// be told it worked, or every later start would end in "Missing security metadata".
TEST_F(ApiTest, AFirstUnlockWhoseStoreCannotBeWrittenFailsAndKeepsTheSessionEmpty) {
    const struct {
        const char* why;
        std::function<void()> arrange;
    } cases[] = {
        {"the metadata write fails",
         [] {
             // The count lives in the lambda's own copy, hence mutable. The first Create passes
             // with a count of 1 and the second throws at 2, so one file has been started before
             // the failure.
             int creates = 0;
             set_write_fault_hook([creates](WriteStep step, std::size_t) mutable {
                 if (step == WriteStep::Create && ++creates == 2) throw Failure("disk full");
             });
         }},
#ifndef _WIN32  // Windows has no such step
        {"the folder's flush fails",
         [] {
             // Here the files themselves get through and the step after them fails, so the unlock
             // has to report failure although the data may already be in the folder.
             set_write_fault_hook([](WriteStep step, std::size_t) {
                 if (step == WriteStep::FlushFolder) throw Failure("I/O error");
             });
         }},
#endif
        {"every write fails", [] { set_write_fault_hook([](WriteStep, std::size_t) { throw Failure("read-only"); }); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Removing the whole folder makes every case a true first run, with nothing left by the
        // retry of the one before.
        fs::remove_all(storage_dir());
        Api fresh;
        c.arrange();
        auto [record, lines] = logged([&] { return fresh.unlock(q("1")); });
        // The fault is lifted before the retry below, which has to write for real.
        set_write_fault_hook({});
        EXPECT_EQ(record.rfind(R"({"success": false, "error": "Error: )", 0), 0u) << record;
        // The log must agree with the record: no line may claim an unlock that was answered as
        // failed.
        EXPECT_EQ(lines.find("Unlocked storage successfully"), std::string::npos);
        EXPECT_FALSE(fresh.session().current_payload);
        // Nothing half-made stands in the way of the next try.
        const ResultRecord again = fresh.unlock(q("1"));
        EXPECT_EQ(again.success, true) << again.to_json();
        // The retry could have succeeded in memory alone; a second Api shows that store and
        // metadata were both written.
        EXPECT_EQ(Api().unlock(q("1")).success, true);
    }
}

#ifndef _WIN32
TEST_F(ApiTest, AFailureQuotingAFileNameInAnyBytesIsStillWellFormedText) {
    // A home folder whose name is not UTF-8 (Linux file names are bytes).
    const fs::path home = home_ / "Jos\xE9";
    // The byte E9 opens a three-byte UTF-8 sequence and nothing follows it, so the folder's name
    // is invalid UTF-8 at its very end.
    fs::create_directory(home);
    setenv("HOME", home.c_str(), 1);
    Api in_that_home;
    // The save comes first so that the metadata exists and the unlock gets as far as reading the
    // store.
    ASSERT_TRUE(in_that_home.save_store(q("1"), DOC).success.value());
    // The path is spelled out rather than taken from store_file(), so it also pins down where
    // under the home folder the store is kept.
    const fs::path store = home / ".config" / "Orvenda" / "secure_notes.enc";
    fs::remove(store);
    fs::create_directory(store);  // a folder where the store should be: it can't be read
    const ResultRecord record = in_that_home.unlock(q("1"));
    ASSERT_TRUE(record.error);
    // The bad byte is replaced by U+FFFD, which is EF BF BD in UTF-8, and the rest of the name
    // stays readable in the message.
    EXPECT_NE(record.error->find("Jos\xEF\xBF\xBD"), std::string::npos) << *record.error;
    EXPECT_TRUE(is_valid_utf8(record.to_json()));
}
#endif

TEST_F(ApiTest, SaveUnderANewPinReseals) {
    // This first unlock creates a store under "old", which the save then has to replace under
    // another PIN.
    ASSERT_TRUE(api.unlock(q("old")).success.value());
    auto [record, lines] = logged([&] { return api.saveStore(q("new"), DOC); });
    EXPECT_EQ(record, R"({"success": true})");
    EXPECT_EQ(lines, "[Host API] Saved 2 notes to disk successfully.\n");  // its daily backup comes after the answer
    // The old PIN fails on the disk, not just in the session, which shows the file was sealed
    // anew.
    EXPECT_EQ(Api().unlock(q("old")).error, INVALID_PIN_OR_CORRUPTED);
    const ResultRecord reopened = Api().unlock(q("new"));
    ASSERT_TRUE(reopened.data);
    EXPECT_EQ(reopened.data->text, DOC);
    EXPECT_EQ(api.check_meta().to_json(), meta_answer("true"));
}

// No unlock is needed before a save: it creates the store and takes its PIN and document as the
// session.
TEST_F(ApiTest, SaveBeforeAnyUnlockWritesAndFillsTheSession) {
    EXPECT_EQ(api.save_store(q("5"), DOC).to_json(), R"({"success": true})");
    EXPECT_EQ(api.session().current_pin, "5");
    ASSERT_TRUE(api.session().current_payload);
    EXPECT_EQ(api.session().current_payload->text, DOC);
}

TEST_F(ApiTest, SaveRefusesArgumentsOfTheWrongTypeBeforeTheSessionChanges) {
    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    // The bytes of the file are kept, as opening it again could not tell an untouched store from
    // one rewritten with the same document.
    const std::string store = orvenda::test_support::read_file(store_file());
    // Arguments are refused with the bare message as error, without the "Error: " that unlock puts
    // in front. In the last case the closing brace stands at byte 11, counted from 0: ten bytes
    // come before the bracket at 10.
    const struct {
        std::string pin_json;
        std::string payload_json;
        const char* error;
    } cases[] = {
        {q("1"), "[1, 2]", "the notes document must be a JSON object"},
        {q("1"), "null", "the notes document must be a JSON object"},
        {q("1"), q("text"), "the notes document must be a JSON object"},
        {"42", DOC, "the PIN must be a text"},
        {"null", DOC, "the PIN must be a text"},
        {q("1"), "{\"notes\": [}", "Invalid JSON: Invalid value. (at byte 11)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload_json);
        auto [record, lines] = logged([&] { return api.save_store(c.pin_json, c.payload_json); });
        EXPECT_EQ(record, R"({"success": false, "error": )" + json_quote(c.error) + "}");
        EXPECT_EQ(lines, std::string("[Host API] Save error: ") + c.error + "\n");
        EXPECT_EQ(api.session().current_pin, "1");
        EXPECT_EQ(api.session().current_payload->text, DOC);
        // A refused save stops before any write, so the file is still the same byte for byte.
        EXPECT_EQ(orvenda::test_support::read_file(store_file()), store);
    }
}

// A failed write differs from a refused argument: the record has success false and no error, and
// the cause goes to the log alone. The session still moves on to the new PIN and document.
TEST_F(ApiTest, FailedStoreWriteIsFalseWithoutErrorButTheSessionKeepsTheDocument) {
    set_write_fault_hook([](WriteStep, std::size_t) { throw Failure("disk full"); });
    auto [record, lines] = logged([&] { return api.save_store(q("7"), DOC); });
    EXPECT_EQ(record, R"({"success": false})");
    EXPECT_EQ(lines, "Error saving encrypted store: disk full\n");
    EXPECT_EQ(api.session().current_pin, "7");  // so the closing flush tries again
    ASSERT_TRUE(api.session().current_payload);
}

TEST_F(ApiTest, ResetEmptiesTheSessionAndTheStore) {
    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    auto [record, lines] = logged([&] { return api.resetData(); });
    EXPECT_EQ(record, R"({"success": true})");
    EXPECT_EQ(lines, "[Host API] Reset all app data and wiped encrypted container.\n");
    EXPECT_EQ(api.session().current_pin, "");
    EXPECT_FALSE(api.session().current_payload);
    // The metadata is gone along with the store, so has_pin is false again although DOC had it
    // true.
    EXPECT_EQ(api.checkMeta().to_json(), meta_answer("false"));
}

TEST_F(ApiTest, FailedResetIsFalseWithoutTheSuccessLine) {
    // The parent has to exist before a plain file can take the storage folder's place; with that
    // file there, the reset cannot do its work.
    fs::create_directories(home_ / ".config");
    orvenda::test_support::write_file(storage_dir(), "a file in the folder's place");
    auto [record, lines] = logged([&] { return api.reset_data(); });
    EXPECT_EQ(record, R"({"success": false})");
    EXPECT_EQ(lines.rfind("Error resetting data: ", 0), 0u);
    // Log lines that begin with this tag would include the success line, so its absence rules that
    // out.
    EXPECT_EQ(lines.find("[Host API]"), std::string::npos);
}

TEST_F(ApiTest, BothNamesGiveTheSameResults) {
    // Two objects over one storage folder: sessions are separate, files are shared. The calls go
    // in pairs so that both meet the folder in a matching state.
    Api snake;
    Api camel;
    EXPECT_EQ(snake.check_meta().to_json(), camel.checkMeta().to_json());
    EXPECT_EQ(snake.save_store(q("1"), DOC).to_json(), camel.saveStore(q("1"), DOC).to_json());
    // The PIN is a bare number here, so the two names are compared on a refusal as well.
    EXPECT_EQ(snake.save_store("1", DOC).to_json(), camel.saveStore("1", DOC).to_json());
    EXPECT_EQ(snake.check_meta().to_json(), camel.checkMeta().to_json());
    EXPECT_EQ(snake.reset_data().to_json(), camel.resetData().to_json());
}

TEST_F(ApiTest, CheckMetaPassesHasPinOnAsStored) {
    // No Api call has made the folder yet, and the metadata is written by hand.
    fs::create_directories(storage_dir());
    orvenda::test_support::write_file(meta_file(), R"({"has_pin": "yes", "salt": ""})");
    // The text is passed through with its quotes instead of being turned into true or false; when
    // the member is absent, below, the answer is false.
    EXPECT_EQ(api.check_meta().to_json(), meta_answer(R"("yes")"));
    orvenda::test_support::write_file(meta_file(), R"({"salt": ""})");
    EXPECT_EQ(api.check_meta().to_json(), meta_answer("false"));
}

// Needs no storage, hence a plain TEST. The quotes and the line break must come out as backslash
// escapes, so that the text cannot end the JSON string it sits in.
TEST(ResultRecordJson, EscapesEveryText) {
    ResultRecord record;
    record.success = false;
    record.error = "\"); alert(1); (\"\n";
    EXPECT_EQ(record.to_json(), R"({"success": false, "error": "\"); alert(1); (\"\n"})");
}

#ifndef _WIN32  // reads /proc/self/mem
// After lock, the PIN and the notes are gone from the process, not just from the
// session: every buffer that held them on the way through the bridge, the
// store and the Api was wiped before it was freed.
TEST_F(ApiTest, LockLeavesNoPinAndNoNoteTextInTheProcess) {
    using orvenda::test_support::count_in_process_memory;
    // Kept in read-only data, which the scan skips; copies at run time are the test's to wipe.
    static const char PIN[] = "pin-Zq7u-4Kx9";
    static const char MARKER[] = "marker-note-Wd3q-text";
    const std::string token = new_bridge_token();
    Bridge bridge(api, token);
    // Builds the message as a page would send it, hands it to the bridge and tells whether the
    // reply reported success. The buffer is reserved up front because growing would free an
    // unwiped copy of the PIN or note; both message and reply are wiped before returning, so what
    // the scan finds later is not from here.
    auto call = [&](std::string_view method, std::initializer_list<std::string_view> params) {
        std::string message;
        message.reserve(4096);
        message.append("{\"token\": \"").append(token).append("\", \"id\": 1, \"method\": \"").append(method);
        message.append("\", \"params\": [");
        // A bracket at the end means no parameter has been added yet, so two parameters a and b
        // become [a, b] with one separator.
        for (std::string_view param : params) message.append(message.back() == '[' ? "" : ", ").append(param);
        message.append("]}");
        ::testing::internal::CaptureStdout();
        std::optional<std::string> reply = bridge.handle(message).reply;
        ::testing::internal::GetCapturedStdout();
        const bool success = reply && reply->find("\"success\": true") != std::string::npos;
        wipe(message);
        if (reply) wipe(*reply);
        return success;
    };
    // Adds quotes without escaping, which is enough for texts that have no quotes or backslashes.
    // The reserve puts the characters on the heap, so returning the string hands over the buffer
    // instead of copying them from one object to another.
    auto quoted = [](std::string_view text) {
        std::string out;
        out.reserve(64);
        out.append("\"").append(text).append("\"");
        return out;
    };
    std::string pin_json = quoted(PIN);
    std::string document;
    document.reserve(256);
    document.append(R"({"settings": {"has_pin": true}, "notes": [{"title": "diary", "body": ")")
        .append(MARKER)
        .append(R"("}]})");

    ASSERT_TRUE(call("saveStore", {pin_json, document}));
    ASSERT_TRUE(call("unlock", {pin_json}));
    // The test's own copy goes now, so the marker found below comes from the program.
    wipe(document);
    // The session holds both: the scan finds what is there.
    EXPECT_GT(count_in_process_memory(PIN), 0u);
    // Finding something here is what gives the zero counts after the lock their meaning.
    EXPECT_GT(count_in_process_memory(MARKER), 0u);

    ASSERT_TRUE(call("lockSession", {}));
    // The test still holds the PIN in this string, and the scan would count it.
    wipe(pin_json);
    EXPECT_FALSE(api.session().current_payload);
    EXPECT_EQ(api.session().current_pin, "");
    EXPECT_EQ(count_in_process_memory(PIN), 0u);
    EXPECT_EQ(count_in_process_memory(MARKER), 0u);

    // The next unlock works as before.
    pin_json = quoted(PIN);
    EXPECT_TRUE(call("unlock", {pin_json}));
    wipe(pin_json);
    // The lock emptied memory and nothing else: the note is read back from disk.
    EXPECT_EQ(api.session().current_payload->notes_count, 1u);

    // Files read for an import carry note text too: in the reply, and on its way
    // there. Each is gone once the reply is sent and the session locked. The
    // files are written without a buffer of the test's own. (Not zips: libzip
    // and zlib keep what they unpack in buffers of their own, freed unwiped.)
    auto write_note_file = [this](const char* name, std::initializer_list<std::string_view> pieces) {
        const fs::path path = home_ / name;
        // Plain system calls pass the characters straight from read-only data to the kernel; a
        // stream would keep them in a buffer that the scan could find.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (std::string_view piece : pieces)
            EXPECT_EQ(::write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        ::close(fd);
        return path;
    };
    // Lines and quotes make the reply longer than the text: it must not outgrow its buffer.
    static const char ESCAPED[] = "\"line\"\n\t\"line\"\n\t\"line\"\n\t\"line\"\n\t\"line\"\n\t\"line\"\n\t\"line\"\n\t";
    static const char IMPORTED[] = "marker-imported-Vb8r-text";
    static const char DROPPED[] = "marker-dropped-Hq2m-text";
    static const char DRAGGED[] = "marker-dragged-Tc5k-text";
    // A move of such a string copies its characters and hands over no buffer, so wiping the last
    // holder alone would not be enough.
    static const char SHORT[] = "mk-Qz8w-short";  // short enough to live inside a string object
    // Every way in has a marker of its own, so a leftover points to the case that caused it. The
    // calls return whether the reply reported success, since an import that failed would leave
    // nothing to find.
    const struct {
        const char* what;
        const char* marker;
        std::function<bool()> call;
    } reads[] = {
        {"an import through the Open dialog", IMPORTED,
         [&] {
             // In ESCAPED, a repeat of 8 characters has two quotes, a line break and a tab, and
             // takes 12 once escaped in JSON, so the reply grows to well over the size of the
             // file.
             const fs::path file = write_note_file("imported.md", {IMPORTED, ESCAPED, ESCAPED, ESCAPED, ESCAPED});
             const Handled handled = bridge.handle(R"({"token": ")" + token + R"(", "id": 2, "method": "importFiles", "params": []})");
             // importFiles does not answer at once: it asks for a dialog, and the reply is made
             // when the chosen paths come back. The test plays the user by passing its own file to
             // finish_dialog.
             if (!handled.dialog) return false;
             ::testing::internal::CaptureStdout();
             std::string reply = bridge.finish_dialog(*handled.dialog, {file});
             ::testing::internal::GetCapturedStdout();
             const bool success = reply.find("\"success\": true") != std::string::npos;
             wipe(reply);
             return success;
         }},
        {"a drop the page read", DROPPED,
         [&] {
             std::string text;
             // Room for the whole text from the start, so it stays in one buffer and a single wipe
             // removes it.
             text.reserve(1024);
             text.append(DROPPED);
             for (int i = 0; i < 4; ++i) text.append(ESCAPED);
             // The page sends file contents as base64url, so the marker cannot be read in the
             // message itself and appears in plain once the program has decoded it.
             std::string data = base64url_encode(reinterpret_cast<const unsigned char*>(text.data()), text.size());
             std::string files;
             files.reserve(256);
             files.append(R"([{"name": "dropped.txt", "data": ")").append(data).append("\"}]");
             wipe(text);
             wipe(data);
             const bool success = call("readDroppedFiles", {files});
             wipe(files);
             return success;
         }},
        {"short notes, each held inside its own record", SHORT,
         [&] {
             // Five files of two kinds give several records at once, so a list that moves its
             // records as it grows is covered too.
             std::vector<fs::path> files;
             for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "5.md"})
                 files.push_back(write_note_file(name, {SHORT}));
             const Handled handled = bridge.handle(R"({"token": ")" + token + R"(", "id": 3, "method": "importFiles", "params": []})");
             if (!handled.dialog) return false;
             ::testing::internal::CaptureStdout();
             std::string reply = bridge.finish_dialog(*handled.dialog, files);
             ::testing::internal::GetCapturedStdout();
             const bool success = reply.find("\"success\": true") != std::string::npos;
             wipe(reply);
             return success;
         }},
        {"a drop from another program", DRAGGED,
         [&] {
             const fs::path file = write_note_file("dragged.txt", {DRAGGED, ESCAPED, ESCAPED, ESCAPED, ESCAPED});
             // The same number, 7, in both calls ties the files to the drop; without the match
             // importDropped would have nothing to import.
             api.drag_passed(7, {file});
             api.drag_dropped(7);
             return call("importDropped", {});
         }},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        EXPECT_TRUE(read.call());
        // The lock comes before the scan because what was imported may be kept until then. From
        // the second case on, the import itself starts in a locked session and must still succeed.
        ASSERT_TRUE(call("lockSession", {}));
        EXPECT_EQ(count_in_process_memory(read.marker), 0u);
    }
}
#endif

// Changes apply to the version of the held document they were made to, and
// only to it: the page then knows to send the whole document.
TEST_F(ApiTest, SavedChangesFollowTheVersionsTheyNameAndKeepTheSessionAsSaveDoes) {
    ASSERT_TRUE(api.save_store(q("1"), DOC).success.value());
    // The base is empty because a document saved whole has an empty version. Keeping one note from
    // position 0 leaves the first of DOC's two, and the result is called v1.
    const std::string change = R"({"base": "", "label": "v1", "notes": [["keep", 0, 1]]})";
    auto [record, lines] = logged([&] { return api.save_changes(q("1"), change); });
    EXPECT_EQ(record, R"({"success": true})");
    EXPECT_EQ(lines, "[Host API] Saved 1 notes to disk successfully.\n");
    // The shorter document is on disk too, not just in the session.
    EXPECT_EQ(Api().unlock(q("1")).data->notes_count, 1u);

    // All four are measured against v1, which holds one note: the first repeats the change whose
    // base is no longer held, and the third asks to keep up to 5 where there is 1.
    const struct {
        const char* what;
        std::string changes;
        std::string record;
    } refused[] = {
        {"made to the version before", change, std::string(R"({"success": false, "error": ")") + OUT_OF_STEP_ERROR + "\"}"},
        {"naming no versions", R"({"notes": []})",
         R"({"success": false, "error": "the changes must name the version they were made to and the one they make"})"},
        {"that do not fit", R"({"base": "v1", "label": "v2", "notes": [["keep", 0, 5]]})",
         R"({"success": false, "error": "a keep range goes past the held notes"})"},
        {"naming the notes among the members", R"({"base": "v1", "label": "v2", "members": {"notes": []}})",
         std::string(R"({"success": false, "error": ")") + NOTES_AS_MEMBER_ERROR + "\"}"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(api.save_changes(q("1"), c.changes).to_json(), c.record);
        // A refusal leaves both the version and the document alone, so the page can still send a
        // right change to v1.
        EXPECT_EQ(api.session().version, "v1");
        EXPECT_EQ(api.session().current_payload->notes_count, 1u);
    }

    // A failed write keeps the changed document for the closing flush, as a whole save does.
    set_write_fault_hook([](WriteStep, std::size_t) { throw Failure("disk full"); });
    EXPECT_EQ(logged([&] { return api.save_changes(q("1"), R"({"base": "v1", "label": "v2", "notes": []})"); }).first,
              R"({"success": false})");
    set_write_fault_hook({});
    // The session is now ahead of the disk, which still has v1 with its one note.
    EXPECT_EQ(api.session().version, "v2");
    EXPECT_EQ(api.session().current_payload->notes_count, 0u);

    // After an unlock, or a lock, the page starts again from a whole document.
    ASSERT_TRUE(api.unlock(q("1")).success.value());
    EXPECT_EQ(api.session().version, "");
    ASSERT_TRUE(api.lock().success.value());
    // The empty base matches the emptied version, yet it is refused: after a lock there is no
    // document for the changes to apply to.
    EXPECT_EQ(api.save_changes(q("1"), R"({"base": "", "label": "v3"})").error, OUT_OF_STEP_ERROR);
}

// Saves under the PIN already held reuse its verifier; whatever the order of
// PINs and salts, the verifier on disk is the one of the PIN last saved under.
TEST_F(ApiTest, TheStoredVerifierAlwaysMatchesThePinLastSavedUnder) {
    // The order covers a repeat under the same PIN, a change of PIN, the same PIN with a new salt,
    // a repeat after that, and a return to an earlier PIN. A verifier kept from the wrong step
    // would fail in one of them.
    const struct {
        const char* pin;
        bool lose_metadata;  // before the save: a new salt is drawn
    } saves[] = {{"1", false}, {"1", false}, {"2", false}, {"2", true}, {"2", false}, {"1", false}};
    for (const auto& save : saves) {
        SCOPED_TRACE(std::string(save.pin) + (save.lose_metadata ? " after losing the metadata" : ""));
        // With the salt gone, a verifier made with it no longer fits, although the PIN is the one
        // already held.
        if (save.lose_metadata) fs::remove(meta_file());
        ASSERT_TRUE(logged([&] { return api.save_store(q(save.pin), DOC); }).first == R"({"success": true})");
        EXPECT_TRUE(verify_pin(save.pin));
        // The other PIN has to be refused too, or a check that accepts everything would pass.
        EXPECT_FALSE(verify_pin(std::string(save.pin) == "1" ? "2" : "1"));
        EXPECT_EQ(Api().unlock(q(save.pin)).success, true);
    }
}

// Saving the same content again and again, whole or as changes that change
// nothing, holds the same text each time, in a buffer that does not grow.
TEST_F(ApiTest, RepeatedSavesOfTheSameContentHoldTheSameDocument) {
    fs::create_directories(storage_dir() / META_FILE_NAME);  // saves fail before sealing: only the held text counts
    // Three members, one of them outside settings and notes, and one note that is a bare text: all
    // must survive rewriting with order and spacing unchanged.
    const std::string doc = R"({"settings": {"lang": "ru", "has_pin": false}, "notes": [{"t": "раз"}, "два"], "x": 1})";
    const struct {
        const char* what;
        std::function<ResultRecord(int)> save;
    } cases[] = {
        {"whole saves", [&](int) { return api.save_store(q("1"), doc); }},
        {"changes that keep every note",
         [&](int i) {
             // Round i goes from version i to i + 1, starting at the 0 named before the loop, so
             // fifty rounds end at 50. A round that was refused would break the chain for the
             // next.
             return api.save_changes(q("1"), R"({"base": ")" + std::to_string(i) + R"(", "label": ")" +
                                                 std::to_string(i + 1) + R"(", "notes": [["keep", 0, 2]]})");
         }},
        {"changes that set the same settings",
         [&](int i) {
             return api.save_changes(q("1"), R"({"base": ")" + std::to_string(i) + R"(", "label": ")" +
                                                 std::to_string(i + 1) +
                                                 R"(", "members": {"settings": {"lang": "ru", "has_pin": false}}})");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStdout();
        // A whole save sets the version back to empty, which the change below needs as its base
        // whatever the case before left. The check is on the error, not on success: writes fail
        // here on purpose, and that gives success false without an error.
        ASSERT_FALSE(api.save_store(q("1"), doc).error);
        api.save_changes(q("1"), R"({"base": "", "label": "0"})");
        std::vector<std::size_t> sizes;
        for (int i = 0; i < 50; ++i) {
            EXPECT_FALSE(c.save(i).error);
            const auto held = api.session().current_payload;
            EXPECT_EQ(held->text, doc);
            EXPECT_EQ(held->members.size(), 3u);
            sizes.push_back(held->text.capacity());
        }
        ::testing::internal::GetCapturedStdout();
        // The first size must also be the largest. A buffer that gained a little with every save
        // would show up here, while one that shrinks is allowed.
        EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), sizes.front());
    }
}

// The files of a drag from another program are imported only for its own
// drop: not after a drag that passed without one, nor for a later drop whose
// drag carried no files of its own, and once.
TEST_F(ApiTest, DroppedFilesBelongToTheirOwnDrop) {
    // The content names the file, so the text imported tells whose drag it came from.
    const fs::path a = home_ / "a.md";
    const fs::path b = home_ / "b.md";
    orvenda::test_support::write_file(a, "A");
    orvenda::test_support::write_file(b, "B");
    using Step = std::function<void()>;
    // The numbers pair a drag with its drop, in either order: 1 then 2 never gives the files of 1
    // to drop 2, while drop 3 still gets files reported after it. A drag that passes later does
    // not take away files already dropped.
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> imported;  // by each import_dropped after the steps, the first then the second
    } cases[] = {
        {"a drag dropped", {[&] { api.drag_passed(1, {a}); }, [&] { api.drag_dropped(1); }}, {"A", ""}},
        {"a drag that passed without a drop", {[&] { api.drag_passed(1, {a}); }}, {"", ""}},
        {"a drag that passed, then a drop whose drag carried no files",
         {[&] { api.drag_passed(1, {a}); }, [&] { api.drag_passed(2, {}); }, [&] { api.drag_dropped(2); }},
         {"", ""}},
        {"a drag that passed, then a drop the window saw no files for",
         {[&] { api.drag_passed(1, {a}); }, [&] { api.drag_dropped(2); }}, {"", ""}},
        {"a drop whose files came after it", {[&] { api.drag_dropped(3); }, [&] { api.drag_passed(3, {b}); }}, {"B", ""}},
        {"a drop, then another drag passing before its files are read",
         {[&] { api.drag_passed(1, {a}); }, [&] { api.drag_dropped(1); }, [&] { api.drag_passed(2, {b}); }},
         {"A", ""}},
        {"two drops: the last one counts",
         {[&] { api.drag_passed(1, {a}); }, [&] { api.drag_dropped(1); }, [&] { api.drag_passed(2, {b}); },
          [&] { api.drag_dropped(2); }},
         {"B", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No case uses 100, so files left from an earlier case cannot match this drop, and the
        // import after it clears what remains.
        api.drag_dropped(100);  // a clean start: a drop of nothing
        (void)api.import_dropped();
        for (const Step& step : c.steps) step();
        // The second import finds nothing in every case, as files are given out once.
        for (const std::string& expected : c.imported) {
            ::testing::internal::CaptureStdout();
            const ResultRecord record = api.import_dropped();
            ::testing::internal::GetCapturedStdout();
            if (expected.empty()) {
                EXPECT_EQ(record.to_json(), R"({"success": false, "error": "no files were dropped on the window"})");
            } else {
                ::testing::internal::CaptureStdout();
                // The first record may hold part of the files, so whole_import is given a way to
                // ask import_next for more, and the text is compared once the import is put
                // together.
                const nlohmann::json read = test_support::whole_import(nlohmann::json::parse(record.to_json()), [&](const nlohmann::json& id) {
                    return nlohmann::json::parse(api.import_next(id.dump()).to_json());
                });
                ::testing::internal::GetCapturedStdout();
                EXPECT_EQ(read["files"][0]["text"], expected) << read.dump();
            }
        }
    }
}
