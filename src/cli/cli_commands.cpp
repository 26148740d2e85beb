/*
 * Runs one command on the sealed notes store and turns its outcome into an exit status. run_cli
 * answers help and catches exceptions, dispatch checks the options and the operand count and picks
 * a handler, and a handler asks for the PIN through a callback only when it needs one. Handlers
 * signal failure by throwing, never by a printed message alone. The two commands that replace the
 * store share one order: take the storage lock, prove the new content usable, back up the present
 * store, then write. The commands that only read take no lock here.
 */
#include "cli_commands.hpp"

#include "atomic_file.hpp"
#include "backups.hpp"
#include "codec.hpp"
#include "document.hpp"
#include "note_files.hpp"
#include "security.hpp"
#include "secret.hpp"
#include "errors.hpp"
#include "log.hpp"
#include "storage.hpp"
#include "storage_lock.hpp"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace orvenda {
namespace {

// A raw string, so backslashes and quotes in the examples print as typed. Nothing ties it to the
// code: a command or option changed in dispatch must be changed here by hand too.
constexpr const char* USAGE = R"(Usage: orvenda-cli COMMAND [OPTIONS]

The command-line companion of Orvenda: back up and script your sealed notes.
It works on the same store as the app, in the same storage folder.

Commands:
  info                  Show the storage folder, its files and their sizes, and
                        whether a PIN was chosen. Needs no PIN.
  export [--pretty]     Write the notes document as JSON to standard output
                        (--pretty: indented by two blanks).
  export --markdown FILE.zip
                        Write every note outside Trash as a Markdown file,
                        named after its title, into the zip archive FILE.zip
                        (owner-only, replaced whole): the same archive the
                        app's "All notes as Markdown" writes.
  import [--replace] FILE
                        Seal the JSON object in FILE as the notes store, as the
                        app's save does, under the PIN given. Refuses when a store
                        exists, unless --replace is given, and refuses a FILE that
                        is not a JSON object, and refuses while the app is
                        running on the same folder. A refusal changes nothing.
  check                 Open the store and say whether it opens.
  backups [--check]     List the backups in the storage folder's backups/
                        folder, newest first: name, time (UTC), reason, size,
                        and damaged files as such. Needs no PIN; with --check,
                        says whether each opens with the PIN given (exit
                        status 1 when any does not).
  backup                Take a backup of the store now, checked under the PIN
                        given as it is written (and into the second folder
                        chosen in the app's Settings, when there is one).
  restore NAME          Put the backup NAME (as listed by backups) back as the
                        store, after taking a backup of the store as it is now.
                        The PIN given must open NAME; afterwards the store opens
                        with it. Refuses while the app is running on the same
                        folder.
  --help                Show this help.

The PIN is never an argument. It is the first line of standard input (line
ending stripped; an empty line is the empty PIN, which the app uses while no
PIN is chosen). On a terminal it is typed at a prompt without echo. A PIN
piped or redirected in is read as UTF-8 (a leading byte order mark is
skipped); other text is refused. In PowerShell, set
$OutputEncoding = [Text.UTF8Encoding]::new() before piping a non-ASCII PIN.

Exit status: 0 on success; 1 when the store can't be opened or written, with
the reason on standard error (such as "Invalid PIN or corrupted data" or
"Missing security metadata"); 2 on a usage error.

Examples:
  orvenda-cli info
  printf '%s\n' "$PIN" | orvenda-cli export --pretty > notes-backup.json
  printf '%s\n' "$PIN" | orvenda-cli export --markdown notes.zip
  printf '%s\n' "$PIN" | orvenda-cli import --replace notes-backup.json
  printf '%s\n' "$PIN" | orvenda-cli backups --check
  printf '%s\n' "$OLD_PIN" | orvenda-cli restore orvenda-backup-20261216T064512.345Z-daily.zip

import --replace and restore take a backup of the store first (reason
before-import, before-restore) and refuse when it can't be taken.
)";

// A type of its own lets run_cli tell a wrongly given command (EXIT_USAGE) from a failed one
// (EXIT_STORE_ERROR). It derives from std::exception, so its handler has to stand before the
// general one.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The detour through char8_t makes the path constructor read the bytes as UTF-8; from plain char,
// Windows would read them in its narrow code page.
std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// No line at all and an empty line differ: the first is a usage error, the second goes on as the
// empty PIN.
std::string require_pin(const PinReader& read_pin) {
    std::optional<std::string> pin = read_pin();
    if (!pin) throw UsageError("expected the PIN as the first line of standard input");
    return std::move(*pin);
}

// Export and check only read: they create, move and set aside nothing, so
// they work beside the running app and never get in the way of its saves.
Document open_store(const PinReader& read_pin) {
    const std::filesystem::path dir = get_storage_dir();
    // Tested before the PIN is asked for, so nobody types one for a folder without a store. Either
    // file is enough to go on: a pending store alone still counts as a store.
    if (!std::filesystem::exists(dir / STORE_FILE_NAME) && !std::filesystem::exists(dir / PENDING_STORE_FILE_NAME))
        throw Failure("no notes store in " + path_text(dir));
    const std::string pin = require_pin(read_pin);
    return open_encrypted_store(pin);
}

void describe_file(std::ostream& out, const std::filesystem::path& path) {
    std::error_code error;
    // The overload with an error code does not throw, so info still describes the second file when
    // the first is absent.
    const auto size = std::filesystem::file_size(path, error);
    out << path_text(path.filename()) << ": ";
    if (error) out << "missing\n";
    else out << size << " bytes\n";
}

int info(std::ostream& out) {
    const std::filesystem::path dir = get_storage_dir();
    out << "Storage folder: " << path_text(dir) << "\n";
    describe_file(out, dir / STORE_FILE_NAME);
    describe_file(out, dir / META_FILE_NAME);
    // has_pin is taken from the metadata and not from the sealed document, which is why this
    // command can do without a PIN.
    out << "has_pin: " << get_meta().has_pin << "\n";
    return EXIT_OK;
}

int export_notes(bool pretty, const PinReader& read_pin, std::ostream& out) {
    // The store is opened before the first byte is written, so a wrong PIN leaves the output empty
    // instead of cut short.
    const Document document = open_store(read_pin);
    if (pretty) out << pretty_document(document);
    else out << document.text;
    out << "\n";
    out.flush();
    // A full disk or a closed pipe may show only once the buffer is written out, hence the flush
    // first. Without this test a truncated export would end with status 0.
    if (!out) throw Failure("can't write to standard output");
    return EXIT_OK;
}

int export_markdown(const std::string& file, const PinReader& read_pin, std::ostream& out) {
    const Document document = open_store(read_pin);
    std::vector<ZipMember> files = markdown_files(document);
    std::string zip = make_zip(files);
    // The archive now holds its own copy of the notes, so the separate texts are wiped. Only the
    // bytes go: the vector keeps its members, and files.size() below still gives the count.
    for (ZipMember& member : files) wipe(member.bytes);
    write_file_atomically(std::filesystem::u8path(file), zip);
    wipe(zip);
    out << "Exported " << files.size() << " notes as Markdown into " << file << "\n";
    return EXIT_OK;
}

std::string read_whole_file(const std::string& name) {
    // Binary mode keeps the bytes as they are on disk, with no line ending conversion on Windows.
    std::ifstream file(std::filesystem::u8path(name), std::ios::binary);
    if (!file) throw Failure("can't open " + name);
    std::ostringstream text;
    text << file.rdbuf();
    // An empty file is not an error here: inserting nothing sets the fail bit of text, not the bad
    // bit of file, so an empty string is returned and the caller's parser judges it.
    if (file.bad()) throw Failure("can't read " + name);
    return std::move(text).str();
}

// The store as it is, backed up before a step that replaces it: no key to
// check it under (the PIN given may be another), so it is checked as the
// store's own bytes read back. Failing that, the step does not happen.
void back_up_before(BackupReason reason, std::ostream& out) {
    const std::filesystem::path dir = get_storage_dir();
    // Without its metadata (the salt) no PIN opens a store: nothing to keep.
    if (!std::filesystem::exists(dir / STORE_FILE_NAME) || !std::filesystem::exists(dir / META_FILE_NAME)) return;
    // Whatever is thrown in this block, even while the second folder is looked up, leaves as a
    // Failure. The callers write only after this function returns, so they never reach their
    // write.
    try {
        const std::optional<std::filesystem::path> second = read_second_folder(dir);
        const TakenBackup taken = take_backup(dir, reason, nullptr, clock_now_ms(), second ? &*second : nullptr);
        out << "Backed up the store first as " << taken.entry.name << "\n";
        // Trouble with the second folder is reported and no more: the copy in the storage folder
        // is enough for the step to go on.
        if (taken.second_error) out << "The second folder did not get it: " << *taken.second_error << "\n";
    } catch (const std::exception& e) {
        throw Failure(std::string("can't back up the store first, so nothing was changed: ") + e.what());
    }
}

void refuse_while_app_runs(const StorageLock& lock, const char* what) {
    // Only this state stops the command; with any other it goes on. The caller must keep the lock
    // object alive until its write is done, since the test says nothing about later moments.
    if (lock.state() == StorageLock::State::HeldElsewhere)
        throw Failure(std::string("Orvenda (Кордиса) is running on this storage folder: close it first, or its "
                                  "closing save would write over the ") + what);
}

int import_notes(const std::string& file, bool replace, const PinReader& read_pin, std::ostream& out) {
    // Held until the import is written, so the app can't start in between.
    const StorageLock lock(storage_dir_path());
    refuse_while_app_runs(lock, "import");
    // Checked before FILE is read and before the PIN is asked for, so the refusal costs the user
    // nothing.
    if (storage_exists() && !replace)
        throw Failure("a notes store already exists in " + path_text(get_storage_dir()) +
                      "; give --replace to overwrite it");
    // Parsed in full before anything on disk is touched. Text that is valid JSON but not an
    // object, such as [1, 2], gets past the parser and is stopped by the next line.
    Document document = parse_document(read_whole_file(file));
    if (!document.is_object) throw ValueError(file + " does not hold a JSON object");
    const std::string pin = require_pin(read_pin);
    // Placed after every refusal, so a rejected import leaves no needless backup behind, and
    // before the write, so the old store is kept first. The old store is not opened here, so the
    // PIN given need not be the one it was sealed with.
    back_up_before(BackupReason::BeforeImport, out);
    write_encrypted_store(pin, document);
    out << "Imported " << document.notes_count << " notes into " << path_text(get_storage_file()) << "\n";
    return EXIT_OK;
}

int check(const PinReader& read_pin, std::ostream& out) {
    // Opening is the whole test: a failure leaves as an exception, so reaching the next line means
    // the store opened.
    const Document document = open_store(read_pin);
    out << "The store opens: " << document.notes_count << " notes.\n";
    return EXIT_OK;
}

// The unit changes at ten of the next one, not at one, so KB and MB figures have at least two
// digits: 10,239 bytes prints as 10239 B and 10,240 as 10 KB. Division drops the remainder, so
// 20,000 bytes prints as 19 KB.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t KB = 1024;
    if (bytes < 10 * KB) return std::to_string(bytes) + " B";
    if (bytes < 10 * KB * KB) return std::to_string(bytes / KB) + " KB";
    return std::to_string(bytes / (KB * KB)) + " MB";
}

// Whether the backup opens with the PIN: its token's HMAC under the key from
// the PIN and the backup's own salt. Keys are derived once per salt.
struct KeysBySalt {
    // Set it before the first call of opens and leave it alone afterwards: the cached keys come
    // from it, but the map is keyed by salt only and would go on handing out keys of the former
    // PIN.
    std::string pin;
    std::map<std::string, StoreKey> keys;
    bool opens(const BackupContents& contents) {
        const std::optional<std::string> salt = backup_salt(contents);
        // Without a salt no key can be derived, so the backup counts as not opening, and no
        // exception is thrown.
        if (!salt) return false;
        auto found = keys.find(*salt);
        // Derivation is the slow step, so ten backups that share a salt cost one derivation and
        // nine lookups.
        if (found == keys.end()) found = keys.emplace(*salt, StoreKey{*salt, derive_key_material(pin, *salt)}).first;
        return backup_opens_with(contents, found->second);
    }
};

int list_backups_command(bool check_them, const PinReader& read_pin, std::ostream& out) {
    const std::filesystem::path folder = backups_folder(get_storage_dir());
    const std::vector<BackupEntry> entries = list_backups(folder);
    KeysBySalt keys;
    // The PIN is asked for once, before the first row is printed, and not at all for a plain
    // listing.
    if (check_them) keys.pin = require_pin(read_pin);
    bool all_open = true;
    std::uint64_t total = 0;
    for (const BackupEntry& entry : entries) {
        // Damaged files count towards the total as well, since they take up room in the folder
        // too.
        total += entry.size;
        out << entry.name << "  ";
        // The reason is dereferenced on the strength of the time alone, so an entry with a time
        // must have a reason too. An entry without a time shows just its name and size.
        if (entry.time_ms) out << format_backup_time(entry.time_ms) << "  " << backup_reason_name(*entry.reason) << "  ";
        out << size_text(entry.size);
        if (entry.damaged) {
            all_open = false;
            out << "  damaged: " << entry.problem << "\n";
            // A file already known to be damaged is not read again, even with --check.
            continue;
        }
        if (check_them) {
            std::string verdict;
            // The try block covers one entry, so a backup that can't be read becomes a verdict in
            // its row and the rows after it are still checked.
            try {
                verdict = keys.opens(read_backup(folder / path_from_utf8(entry.name))) ? "opens" : "does not open with this PIN";
            } catch (const std::exception& e) {
                verdict = std::string("damaged: ") + e.what();
            }
            // The text doubles as the result: "opens" must match the word chosen above letter for
            // letter, or good backups would count as failed.
            all_open &= verdict == "opens";
            out << "  " << verdict;
        }
        out << "\n";
    }
    out << entries.size() << " backups, " << size_text(total) << " in " << path_text(folder) << "\n";
    // Damage found in a plain listing is shown but leaves the status at 0. With --check, one
    // damaged or unopened backup is enough for EXIT_STORE_ERROR, while an empty folder gives 0
    // because nothing has cleared all_open.
    return check_them && !all_open ? EXIT_STORE_ERROR : EXIT_OK;
}

int take_backup_command(const PinReader& read_pin, std::ostream& out) {
    const std::filesystem::path dir = get_storage_dir();
    // Comes before the PIN prompt, as in open_store.
    if (!std::filesystem::exists(dir / STORE_FILE_NAME)) throw Failure("no notes store in " + path_text(dir));
    const std::string pin = require_pin(read_pin);
    const StoreKey key = derive_store_key(dir, pin);
    const std::optional<std::filesystem::path> second = read_second_folder(dir);
    // Unlike back_up_before, this passes a key, since here the PIN is meant to be that of the
    // present store.
    const TakenBackup taken = take_backup(dir, BackupReason::ByHand, &key, clock_now_ms(), second ? &*second : nullptr);
    out << "Backed up the store as " << taken.entry.name << " (" << size_text(taken.entry.size) << ")\n";
    if (second) {
        // A missing second copy is told to the user but does not change the exit status.
        if (taken.second_error) out << "The second folder " << path_text(*second) << " did not get it: " << *taken.second_error << "\n";
        else out << "And into the second folder " << path_text(*second) << "\n";
    }
    // Taking a backup may remove older ones, so each name is printed and none goes unnoticed.
    for (const std::string& name : taken.thinned) out << "Removed the old backup " << name << "\n";
    return EXIT_OK;
}

int restore_command(const std::string& name, const PinReader& read_pin, std::ostream& out) {
    // A name from the listing, never a path: only backups/ is read.
    if (name.find_first_of("/\\") != std::string::npos || name == "." || name == ".." || !parse_backup_name(name))
        throw UsageError("restore takes the name of a backup, as orvenda-cli backups lists it");
    // Held until the function returns, so it covers the backup and the install as well as the
    // checks.
    const StorageLock lock(storage_dir_path());
    refuse_while_app_runs(lock, "restore");
    const std::filesystem::path dir = get_storage_dir();
    const std::filesystem::path file = backups_folder(dir) / path_from_utf8(name);
    if (!std::filesystem::exists(file)) throw Failure("no backup named " + name + " in " + path_text(backups_folder(dir)));
    // Read once into memory: the bytes tested with the PIN below are the very ones installed
    // later, whatever happens to the file in between.
    BackupContents contents = read_backup(file);
    const std::string pin = require_pin(read_pin);
    // It must open whole with the PIN given, or it would put back a store nobody can open.
    const MetaRecord meta = parse_meta(contents.meta_text);
    // The salt is half of what the key is made from, so without it there is no use in trying the
    // PIN.
    if (!meta.salt) throw ValueError(MISSING_SECURITY_METADATA);
    // Two tests in one: decryption fails on a wrong PIN or an altered token, parsing on text that
    // is not a notes document. The salt is the backup's own, so the PIN needed is the one that
    // backup was sealed with, which may differ from today's.
    const Document document = parse_document(decrypt_data(contents.token, pin, hex_decode(*meta.salt)));
    // Only after the backup has proved usable, so a wrong PIN or a damaged file neither changes
    // the store nor adds a backup.
    back_up_before(BackupReason::BeforeRestore, out);
    // Token and metadata go in as a pair. The token opens only with the salt in its own metadata,
    // so putting back one without the other would leave a store that no PIN opens.
    install_store_files(dir, contents.token, contents.meta_text);
    out << "Restored " << name << ": " << document.notes_count << " notes, which open with the PIN given.\n";
    return EXIT_OK;
}

int dispatch(const std::vector<std::string>& args, const PinReader& read_pin, std::ostream& out) {
    if (args.empty()) throw UsageError("no command given");
    const std::string& command = args[0];
    std::vector<std::string> options;
    std::vector<std::string> operands;
    // Options and operands may be mixed after the command: "import --replace a.json" and "import
    // a.json --replace" give the same two lists. Only a leading double dash makes an option; "-x"
    // is an operand.
    for (std::size_t i = 1; i < args.size(); ++i)
        (args[i].rfind("--", 0) == 0 ? options : operands).push_back(args[i]);

    // Each branch calls this before its handler, and the exact operand count is what makes
    // operands[0] valid there. It throws on the first unknown option, before any PIN is read or
    // file touched.
    auto allow = [&](std::initializer_list<const char*> allowed, std::size_t operand_count) {
        for (const std::string& option : options) {
            bool known = false;
            for (const char* name : allowed) known |= option == name;
            if (!known) throw UsageError(std::string("unknown option for ").append(command).append(": ").append(option));
        }
        if (operands.size() != operand_count)
            throw UsageError(command + " takes " + std::to_string(operand_count) + " argument(s)");
    };
    // Presence is all that counts, so an option given twice acts as if given once.
    auto has = [&](const char* option) {
        for (const std::string& given : options)
            if (given == option) return true;
        return false;
    };

    if (command == "info") {
        allow({}, 0);
        return info(out);
    }
    // Has to stand before the plain export branch, whose list lacks --markdown and would refuse
    // it. In turn --pretty is missing from this list, so the two can't be combined. The archive
    // name is an ordinary operand, not a value tied to the option.
    if (command == "export" && has("--markdown")) {
        allow({"--markdown"}, 1);
        return export_markdown(operands[0], read_pin, out);
    }
    if (command == "export") {
        allow({"--pretty"}, 0);
        return export_notes(has("--pretty"), read_pin, out);
    }
    if (command == "import") {
        allow({"--replace"}, 1);
        return import_notes(operands[0], has("--replace"), read_pin, out);
    }
    if (command == "check") {
        allow({}, 0);
        return check(read_pin, out);
    }
    if (command == "backups") {
        allow({"--check"}, 0);
        return list_backups_command(has("--check"), read_pin, out);
    }
    if (command == "backup") {
        allow({}, 0);
        return take_backup_command(read_pin, out);
    }
    if (command == "restore") {
        allow({}, 1);
        return restore_command(operands[0], read_pin, out);
    }
    // Reached with the options still unchecked, so a mistyped command is reported as such even
    // when its options are wrong too.
    throw UsageError("unknown command: " + command);
}

}  // namespace

std::optional<std::string> read_pin_line(std::istream& in) {
    std::string line;
    // getline fails only when it can extract nothing, so a last line without a line break still
    // counts: "1234" at the end of input gives "1234", and only exhausted input gives nullopt.
    if (!std::getline(in, line)) return std::nullopt;
    // getline has removed the line feed; this takes the carriage return of a Windows line ending.
    // Just one is dropped and blanks stay, since they may belong to the PIN.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

int run_cli(const std::vector<std::string>& args, const PinReader& read_pin, std::ostream& out, std::ostream& err) {
    // Looked for in every position before dispatch, so "import --replace notes.json --help" prints
    // the help, asks for no PIN and changes nothing.
    for (const std::string& arg : args)
        if (arg == "--help" || arg == "-h") {
            out << USAGE;
            return EXIT_OK;
        }
    try {
        return dispatch(args, read_pin, out);
    } catch (const UsageError& e) {
        // Messages go to err, so a redirected export never has an error text mixed into its JSON.
        err << "orvenda-cli: " << e.what() << "\nTry 'orvenda-cli --help'.\n";
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        // Catches what the handlers throw on purpose as well as library exceptions such as
        // filesystem errors, so these too end in a message and a status.
        err << e.what() << "\n";
        return EXIT_STORE_ERROR;
    }
}

}  // namespace orvenda
