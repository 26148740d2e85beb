#include "atomic_file.hpp"
#include "codec.hpp"
#include "errors.hpp"
#include "security.hpp"
#include "storage.hpp"
#include "temp_home.hpp"
#include "unprivileged.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <map>
#include <random>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace orvenda;
using orvenda::test_support::as_unprivileged;
using orvenda::test_support::read_file;
using orvenda::test_support::write_file;
namespace fs = std::filesystem;

namespace {

class Storage : public orvenda::test_support::TempHome {
protected:
    // The hook outlives the test that installs it, and one of them captures a local by reference,
    // so it is cleared before another test can write. Doing it here also covers a test that left
    // early on a failed ASSERT. It comes before the base class's teardown so that this runs
    // without the hook.
    void TearDown() override {
        set_write_fault_hook({});
        TempHome::TearDown();
    }
    // Parses the file anew at each call, so it shows what is on disk now. It throws when the file
    // is not valid JSON, which limits it to tests where the metadata is whole.
    nlohmann::json meta() const { return nlohmann::json::parse(read_file(meta_file())); }

    // Turns a failed load into its message so that a test can compare it with the expected text.
    // Only ValueError is caught: an exception outside that type leaves the function and fails the
    // test. The word "opened" stands for success and shows up in the failure output when a load
    // goes through that should not.
    static std::string load_error(const std::string& pin) {
        try {
            (void)load_encrypted_store(pin);
            return "opened";
        } catch (const ValueError& e) {
            return e.what();
        }
    }
};

// The document holds values that a parse and rewrite could alter: non-ASCII text, an integer above
// the 32-bit range, the fraction 0.1 and a member outside settings and notes. Tests compare its
// text exactly, so such a change would show.
const Document NOTES = parse_document(
    R"({"settings": {"lang": "en", "theme": "dark", "has_pin": true}, "notes": [{"id": 1, "title": "Список", "body": "молоко, хлеб", "created": 1700000000123, "weight": 0.1}], "extra": {"page": "field"}})");

}  // namespace

TEST_F(Storage, FirstLoadCreatesTheStoreUnderTheGivenPin) {
    const Document first = load_encrypted_store("0000");
    EXPECT_EQ(first.text, default_initial_data().text);
    ASSERT_TRUE(fs::exists(store_file()));
    EXPECT_EQ(meta()["has_pin"], false);
    // The salt is stored as hex, two characters a byte, so 32 characters are 16 bytes.
    EXPECT_EQ(meta()["salt"].get<std::string>().size(), 32u);
    EXPECT_EQ(meta()["pin_hash"].get<std::string>().size(), 64u);
    // The second load takes the other path: the store file now exists, so it is decrypted instead
    // of created. The refusal of "1111" shows that the PIN of the first load sealed the store even
    // though has_pin is false.
    EXPECT_EQ(load_encrypted_store("0000").text, first.text);
    EXPECT_EQ(load_error("1111"), INVALID_PIN_OR_CORRUPTED);

#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(stat(storage_dir().c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits. The folder
    // must be open to its owner alone, and the store file readable and writable by its owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(store_file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
#endif
}

TEST_F(Storage, MetadataFileHasItsExactTextForm) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    const std::string salt = meta()["salt"];
    // The verifier is computed over the decoded salt bytes, not over the hex text that the
    // metadata file shows.
    const std::string verifier = hash_pin("1", hex_decode(salt));
#ifdef _WIN32
    const std::string nl = "\r\n";  // written as text: the platform's line ending
#else
    const std::string nl = "\n";
#endif
    EXPECT_EQ(read_file(meta_file()),
              "{" + nl + "  \"has_pin\": true," + nl + "  \"pin_hash\": \"" + verifier + "\"," + nl + "  \"salt\": \"" + salt +
                  "\"" + nl + "}");
    // The token must be made of URL-safe base64 characters and nothing else. A line ending after
    // it would fail this check too.
    EXPECT_EQ(read_file(store_file()).find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="),
              std::string::npos);
}

TEST_F(Storage, DocumentComesBackExactlyAsSaved) {
    ASSERT_TRUE(save_encrypted_store("пин", NOTES));
    const Document loaded = load_encrypted_store("пин");
    EXPECT_EQ(loaded.text, NOTES.text);
    EXPECT_EQ(loaded.notes_count, 1u);
}

TEST_F(Storage, WrongPinLeavesBothFilesUntouched) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    const std::string store = read_file(store_file());
    const std::string meta_text = read_file(meta_file());
    // A load can write: it creates a missing store and can move a pending one into place. A wrong
    // PIN must lead to neither.
    EXPECT_EQ(load_error("2"), INVALID_PIN_OR_CORRUPTED);
    EXPECT_EQ(read_file(store_file()), store);
    EXPECT_EQ(read_file(meta_file()), meta_text);
}

TEST_F(Storage, NewPinKeepsTheSaltAndReseals) {
    ASSERT_TRUE(save_encrypted_store("old", NOTES));
    const nlohmann::json before = meta();
    ASSERT_TRUE(save_encrypted_store("new", NOTES));
    // With the salt unchanged, the difference in pin_hash below can come from the PIN alone.
    EXPECT_EQ(meta()["salt"], before["salt"]);
    EXPECT_NE(meta()["pin_hash"], before["pin_hash"]);
    EXPECT_EQ(load_error("old"), INVALID_PIN_OR_CORRUPTED);
    EXPECT_EQ(load_encrypted_store("new").text, NOTES.text);
    EXPECT_TRUE(verify_pin("new"));
    EXPECT_FALSE(verify_pin("old"));
}

TEST_F(Storage, HasPinFollowsTheLastSavedDocument) {
    const struct {
        const char* document;
        nlohmann::json has_pin;
    } cases[] = {
        {R"({"settings": {"has_pin": true}, "notes": []})", true},
        {R"({"notes": []})", false},
        {R"({"settings": {"has_pin": false}})", false},
        {R"({"settings": "not an object"})", false},
        {R"({"settings": {"has_pin": 1}})", 1},  // stored as the page sent it
    };
    // The cases share one folder, so each save has to replace the value left by the one before.
    // The second document has no settings and must turn the recorded true back into false, not
    // leave it standing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        ASSERT_TRUE(save_encrypted_store("1", parse_document(c.document)));
        EXPECT_EQ(meta()["has_pin"], c.has_pin);
        // MetaRecord carries has_pin as JSON text, so it is parsed before the comparison. JSON
        // values of different types are unequal here, which keeps the number 1 apart from true.
        EXPECT_EQ(nlohmann::json::parse(get_meta().has_pin), c.has_pin);
    }
}

TEST_F(Storage, UnusableMetadataReadsAsDefaults) {
    const struct {
        const char* content;
        const char* why;
    } cases[] = {
        {"{not json", "invalid JSON"},
        {"[1, 2]", "not an object"},
        {"\"salt\"", "a string"},
        {R"({"salt": 5, "pin_hash": false})", "members of the wrong type"},
        {"\xff\xfe", "not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::create_directories(storage_dir());
        write_file(meta_file(), c.content);
        // Each kind of damage gives the same record: has_pin as the text false, and no salt or
        // verifier. Members of the wrong type are dropped without an exception.
        const MetaRecord record = get_meta();
        EXPECT_EQ(record.has_pin, "false");
        EXPECT_FALSE(record.salt);
        EXPECT_FALSE(record.pin_hash);
        EXPECT_TRUE(verify_pin("anything"));
    }
}

// Metadata that is there but can't be read right now (no right to it, a folder
// in its place, a lock held by a backup tool) must not be taken for "no salt":
// a new salt would seal the notes under a salt recorded nowhere.
TEST_F(Storage, AnUnreadableMetadataFileFailsTheSaveAndWritesNothing) {
    const struct {
        const char* why;
        // Each function must leave the original bytes recoverable, because the end of the loop
        // restores the file and opens the old notes with it. The folder case therefore renames the
        // file to a .kept name first.
        std::function<void(const fs::path&)> make_unreadable;
        bool needs_unprivileged;
    } cases[] = {
        {"a folder in its place", [](const fs::path& meta) { fs::rename(meta, meta.string() + ".kept"); fs::create_directory(meta); }, false},
#ifndef _WIN32  // Windows' permission bits only make a file read-only
        {"no right to read it", [](const fs::path& meta) { fs::permissions(meta, fs::perms::none); }, true},
#endif
    };
    const Document other = parse_document(R"({"settings": {"has_pin": true}, "notes": ["changed"]})");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove_all(storage_dir());
        ASSERT_TRUE(save_encrypted_store("1", NOTES));
        const std::string store = read_file(store_file());
        c.make_unreadable(meta_file());
        // Permission bits do not stop root from reading, so the attempt runs through
        // as_unprivileged. The lambda reports by returning a text, empty when all went as
        // expected, and the check is made on that text outside it.
        const std::string outcome = as_unprivileged(home_, [&]() -> std::string {
            if (save_encrypted_store("2", other)) return "the save succeeded";
            try {
                (void)load_encrypted_store("2");
                return "the load did not fail";
            } catch (const ValueError& e) {
                // ValueError is what a wrong PIN or missing metadata raises, and an unreadable
                // file must not be reported as either. Its handler stands first so that no broader
                // one can take the exception.
                return std::string("the load failed as a value failure: ") + e.what();
            } catch (const Failure&) {
            } catch (const std::filesystem::filesystem_error&) {
            }
            return "";
        });
        EXPECT_EQ(outcome, "");
        EXPECT_EQ(read_file(store_file()), store);
        EXPECT_FALSE(fs::exists(storage_dir() / PENDING_STORE_FILE_NAME));
        // Once the file is readable again, the old PIN opens the old notes.
        if (fs::is_directory(meta_file())) {
            fs::remove(meta_file());
            fs::rename(meta_file().string() + ".kept", meta_file());
        }
        fs::permissions(meta_file(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(load_encrypted_store("1").text, NOTES.text);
    }
}

#ifndef _WIN32
// A save that draws a new salt while a store exists, killed at every step: the
// old PIN with the old metadata, or the new PIN with the metadata on disk,
// always opens a whole document, and the next save goes through.
TEST_F(Storage, ASaveDrawingANewSaltKilledAtAnyStepLeavesAStoreSomePinOpens) {
    const Document other = parse_document(R"({"settings": {"has_pin": true}, "notes": ["new"]})");
    ASSERT_TRUE(save_encrypted_store("old", NOTES));
    const std::string old_store = read_file(store_file());
    // Kept as raw bytes because the metadata that records this salt is removed in each round, and
    // decrypt_data below needs it to open the old store.
    const std::string old_salt = hex_decode(meta()["salt"].get<std::string>());
    // Absent metadata and metadata that is not valid JSON both leave the save without a salt, so
    // both make it draw a new one.
    for (const char* lost_meta : {"missing", "{damaged"}) {
        // The loop needs no count of write steps. Round n kills the child at hook call n, counted
        // from 0, and the first round whose number the save never reaches lets it finish, which
        // ends the loop. If a save made 8 calls, rounds 0 to 7 would kill it and round 8 would be
        // the last.
        for (int step = 0;; ++step) {
            SCOPED_TRACE(std::string(lost_meta) + ", killed before write step " + std::to_string(step));
            // Each round starts from the same files, since the save at the end of the previous
            // round has already repaired the store.
            fs::remove_all(storage_dir());
            fs::create_directories(storage_dir());
            write_file(store_file(), old_store);
            if (std::string(lost_meta) != "missing") write_file(meta_file(), lost_meta);

            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                int calls = 0;
                set_write_fault_hook([&calls, step](WriteStep, std::size_t) {
                    // SIGKILL can't be handled, so no destructor or cleanup code runs in the child
                    // and the files stay as they were at that step.
                    if (calls++ == step) raise(SIGKILL);
                });
                (void)!std::freopen("/dev/null", "w", stdout);
                // The child must not return into the test runner it was forked from. _exit ends it
                // without running exit handlers or flushing output buffers copied from the parent.
                _exit(save_encrypted_store("new", other) ? 0 : 1);
            }
            int status = 0;
            waitpid(child, &status, 0);
            // This says that the child ran to its end, not that its save succeeded. A save that
            // returned false is caught further down, where a finished child requires that the new
            // PIN opened the new document.
            const bool finished = WIFEXITED(status);

            bool opened = false;
            try {
                // This load may itself complete the interrupted save by moving a pending store
                // into place, so success does not mean that the child got that far.
                opened = load_encrypted_store("new").text == other.text;
            } catch (const std::exception&) {
            }
            // Else the new metadata is not in place, and the old store is, whole.
            if (!opened) {
                ASSERT_FALSE(finished);
                // The store is decrypted directly with the remembered salt, because
                // load_encrypted_store has no usable metadata to work from at this point.
                EXPECT_EQ(decrypt_data(read_file(store_file()), "old", old_salt), NOTES.text);
            }
            ASSERT_TRUE(save_encrypted_store("new", other));
            EXPECT_EQ(load_encrypted_store("new").text, other.text);
            EXPECT_FALSE(fs::exists(storage_dir() / PENDING_STORE_FILE_NAME));
            if (finished) {
                EXPECT_TRUE(opened);
                break;
            }
        }
    }
}
#endif

// A store left waiting by a save that drew a new salt replaces the store only
// when the recorded salt opens it and does not open the store; a pending store
// that is not needed is set aside, never moved in and never deleted. A reader
// beside the app (open_encrypted_store) finds the same notes and moves nothing.
TEST_F(Storage, APendingStoreReplacesTheStoreOnlyWhenItAloneOpens) {
    const Document older = parse_document(R"({"settings": {"has_pin": true}, "notes": ["older"]})");
    const Document newer = parse_document(R"({"settings": {"has_pin": true}, "notes": ["newer", "2"]})");
    const fs::path pending = storage_dir() / PENDING_STORE_FILE_NAME;
    const fs::path set_aside = storage_dir() / (std::string(PENDING_STORE_FILE_NAME) + STALE_PENDING_MARKER + "1");
    // Seals the document under PIN "1" by a real save and returns the token. It also leaves that
    // document in the store file and uses the recorded salt if there is one, so the order of calls
    // in an arrangement decides both what is in the store and which salt opens a token.
    auto sealed_token = [this](const Document& document) {
        EXPECT_TRUE(save_encrypted_store("1", document));
        return read_file(store_file());
    };
    const struct {
        const char* what;
        std::function<void()> arrange;
        const char* pin;
        const Document* opens;  // null: the PIN opens nothing
        bool taken_over;        // the pending store is now the store
    } cases[] = {
        {"an older pending store under the recorded salt beside a newer store",
         [&] {
             // Both tokens are under the same salt, so either would open. The store must win, or
             // the older notes would replace the newer ones.
             const std::string old_token = sealed_token(older);
             (void)sealed_token(newer);
             write_file(pending, old_token);
         },
         "1", &newer, false},
        {"a pending store under the recorded salt beside a store under the salt before it",
         [&] {
             const std::string old_token = sealed_token(older);
             fs::remove(meta_file());  // the next save draws a new salt
             const std::string new_token = sealed_token(newer);
             // The recorded salt is now the one drawn for the newer document. The store has the
             // older token, which that salt does not open, and the pending file has the token it
             // does open.
             write_file(store_file(), old_token);
             write_file(pending, new_token);  // stopped after the salt was recorded
         },
         "1", &newer, true},
        {"a pending store under a salt never recorded",
         [&] {
             (void)sealed_token(newer);
             write_file(pending, encrypt_data(older.text, "1").token);
         },
         "1", &newer, false},
        {"a wrong PIN",
         [&] {
             (void)sealed_token(newer);
             // The pending store is under the recorded salt and PIN "1" would open it. With PIN
             // "2" nothing opens, so there is no ground for choosing between the two files and
             // both must stay where they are.
             write_file(pending, sealed_token(older));
             write_file(store_file(), encrypt_data(newer.text, "1").token);  // opens under no salt on disk
         },
         "2", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty folder also restarts the numbering of stores set aside, which is why set_aside
        // can end in 1 for every case.
        fs::remove_all(storage_dir());
        ::testing::internal::CaptureStdout();
        c.arrange();
        const std::string store_before = read_file(store_file());
        const std::string pending_before = read_file(pending);

        // The reader's answer, and nothing moved.
        if (c.opens) {
            // The reader goes first because the load further down may move files. In the other
            // order it would find them already sorted out.
            EXPECT_EQ(open_encrypted_store(c.pin).text, c.opens->text);
        } else {
            EXPECT_THROW((void)open_encrypted_store(c.pin), ValueError);
        }
        EXPECT_EQ(read_file(store_file()), store_before);
        EXPECT_EQ(read_file(pending), pending_before);

        // The app's: the same notes, and the files put in order.
        if (c.opens) {
            EXPECT_EQ(load_encrypted_store(c.pin).text, c.opens->text);
        } else {
            EXPECT_EQ(load_error(c.pin), INVALID_PIN_OR_CORRUPTED);
        }
        const std::string lines = ::testing::internal::GetCapturedStdout();
        if (!c.opens) {
            EXPECT_EQ(read_file(store_file()), store_before);
            EXPECT_EQ(read_file(pending), pending_before);
            EXPECT_FALSE(fs::exists(set_aside));
        } else if (c.taken_over) {
            // The store file holds the pending token byte for byte: it was moved in, not sealed
            // again.
            EXPECT_EQ(read_file(store_file()), pending_before);
            EXPECT_FALSE(fs::exists(pending));
            EXPECT_FALSE(fs::exists(set_aside));
        } else {
            EXPECT_EQ(read_file(store_file()), store_before);
            EXPECT_FALSE(fs::exists(pending));
            EXPECT_EQ(read_file(set_aside), pending_before);
            EXPECT_EQ(lines, "Set aside secure_notes.enc.pending as secure_notes.enc.pending.not-needed-1: the store "
                             "beside it is newer.\n");
        }
        if (c.opens) {
            EXPECT_EQ(load_encrypted_store(c.pin).text, c.opens->text);  // and so it stays
        }
    }
}

// A save under the recorded salt makes a pending store beside it stale: it is
// set aside, numbered after any set aside before, and a wipe takes them all.
TEST_F(Storage, PendingStoresSetAsideAreKeptUntilAWipe) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    const fs::path pending = storage_dir() / PENDING_STORE_FILE_NAME;
    const std::string stem = std::string(PENDING_STORE_FILE_NAME) + STALE_PENDING_MARKER;
    ::testing::internal::CaptureStdout();
    // These words are not tokens and no PIN opens them, so setting a pending store aside after a
    // save can't depend on decrypting it. The second round must take the next number and not
    // overwrite the first file.
    for (const char* token : {"first", "second"}) {
        write_file(pending, token);
        ASSERT_TRUE(save_encrypted_store("1", NOTES));
        EXPECT_FALSE(fs::exists(pending));
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(storage_dir() / (stem + "1")), "first");
    EXPECT_EQ(read_file(storage_dir() / (stem + "2")), "second");
    EXPECT_EQ(load_encrypted_store("1").text, NOTES.text);
    EXPECT_TRUE(reset_all_data());
    EXPECT_TRUE(fs::is_empty(storage_dir()));
}

// What the app opens ahead of the page's unlock: the store's files, which any
// new seal changes (even of the same notes), and the document a load gives.
TEST_F(Storage, AStoreStampHoldsTheFilesALoadOpens) {
    fs::remove_all(storage_dir());
    EXPECT_FALSE(store_stamp());  // a first run: the load would create the store
    EXPECT_FALSE(fs::exists(storage_dir()));

    ASSERT_TRUE(save_encrypted_store("", NOTES));
    const std::optional<StoreStamp> files = store_stamp();
    ASSERT_TRUE(files);
    EXPECT_EQ(files->meta_text, read_file(meta_file()));
    EXPECT_EQ(files->token, read_file(store_file()));
    EXPECT_EQ(open_stamped_store(*files, "").text, NOTES.text);
    EXPECT_THROW((void)open_stamped_store(*files, "1"), ValueError);

    ASSERT_TRUE(save_encrypted_store("", NOTES));  // the same notes sealed again
    EXPECT_NE(store_stamp(), files);
}

// Where a load would move or write a file, or open nothing, there is no stamp.
TEST_F(Storage, NoStoreStampWhereALoadWouldMoveOrWriteAFile) {
    const struct {
        const char* what;
        std::function<void()> arrange;
    } cases[] = {
        {"a pending store beside it", [this] { write_file(storage_dir() / PENDING_STORE_FILE_NAME, read_file(store_file())); }},
        {"no metadata file", [this] { fs::remove(meta_file()); }},
        {"no salt recorded", [this] { write_file(meta_file(), R"({"has_pin": false})"); }},
        {"no store", [this] { fs::remove(store_file()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(reset_all_data());
        ASSERT_TRUE(save_encrypted_store("", NOTES));
        c.arrange();
        EXPECT_FALSE(store_stamp());
    }
}

TEST_F(Storage, LostMetadataFailsLoadUntilASaveDrawsANewSalt) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    const std::string old_salt = meta()["salt"];
    write_file(meta_file(), "{broken");
    // While a store exists, a missing salt is an error and not a reason to start over, since a
    // fresh document would replace notes that the lost salt could still open.
    EXPECT_EQ(load_error("1"), MISSING_SECURITY_METADATA);
    fs::remove(meta_file());
    EXPECT_EQ(load_error("1"), MISSING_SECURITY_METADATA);

    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    EXPECT_NE(meta()["salt"], old_salt);
    EXPECT_EQ(load_encrypted_store("1").text, NOTES.text);
}

TEST_F(Storage, MalformedSaltIsAValueFailureOnLoadAndFalseOnSave) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    write_file(meta_file(), R"({"has_pin": true, "pin_hash": "", "salt": "zz"})");
    // The salt is a string, so it is not dropped as a wrong type would be, but it does not decode
    // as hex. The save below fails as well and does not treat it as absent, which would have drawn
    // a new salt.
    EXPECT_EQ(load_error("1"), "non-hexadecimal number found in salt at position 0");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(save_encrypted_store("1", NOTES));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error saving encrypted store: non-hexadecimal number found in salt at position 0\n");
}

TEST_F(Storage, DeletedStoreFileStartsOverWithTheRecordedSalt) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    const std::string salt = meta()["salt"];
    fs::remove(store_file());
    // With no store file, a load creates a default one under whatever PIN it is given, here a
    // different one from before. The recorded salt is reused, and the earlier PIN stops opening
    // the store.
    EXPECT_EQ(load_encrypted_store("2").text, default_initial_data().text);
    EXPECT_EQ(meta()["salt"], salt);
    EXPECT_EQ(load_error("1"), INVALID_PIN_OR_CORRUPTED);
}

TEST_F(Storage, DamagedStoreFileIsInvalidPinOrCorrupted) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    const std::string token = read_file(store_file());
    std::string changed = token;  // one character of the IV, always to a different one
    changed[40] = changed[40] == 'A' ? 'B' : 'A';
    // The first entry is an empty file. It counts as damaged and not as missing, so the load must
    // not start a new store over it.
    for (const std::string& damaged :
         {std::string(), token.substr(0, token.size() / 2), token + "AAAA", std::string("garbage"), changed}) {
        write_file(store_file(), damaged);
        EXPECT_EQ(load_error("1"), INVALID_PIN_OR_CORRUPTED);
    }
}

TEST_F(Storage, UnreadableStoreFilePassesAPlainFailureOn) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    fs::remove(store_file());
    // A folder passes an existence check, so the load must neither create a new store nor blame
    // the PIN.
    fs::create_directory(store_file());  // exists, but can't be read as a file
    EXPECT_THROW((void)load_encrypted_store("1"), Failure);
}

TEST_F(Storage, FailedWritesAreReportedAndKeepTheOldStoreOpening) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    const Document other = parse_document(R"({"settings": {"has_pin": true}, "notes": [1, 2]})");
    for (WriteStep failing : {WriteStep::Create, WriteStep::Write, WriteStep::Flush, WriteStep::Rename}) {
        // The hook throws at the first step of the chosen kind, which belongs to the store file.
        // The save stops before the rename takes effect, so the old token stays in place.
        set_write_fault_hook([failing](WriteStep step, std::size_t) {
            if (step == failing) throw Failure("disk full");
        });
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(save_encrypted_store("2", other));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Error saving encrypted store: disk full\n");
        set_write_fault_hook({});
        EXPECT_EQ(load_encrypted_store("1").text, NOTES.text);
    }
    // The store file is written first: a failure on the metadata file leaves the
    // new store under the unchanged salt, which the new PIN opens.
    int writes = 0;
    set_write_fault_hook([&writes](WriteStep step, std::size_t) {
        // Each file written begins with one Create step. The first raises the count to 1 and
        // passes, which lets the store file through; the second makes it 2 and stops the metadata
        // file.
        if (step == WriteStep::Create && ++writes == 2) throw Failure("disk full");
    });
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(save_encrypted_store("2", other));
    ::testing::internal::GetCapturedStdout();
    set_write_fault_hook({});
    // The metadata still has the verifier of PIN "1" here, yet PIN "2" opens the store. The load
    // must therefore go by whether the token decrypts, not by the recorded pin_hash.
    EXPECT_EQ(load_encrypted_store("2").text, other.text);
    for (const auto& entry : fs::directory_iterator(storage_dir()))
        EXPECT_FALSE(is_temporary_file_name(entry.path().filename().string()));
}

TEST_F(Storage, AStorageFolderThatCannotBeCreatedFailsEveryOperationCleanly) {
    write_file(home_ / ".config", "a file where the folder's parent should be");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(save_encrypted_store("1", NOTES));
    // rfind with position 0 tests for a prefix. The rest of the message is left open because it
    // may differ between systems.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error saving encrypted store: can't create folder ", 0), 0u);
    EXPECT_THROW((void)load_encrypted_store("1"), Failure);
    EXPECT_EQ(get_meta().has_pin, "false");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(reset_all_data());
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error resetting data: ", 0), 0u);
}

TEST_F(Storage, AReadOnlyStoreFileIsReplacedWhole) {
    // Saving replaces the file by a rename, which the folder's rights govern,
    // not the old file's: a read-only store (a copy restored from a backup
    // medium, say) does not block saving.
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    fs::permissions(store_file(), fs::perms::owner_read);
    fs::permissions(meta_file(), fs::perms::owner_read);
    const Document other = parse_document(R"({"notes": ["new"]})");
    ASSERT_TRUE(save_encrypted_store("1", other));
    EXPECT_EQ(load_encrypted_store("1").text, other.text);
#ifdef _WIN32
    EXPECT_NE(fs::status(store_file()).permissions() & fs::perms::owner_write, fs::perms::none);  // no read-only attribute
#else
    // The new file has its own permissions and does not take over the read-only ones of the file
    // it replaced.
    EXPECT_EQ(fs::status(store_file()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
}

TEST_F(Storage, TemporaryFilesLeftByACrashAreNeverRead) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    // The contents of both files are unusable, so a load that picked up either of them would fail.
    write_file(storage_dir() / "secure_notes.enc.tmp-abcdef", "half a tok");
    write_file(storage_dir() / "app_meta.json.tmp-abcdef", "{");
    EXPECT_EQ(load_encrypted_store("1").text, NOTES.text);
}

TEST_F(Storage, VerifyPinIsTrueWithoutAVerifier) {
    EXPECT_TRUE(verify_pin("anything"));
    fs::create_directories(storage_dir());
    write_file(meta_file(), R"({"has_pin": true, "pin_hash": "", "salt": "00112233445566778899aabbccddeeff"})");
    EXPECT_TRUE(verify_pin("anything"));
    // A verifier without a salt can't be checked, so it counts as none. True from verify_pin
    // therefore does not mean that the PIN opens the store.
    write_file(meta_file(), R"({"has_pin": true, "pin_hash": "ab"})");
    EXPECT_TRUE(verify_pin("anything"));
}

TEST_F(Storage, ResetEmptiesTheFolderButKeepsIt) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    fs::create_directories(storage_dir() / "sub" / "deeper");
    write_file(storage_dir() / "sub" / "deeper" / "file", "x");
    write_file(storage_dir() / "stranger.txt", "not ours");
#ifndef _WIN32  // Windows needs a privilege for links
    fs::create_directory_symlink(home_, storage_dir() / "link-to-home");
#endif
    EXPECT_TRUE(reset_all_data());
    EXPECT_TRUE(fs::is_directory(storage_dir()));
    EXPECT_TRUE(fs::is_empty(storage_dir()));
    EXPECT_TRUE(fs::exists(home_ / ".config"));  // the link was removed, not followed
    EXPECT_EQ(load_encrypted_store("9").text, default_initial_data().text);
}

// Windows: a read-only folder still lets its files go (windows_storage_test.cpp
// holds the store open instead).
#ifndef _WIN32
TEST_F(Storage, AWipeThatLeavesTheNotesOnDiskIsAFailure) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    // Removing a file needs write permission on its folder. Without it the entries can be listed
    // and read but not deleted.
    fs::permissions(storage_dir(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(as_unprivileged(home_, [] { return reset_all_data() ? "the wipe reported success" : ""; }), "");
    // The rights are given back so that the store can be opened here and the temporary home
    // removed later.
    fs::permissions(storage_dir(), fs::perms::owner_all);
    EXPECT_EQ(load_encrypted_store("1").text, NOTES.text);
}

// The salt goes last: a wipe that can't remove the notes keeps what opens them.
TEST_F(Storage, AWipeThatCannotRemoveTheStoreKeepsItsSalt) {
    ASSERT_TRUE(save_encrypted_store("1", NOTES));
    fs::create_directories(storage_dir() / "stranger" / "locked");
    write_file(storage_dir() / "stranger" / "locked" / "file", "x");
    const std::string token = read_file(store_file());
    fs::remove(store_file());
    fs::create_directories(store_file() / "locked");  // a store that can't be removed whole
    write_file(store_file() / "locked" / "file", token);
    // The file inside this folder can't be removed, so neither can the folders above it, and the
    // store path stays.
    fs::permissions(store_file() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(as_unprivileged(home_, [] { return reset_all_data() ? "the wipe reported success" : ""; }), "");
    EXPECT_TRUE(fs::exists(meta_file()));
    // A failure on one entry does not stop the wipe: what can be removed still goes, and only the
    // salt is held back.
    EXPECT_FALSE(fs::exists(storage_dir() / "stranger"));
    fs::permissions(store_file() / "locked", fs::perms::owner_all);
}
#endif

TEST_F(Storage, ResetThatCannotReachTheFolderReturnsFalse) {
    fs::create_directories(home_ / ".config");
    write_file(storage_dir(), "a file where the folder should be");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(reset_all_data());
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("Error resetting data: ", 0), 0u);
}

TEST_F(Storage, StorageFolderLivesUnderHomeConfig) {
    EXPECT_EQ(get_storage_dir(), storage_dir());
    EXPECT_EQ(get_storage_file(), store_file());
    EXPECT_EQ(get_meta_file(), meta_file());
    // Asking for the paths must not create the store.
    EXPECT_FALSE(storage_exists());
}

#ifndef _WIN32
// A process killed at any moment of a save leaves a store that opens to the
// old or the new document.
TEST_F(Storage, KilledSavesNeverLeaveABrokenStore) {
    // The large body makes each save write for longer, which gives the kill a better chance of
    // landing inside a write.
    std::string big_body(400000, 'x');
    const Document a = parse_document(R"({"settings": {}, "notes": ["A", ")" + big_body + R"("]})");
    const Document b = parse_document(R"({"settings": {}, "notes": ["B", ")" + big_body + R"(", "more"]})");
    ASSERT_TRUE(save_encrypted_store("pin", a));

    // The fixed seed repeats the same delays in every run, although where a kill lands still
    // depends on scheduling.
    std::mt19937 random(42);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves b and a in turn until it is killed and never returns to the test.
            // The first save is b because the store begins with a.
            for (int i = 0;; ++i) (void)save_encrypted_store("pin", i % 2 ? a : b);
        }
        // The wait is between 20000 and 169999 microseconds, so kills are spread over different
        // points of different saves.
        usleep(20000 + random() % 150000);
        kill(child, SIGKILL);
        int status = 0;
        // Waiting for the child to be gone makes sure that nothing writes to the store while it is
        // loaded below.
        waitpid(child, &status, 0);
        const std::string text = load_encrypted_store("pin").text;
        ASSERT_TRUE(text == a.text || text == b.text) << "round " << round;
    }
}
#endif
