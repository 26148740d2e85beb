/*
 * Drives the command-line tool in-process through run_cli, with string streams as its standard
 * input, output and error; the last test pipes a PIN to the built executable instead. The tests
 * share one fixture, which supplies a temporary home, the document files to import and a helper
 * that returns a run's status and both outputs. A typical test imports a document under a PIN to
 * get a store, runs further commands on it, and compares the store's bytes to show that a refused
 * command wrote nothing. The expected exit statuses are 0 for success, 1 for a refusal or a store
 * error and 2 for wrong usage.
 */
#include "backups.hpp"
#include "cli_commands.hpp"
#include "file_exchange.hpp"
#include "storage.hpp"
#include "storage_lock.hpp"
#include "temp_home.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace orvenda;
using orvenda::test_support::read_file;
using orvenda::test_support::write_file;
namespace fs = std::filesystem;

namespace {

// Already spelled in the canonical layout, with a blank after each colon and comma, so an export
// can be compared with it byte for byte. Its has_pin is true because the info test looks for that
// value after the import.
constexpr const char* DOC = R"({"settings": {"lang": "en", "has_pin": true}, "notes": [{"title": "Привет"}]})";

// The run helper fills this by position, so the order of the fields matters: two of them are
// strings, and swapping those would still compile.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

// GoogleTest builds a new fixture object for each test, so file numbering starts again from zero
// every time.
class Cli : public orvenda::test_support::TempHome {
protected:
    // An argument as the command line hands it on: paths as UTF-8 text.
    struct Arg {
        // The constructors are implicit so that one braced list can mix literals, strings and
        // paths. This one is needed beside the std::string one: a literal would otherwise take two
        // user-defined conversions, which the language does not chain.
        Arg(const char* text) : text(text) {}
        Arg(std::string text) : text(std::move(text)) {}
        // A path's own string() uses the platform's narrow encoding, which on Windows may be
        // unable to hold a Cyrillic name.
        Arg(const fs::path& path) : text(orvenda::test_support::utf8_text(path)) {}
        std::string text;
    };
    // A braced list picks this overload over the vector one, because the language prefers a
    // conversion to initializer_list. The call at its end passes a real vector, so it reaches the
    // other overload and does not recurse.
    CliRun run(std::initializer_list<Arg> args, const std::string& stdin_text = "") {
        std::vector<std::string> texts;
        for (const Arg& arg : args) texts.push_back(arg.text);
        return run(std::move(texts), stdin_text);
    }

    // Runs the commands in-process with `stdin_text` as standard input.
    CliRun run(std::vector<std::string> args, const std::string& stdin_text = "") {
        std::istringstream in(stdin_text);
        std::ostringstream out;
        std::ostringstream err;
        // The PIN goes in as a function, not as a value, so standard input is read only if a
        // command asks for it; info can then run without one.
        const int status = run_cli(args, [&in] { return read_pin_line(in); }, out, err);
        return {status, out.str(), err.str()};
    }

    fs::path doc_file(const std::string& content) {
        // The counter gives every document its own name, import-1.json, import-2.json and so on.
        // Tables of cases need this: they create several files before the first command runs, and
        // a shared name would leave just the last content.
        const fs::path path = home_ / ("import-" + std::to_string(++files_) + ".json");
        write_file(path, content);
        return path;
    }
    int files_ = 0;
};

}  // namespace

TEST_F(Cli, ImportExportAndCheckRoundTrip) {
    // Each run gets a fresh input stream, so the PIN has to be given again for every command.
    const CliRun imported = run({"import", doc_file(DOC)}, "1234\n");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "Imported 1 notes into " + store_file().string() + "\n");

    // Export ends its output with one line break that is not part of the stored document.
    EXPECT_EQ(run({"export"}, "1234\n").out, std::string(DOC) + "\n");
    EXPECT_EQ(run({"export", "--pretty"}, "1234\n").out,
              "{\n  \"settings\": {\n    \"lang\": \"en\",\n    \"has_pin\": true\n  },\n  \"notes\": [\n"
              "    {\n      \"title\": \"Привет\"\n    }\n  ]\n}\n");
    EXPECT_EQ(run({"check"}, "1234\n").out, "The store opens: 1 notes.\n");
}

TEST_F(Cli, InfoNeedsNoPin) {
    // A storage folder without files is a normal answer for info: it reports both files as missing
    // and does not fail.
    EXPECT_EQ(run({"info"}).out, "Storage folder: " + storage_dir().string() +
                                     "\nsecure_notes.enc: missing\napp_meta.json: missing\nhas_pin: false\n");
    ASSERT_EQ(run({"import", doc_file(DOC)}, "1\n").status, 0);
    const CliRun info = run({"info"});
    EXPECT_EQ(info.status, 0);
    // The expected size is read from the disk, so the test does not depend on how much the
    // encryption adds to the document.
    EXPECT_NE(info.out.find("secure_notes.enc: " + std::to_string(fs::file_size(store_file())) + " bytes\n"),
              std::string::npos);
    EXPECT_NE(info.out.find("has_pin: true\n"), std::string::npos);
}

TEST_F(Cli, StoreErrorsExitWithOneAndTheReason) {
    ASSERT_EQ(run({"import", doc_file(DOC)}, "right\n").status, 0);
    // The store as it was before any refusal; every case below must leave exactly these bytes.
    const std::string store = read_file(store_file());
    // The err field is a part of the message to look for, since some messages also hold a path or
    // the parser's own detail. The wrong PINs share one message with corrupted data, and the
    // failing imports use --replace to get beyond the refusal over an existing store.
    const struct {
        std::vector<std::string> args;
        std::string stdin_text;
        std::string err;
    } cases[] = {
        {{"export"}, "wrong\n", "Invalid PIN or corrupted data\n"},
        {{"check"}, "wrong\n", "Invalid PIN or corrupted data\n"},
        {{"check"}, "\n", "Invalid PIN or corrupted data\n"},
        {{"import", doc_file(DOC).string()}, "x\n", ""},  // refused: a store exists
        {{"import", "--replace", (home_ / "missing.json").string()}, "x\n", "can't open "},
        {{"import", "--replace", doc_file("[1, 2]").string()}, "x\n", " does not hold a JSON object\n"},
        {{"import", "--replace", doc_file("{\"a\": ").string()}, "x\n", "Invalid JSON: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.stdin_text);
        const CliRun result = run(c.args, c.stdin_text);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        EXPECT_EQ(read_file(store_file()), store);  // a refusal changes nothing
    }
    // The store is still there and the PIN is right, but without the metadata it can't be opened,
    // and the message differs from the one for a wrong PIN.
    fs::remove(meta_file());
    EXPECT_EQ(run({"check"}, "right\n").err, "Missing security metadata\n");
}

// The app writes its session over the store when it closes: an import done
// while it runs would be undone, so only the reading commands work then. The
// CLI may run from cron, su or env -i: whatever its runtime folder, or none,
// it sees the app's lock on the storage folder.
TEST_F(Cli, ImportRefusesWhileTheAppHoldsTheStorageFolder) {
    ASSERT_EQ(run({"import", doc_file(DOC)}, "1\n").status, 0);
    const std::string store = read_file(store_file());
    // An optional keeps an unset variable apart from one that is set, so the restore at the end
    // can unset it again.
    const std::optional<std::string> saved = test_support::get_env("XDG_RUNTIME_DIR");
    const fs::path app_runtime = home_ / "run-app";
    const fs::path other_runtime = home_ / "run-other";
    fs::create_directories(app_runtime);
    fs::create_directories(other_runtime);
    const struct {
        const char* what;
        std::optional<std::string> runtime;
    } environments[] = {
        {"no runtime folder", std::nullopt},
        {"another runtime folder", test_support::utf8_text(other_runtime)},
        {"the app's runtime folder", test_support::utf8_text(app_runtime)},
    };
    // Every round takes the lock under the app's runtime folder and only then switches the
    // variable to what the command line would see. Setting the second value earlier would put both
    // sides in the same environment and test nothing about the difference.
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment.what);
        test_support::set_env("XDG_RUNTIME_DIR", test_support::utf8_text(app_runtime));
        // Held until the end of the loop body, so it covers all the commands of this round and is
        // free again for the next one.
        const StorageLock app(storage_dir());
        ASSERT_EQ(app.state(), StorageLock::State::Held);
        test_support::set_env("XDG_RUNTIME_DIR", environment.runtime);
        // This document has no notes, unlike the stored one, so an import that slipped through
        // would show in the comparison of the store.
        const CliRun refused = run({"import", "--replace", doc_file(R"({"notes": []})")}, "2\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "Orvenda (Кордиса) is running on this storage folder: close it first, or its "
                               "closing save would write over the import\n");
        EXPECT_EQ(read_file(store_file()), store);
        EXPECT_EQ(run({"info"}).status, 0);
        EXPECT_EQ(run({"check"}, "1\n").status, 0);
        EXPECT_EQ(run({"export"}, "1\n").out, std::string(DOC) + "\n");
    }
    test_support::set_env("XDG_RUNTIME_DIR", saved);
    // With no lock held any more the same import succeeds, which shows that the lock was the cause
    // of the refusals.
    EXPECT_EQ(run({"import", "--replace", doc_file(R"({"notes": []})")}, "2\n").status, 0);
}

// The same archive as the app's "All notes as Markdown" from the same notes:
// both are written by export_bytes.
TEST_F(Cli, ExportMarkdownWritesTheAppsArchive) {
    // One note is live and one is marked deleted, so the archive and the reported count must cover
    // just the first.
    const std::string doc = R"({"settings": {"lang": "en"}, "notes": [{"title": "Plan", "body": "text", "updated": 1765790000123},)"
                            R"( {"title": "Gone", "body": "", "deleted": 1}]})";
    ASSERT_EQ(run({"import", doc_file(doc)}, "1\n").status, 0);
    // A Cyrillic file name checks that the path survives the way through the arguments and back
    // into the message.
    const fs::path target = home_ / test_support::utf8_path("заметки.zip");
    const CliRun exported = run({"export", "--markdown", target}, "1\n");
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "Exported 1 notes as Markdown into " + test_support::utf8_text(target) + "\n");
    // Comparing whole archives also requires export_bytes to give identical bytes when called
    // twice for one document.
    EXPECT_EQ(read_file(target), export_bytes(ExportKind::MarkdownZip, doc));

    // Now the sole note is a deleted one. The export has to fail before it creates the target, or
    // an archive without notes would be left behind.
    ASSERT_EQ(run({"import", "--replace", doc_file(R"({"notes": [{"title": "x", "deleted": 1}]})")}, "1\n").status, 0);
    const CliRun empty = run({"export", "--markdown", home_ / "none.zip"}, "1\n");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "there are no notes to export outside Trash\n");
    EXPECT_FALSE(fs::exists(home_ / "none.zip"));
}

// Reading from a folder without a store must fail and not make a new one, which could later be
// taken for the user's notes.
TEST_F(Cli, ExportAndCheckNeverCreateAStore) {
    const CliRun result = run({"export"}, "1\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "no notes store in " + storage_dir().string() + "\n");
    EXPECT_FALSE(fs::exists(store_file()));
}

// A pending store beside the store is the newest notes only when the recorded
// salt opens it and not the store. The reading commands find those notes and
// move nothing: the app may be half-way through the save that left them.
TEST_F(Cli, ReadingCommandsOpenTheNewestNotesAndMoveNothing) {
    // The two documents differ in their number of notes, one against two, so the count printed by
    // check also tells which store was opened.
    const std::string older = R"({"notes": [{"title": "older"}]})";
    const std::string newer = R"({"notes": [{"title": "newer"}, {"title": "2"}]})";
    const fs::path pending = storage_dir() / PENDING_STORE_FILE_NAME;
    // The arrangements are functions because each must run inside the loop, after the storage
    // folder has been cleared; run while the table is built, they would disturb one another.
    const struct {
        const char* what;
        std::function<void()> arrange;
    } states[] = {
        {"an older pending store under the recorded salt beside a newer store",
         [&] {
             // Both imports use one PIN and the metadata stays, so the old token still opens. Put
             // back as the pending store, it must lose to the newer main store.
             ASSERT_EQ(run({"import", doc_file(older)}, "1\n").status, 0);
             const std::string old_token = read_file(store_file());
             ASSERT_EQ(run({"import", "--replace", doc_file(newer)}, "1\n").status, 0);
             write_file(pending, old_token);
         }},
        {"a save that drew a new salt, between recording it and moving its store into place",
         [&] {
             ASSERT_EQ(run({"import", doc_file(older)}, "1\n").status, 0);
             const std::string old_token = read_file(store_file());
             // Without metadata the next import has to draw a new salt, so the token saved above
             // no longer opens under the recorded one.
             fs::remove(meta_file());
             ASSERT_EQ(run({"import", "--replace", doc_file(newer)}, "1\n").status, 0);
             // The new token has to be copied to the pending name before the next line overwrites
             // the store with the old one. After both, the recorded salt opens the pending store
             // alone.
             write_file(pending, read_file(store_file()));
             write_file(store_file(), old_token);
         }},
    };
    // Maps each name in the storage folder to its content, so a renamed, added, removed or
    // rewritten store file makes two snapshots differ.
    auto folder = [this] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(storage_dir()))
            files[entry.path().filename().string()] = read_file(entry.path());
        return files;
    };
    for (const auto& state : states) {
        SCOPED_TRACE(state.what);
        // Clears what the previous state left, above all its pending store.
        fs::remove_all(storage_dir());
        state.arrange();
        const auto before = folder();
        EXPECT_EQ(run({"export"}, "1\n").out, newer + "\n");
        EXPECT_EQ(run({"check"}, "1\n").out, "The store opens: 2 notes.\n");
        // The archive goes outside the storage folder, so it does not count as a change in the
        // snapshot.
        EXPECT_EQ(run({"export", "--markdown", home_ / "notes.zip"}, "1\n").out,
                  "Exported 2 notes as Markdown into " + test_support::utf8_text(home_ / "notes.zip") + "\n");
        EXPECT_EQ(folder(), before);
    }
}

TEST_F(Cli, ReplaceOverwritesUnderTheNewPin) {
    ASSERT_EQ(run({"import", doc_file(DOC)}, "old\n").status, 0);
    // The replace is given the new PIN alone; it does not ask for the one that opened the store
    // before.
    ASSERT_EQ(run({"import", "--replace", doc_file(R"({"notes": []})")}, "new\n").status, 0);
    EXPECT_EQ(run({"export"}, "new\n").out, "{\"notes\": []}\n");
    EXPECT_EQ(run({"export"}, "old\n").status, 1);
}

// backup, backups --check, restore: each backup opens with the PIN of its
// time, a replace and a restore each leave one of the store before them, and
// a restore puts the store back exactly.
TEST_F(Cli, BackupsRoundTrip) {
    ASSERT_EQ(run({"import", doc_file(DOC)}, "old\n").status, 0);
    const std::string old_store = read_file(store_file());
    EXPECT_EQ(run({"backups"}).out, "0 backups, 0 B in " + (storage_dir() / "backups").string() + "\n");

    const CliRun taken = run({"backup"}, "old\n");
    ASSERT_EQ(taken.status, 0) << taken.err;
    // The rest of the name varies with the time of the backup, so just the beginning is compared:
    // rfind with position 0 finds the text at the start or not at all.
    EXPECT_EQ(taken.out.rfind("Backed up the store as orvenda-backup-", 0), 0u) << taken.out;
    EXPECT_EQ(run({"backup"}, "wrong\n").status, 1);  // checked under the PIN given: removed
    // Still one, so the backup tried with the wrong PIN left no file behind.
    ASSERT_EQ(list_backups(storage_dir() / "backups").size(), 1u);
    const std::string by_hand = list_backups(storage_dir() / "backups")[0].name;

    const CliRun replaced = run({"import", "--replace", doc_file(R"({"notes": []})")}, "new\n");
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(replaced.out.find("Backed up the store first as orvenda-backup-"), std::string::npos);
    // The listing is newest first: index 0 is the backup that the replace has just made, and the
    // one taken by hand moves to index 1.
    const std::vector<BackupEntry> two = list_backups(storage_dir() / "backups");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].reason, BackupReason::BeforeImport);

    // Both backups are copies of the store under the old PIN, so that PIN opens both and the
    // status is 0.
    const CliRun listed = run({"backups", "--check"}, "old\n");
    EXPECT_EQ(listed.status, 0) << listed.out;
    EXPECT_NE(listed.out.find(by_hand + "  "), std::string::npos);
    EXPECT_NE(listed.out.find("  by-hand  "), std::string::npos);
    EXPECT_NE(listed.out.find("  before-import  "), std::string::npos);
    EXPECT_NE(listed.out.find("  opens\n"), std::string::npos);
    EXPECT_NE(listed.out.find("2 backups, "), std::string::npos);
    // The new PIN opens the current store but neither backup, and one that does not open is enough
    // for status 1.
    const CliRun not_opening = run({"backups", "--check"}, "new\n");
    EXPECT_EQ(not_opening.status, 1);
    EXPECT_NE(not_opening.out.find("does not open with this PIN"), std::string::npos);

    // The PIN given must open the backup; a refusal changes nothing.
    const std::string new_store = read_file(store_file());
    EXPECT_EQ(run({"restore", by_hand}, "new\n").err, "Invalid PIN or corrupted data\n");
    EXPECT_EQ(read_file(store_file()), new_store);
    const CliRun restored = run({"restore", by_hand}, "old\n");
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_NE(restored.out.find("Restored " + by_hand + ": 1 notes"), std::string::npos);
    // Equal bytes mean that the token was put back as it was, not encrypted anew.
    EXPECT_EQ(read_file(store_file()), old_store);
    EXPECT_EQ(run({"export"}, "old\n").out, std::string(DOC) + "\n");
    // ... and what it replaced is a backup itself, under its own PIN.
    const std::vector<BackupEntry> three = list_backups(storage_dir() / "backups");
    // The two from before and the one that the successful restore took first; the refused restore
    // added none.
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].reason, BackupReason::BeforeRestore);
    EXPECT_EQ(read_backup(storage_dir() / "backups" / three[0].name).token, new_store);
    ASSERT_EQ(run({"restore", three[0].name}, "new\n").status, 0);
    EXPECT_EQ(run({"export"}, "new\n").out, "{\"notes\": []}\n");

    // Only names from the listing; a damaged file is listed as such.
    EXPECT_EQ(run({"restore", "../secure_notes.enc"}, "new\n").status, 2);
    EXPECT_EQ(run({"restore", (storage_dir() / "backups" / by_hand).string()}, "new\n").status, 2);
    EXPECT_EQ(run({"restore", "orvenda-backup-20200101T000000.000Z-daily.zip"}, "new\n").status, 1);
    write_file(storage_dir() / "backups" / "orvenda-backup-20200101T000000.000Z-daily.zip", "cut short");
    // The file's content is 9 bytes of plain text, hence the size of 9 B, and the time and reason
    // shown can come from its name alone. One damaged file does not make the listing fail.
    const CliRun with_damaged = run({"backups"});
    EXPECT_EQ(with_damaged.status, 0);
    EXPECT_NE(with_damaged.out.find("orvenda-backup-20200101T000000.000Z-daily.zip  2020-01-01 00:00:00 UTC  daily  9 B  damaged: "),
              std::string::npos) << with_damaged.out;
    EXPECT_EQ(run({"restore", "orvenda-backup-20200101T000000.000Z-daily.zip"}, "new\n").status, 1);
}

TEST_F(Cli, RestoreRefusesWhileTheAppHoldsTheStorageFolder) {
    ASSERT_EQ(run({"import", doc_file(DOC)}, "1\n").status, 0);
    ASSERT_EQ(run({"backup"}, "1\n").status, 0);
    const std::string name = list_backups(storage_dir() / "backups")[0].name;
    {
        // The inner block ends the lock's life, so the restore after it runs with the folder free.
        const StorageLock app(storage_dir());
        ASSERT_EQ(app.state(), StorageLock::State::Held);
        const CliRun refused = run({"restore", name}, "1\n");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "Orvenda (Кордиса) is running on this storage folder: close it first, or its "
                               "closing save would write over the restore\n");
        EXPECT_EQ(list_backups(storage_dir() / "backups").size(), 1u);  // not even the backup before it
        EXPECT_EQ(run({"backup"}, "1\n").status, 0);  // a backup only adds a file: it works beside the app
    }
    EXPECT_EQ(run({"restore", name}, "1\n").status, 0);
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    // At this point there is no store and the files named do not exist, either of which would give
    // status 1. Getting 2 shows that the arguments are judged before files are touched.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"frobnicate"}, {"export", "--bogus"}, {"export", "extra"}, {"import"},
        {"import", "a.json", "b.json"}, {"info", "--pretty"}, {"check", "x"},
        {"export", "--markdown"}, {"export", "--markdown", "--pretty", "a.zip"}, {"export", "--markdown", "a", "b"},
        {"backups", "--bogus"}, {"backups", "x"}, {"backup", "x"}, {"backup", "--check"}, {"restore"},
        {"restore", "a", "b"}, {"restore", "notes.zip"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "<none>" : args[0]);
        const CliRun result = run(args, "1\n");
        EXPECT_EQ(result.status, 2);
        EXPECT_NE(result.err.find("Try 'orvenda-cli --help'."), std::string::npos);
    }
    // No PIN at all on standard input is a usage error too.
    ASSERT_EQ(run({"import", doc_file(DOC)}, "1\n").status, 0);
    // The import above makes sure that a store exists, so the missing PIN is the cause of this
    // status.
    EXPECT_EQ(run({"check"}, "").status, 2);
}

TEST_F(Cli, HelpDocumentsEveryCommand) {
    const CliRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"info", "export [--pretty]", "export --markdown FILE.zip", "import [--replace] FILE", "check", "backups [--check]", "backup", "restore NAME", "standard input",
                             "read as UTF-8", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST(PinLine, IsTheFirstLineWithItsEndingStripped) {
    // The optional tells a blank first line, which is a PIN without characters, from input that
    // ends before any line.
    const struct {
        std::string input;
        std::optional<std::string> pin;
    } cases[] = {
        {"1234\n", "1234"}, {"1234\r\n", "1234"}, {"1234", "1234"}, {"\n", ""},
        {"пин код\nsecond line\n", "пин код"}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        EXPECT_EQ(read_pin_line(in), c.pin) << c.input;
    }
}

#ifndef _WIN32
// The real executable, with the PIN piped to its standard input (on Windows:
// tests/windows/cli_under_wine_test.py).
TEST_F(Cli, ExecutableReadsThePinFromStandardInput) {
    const fs::path doc = doc_file(DOC);
    // Returns the exit status with the combined output. The redirection at the end applies to the
    // last command of a pipeline, the tool itself, so its error text is captured too.
    auto shell = [&](const std::string& command) {
        std::string output;
        FILE* pipe = popen(("HOME='" + home_.string() + "' " + command + " 2>&1").c_str(), "r");
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        // The output is read to its end first; closing earlier could stop the tool while it still
        // writes. A pipeline's status is that of its last command, and pclose returns it in wait
        // format, hence WEXITSTATUS.
        const int status = pclose(pipe);
        return std::make_pair(WEXITSTATUS(status), output);
    };
    const std::string cli = ORVENDA_CLI;
    EXPECT_EQ(shell("printf 's3cret\\n' | " + cli + " import " + doc.string()).first, 0);
    // As both outputs are merged, this equality also shows that a successful export prints nothing
    // to standard error.
    EXPECT_EQ(shell("printf 's3cret\\n' | " + cli + " export"), std::make_pair(0, std::string(DOC) + "\n"));
    EXPECT_EQ(shell("printf 'nope\\n' | " + cli + " export"),
              std::make_pair(1, std::string("Invalid PIN or corrupted data\n")));
    EXPECT_EQ(shell(cli + " bogus < /dev/null").first, 2);
}
#endif
