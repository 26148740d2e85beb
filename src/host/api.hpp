// class Api: the host API that the page calls, and the session it holds (the
// PIN and notes document of the last successful unlock or save).
#pragma once

#include "backups.hpp"
#include "document.hpp"
#include "file_exchange.hpp"
#include "secret.hpp"
#include "storage.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

// save_changes' answer to changes made to a version the host does not hold.
inline constexpr const char* OUT_OF_STEP_ERROR = "the changes were made to another version of the notes";
// import_next's answer to an id that names no import under way.
inline constexpr const char* NO_IMPORT_ERROR = "no import is under way";

// The system the program runs on, as check_meta tells the page: what it can
// offer there (desktop shortcuts only on Windows).
#ifdef _WIN32
inline constexpr const char* HOST_PLATFORM = "windows";
#else
inline constexpr const char* HOST_PLATFORM = "linux";
#endif

// What a host API method returns to the page. Absent members are not written.
// `more` may carry note text (the files of an import): wiped when let go.
struct ResultRecord {
    ResultRecord() = default;
    ResultRecord(const ResultRecord&) = default;
    ResultRecord(ResultRecord&&) noexcept = default;
    ResultRecord& operator=(const ResultRecord&) = default;
    ResultRecord& operator=(ResultRecord&&) noexcept = default;
    ~ResultRecord();

    std::optional<bool> success;
    std::optional<std::string> error;
    std::shared_ptr<const Document> data;  // the notes document of a successful unlock
    std::optional<std::string> has_pin;    // JSON value, only from check_meta
    std::string more;                      // further members as JSON text ("key": value, ...)

    [[nodiscard]] std::string to_json() const;
    // Appends the record to `out`, which it first makes room in, so that no
    // copy of the document is left behind in a freed buffer.
    void append_json(std::string& out) const;

    // {success: false, error}, and {success}.
    [[nodiscard]] static ResultRecord failure(std::string error);
    [[nodiscard]] static ResultRecord outcome(bool success);
};

// An export made and waiting for the user to choose where it goes. Its bytes
// are note text: wiped when let go.
struct PreparedExport {
    PreparedExport() = default;
    PreparedExport(PreparedExport&&) noexcept = default;
    PreparedExport& operator=(PreparedExport&&) noexcept = default;
    PreparedExport(const PreparedExport&) = delete;
    PreparedExport& operator=(const PreparedExport&) = delete;
    ~PreparedExport();

    ExportKind kind = ExportKind::Text;
    std::string file_name;  // offered in the Save dialog
    std::string bytes;
};

// Arguments arrive as the JSON texts the page sent, so that a value of the
// wrong type gets a result record rather than a crash. Methods never throw, and
// run one at a time: each finishes, file writes included, before the next.
// The PIN and the document it holds are wiped whenever they are let go.
class Api {
public:
    ResultRecord check_meta();
    ResultRecord checkMeta() { return check_meta(); }

    ResultRecord unlock(std::string_view pin_json);

    ResultRecord save_store(std::string_view pin_json, std::string_view payload_json);
    ResultRecord saveStore(std::string_view pin_json, std::string_view payload_json) {
        return save_store(pin_json, payload_json);
    }

    // Saves the held document with `changes` applied (see document_changes.hpp),
    // as save_store saves a whole one. `changes` also names the version they
    // were made to ("base") and the one they make ("label"): the held document
    // after an unlock or a whole save is version "". Changes to another version
    // than the one held are refused, and the page then sends the whole document.
    ResultRecord save_changes(std::string_view pin_json, std::string_view changes_json);
    ResultRecord saveChanges(std::string_view pin_json, std::string_view changes_json) {
        return save_changes(pin_json, changes_json);
    }

    ResultRecord reset_data();
    ResultRecord resetData() { return reset_data(); }

    // Forgets the session (after the page has saved): a locked app holds no
    // PIN and no note text. Always succeeds; the next unlock works as before.
    ResultRecord lock();
    ResultRecord lockSession() { return lock(); }

    // Desktop and Start Menu shortcuts to this program (Windows only).
    ResultRecord create_shortcuts();
    ResultRecord createShortcuts() { return create_shortcuts(); }

    // Files in and out, through the system's file dialogs, which the window
    // shows between the two halves of an export. export_file(kind,
    // suggested_name, content) first checks its arguments and makes the
    // file's bytes (see export_bytes): `prepared` is set, or the record says
    // why not. write_export then writes them where the user chose, through a
    // temporary file and a rename, owner-only on Linux, and answers {success,
    // name} with the file's name (not its folder).
    ResultRecord prepare_export(std::string_view kind_json, std::string_view name_json, std::string_view content_json,
                                std::optional<PreparedExport>& prepared);
    ResultRecord write_export(const PreparedExport& prepared, const std::filesystem::path& target);

    // Imports, read in steps (import_reader.hpp). import_files: the files or
    // the folder the user chose in the Open or folder dialog, checked whole
    // before anything is read: {success, import, bytes} with the import's
    // id and the bytes there are to read, or why it is refused. One import
    // at a time: a new one ends the last.
    ResultRecord import_files(const std::vector<std::filesystem::path>& paths);

    // The same for files dropped on the window, which the page holds:
    // `files_json` is [{name, data}] with the bytes as URL-safe base64.
    ResultRecord read_dropped_files(std::string_view files_json);
    ResultRecord readDroppedFiles(std::string_view files_json) { return read_dropped_files(files_json); }

    // The import's next part: {success, files, skipped, ended, read, bytes,
    // done} (see ImportedFiles), read for at most a step's time and size, so
    // that the page's saves queued behind it never wait long; done: the last
    // part, and the import is over. A failure (a member damaged inside, a
    // file gone) ends it too. An id that names no import under way (ended,
    // cancelled, or replaced by a newer one) is refused.
    ResultRecord import_next(std::string_view id_json);
    ResultRecord importNext(std::string_view id_json) { return import_next(id_json); }
    // Ends the import under way, if it is the one named; always succeeds.
    ResultRecord cancel_import(std::string_view id_json);
    ResultRecord cancelImport(std::string_view id_json) { return cancel_import(id_json); }
    // How much one step reads (tests and benchmarks; the default otherwise).
    void set_import_step(const ImportStep& step);

    // Files dragged onto the window from another program, which WebKitGTK
    // hands the page as URIs it may not even read. The window tells of each
    // drag that passes over the view, with its local files (drag_passed), and
    // of the drop that ends one (drag_dropped), a drag being known by a number
    // of the window's; neither is a method of the page's. import_dropped,
    // which the page calls on the drop, reads the files of the last drop as
    // import_files does, once. A drag that passed and was not dropped gives
    // nothing, nor does a drop whose drag carried no local files: the page
    // never names a path.
    void drag_passed(std::uint64_t drag, std::vector<std::filesystem::path> files);
    void drag_dropped(std::uint64_t drag);
    ResultRecord import_dropped();
    ResultRecord importDropped() { return import_dropped(); }

    // Backups (backups.hpp). A save that is the first of its day (local
    // time; a day with no daily backup yet) leaves a daily backup due, taken
    // once it is answered (take_deferred_backup) and checked under the key
    // that save derived; it never fails or delays the save, and a failure is
    // logged and kept for list_backups to show.
    //
    // backup_now(reason): a backup before a risky step, asked for by the
    // page ("before-restore", "before-pin-change", "before-empty-trash",
    // "before-purge", "before-import", "before-upgrade") or by hand ("by-hand"), checked under a
    // key derived from the session's PIN: {success, name, time} or {success:
    // false, error}. Needs an unlocked session.
    ResultRecord backup_now(std::string_view reason_json);

    // The daily backup a save left due, taken with that save's key; the
    // window calls it on the call queue once the save is answered, so that
    // the page never waits for it. Does nothing when none is due.
    void take_deferred_backup();
    ResultRecord backupNow(std::string_view reason_json) { return backup_now(reason_json); }
    // {success, backups: [{name, time, reason, size, damaged}], count, bytes,
    // last: {time, reason} or null, failure: {time, error} or null}: the
    // backups folder newest first, what the Settings show. No PIN needed.
    ResultRecord list_backups();
    ResultRecord listBackups() { return list_backups(); }
    // The notes document of the backup `name` (as listed), opened with `pin`:
    // {success, data}, or "Invalid PIN or corrupted data" when that PIN does
    // not open it. The session is left as it is.
    ResultRecord open_backup(std::string_view name_json, std::string_view pin_json);
    ResultRecord openBackup(std::string_view name_json, std::string_view pin_json) {
        return open_backup(name_json, pin_json);
    }

    // The optional second folder that gets the same backups, chosen in the
    // system's folder dialog (set_second_folder: not a method of the page's,
    // whose choose_backup_folder shows the dialog): {success, name} with the
    // folder's name, not its path. forget_backup_folder stops using it.
    ResultRecord set_second_folder(const std::filesystem::path& folder);
    ResultRecord forget_backup_folder();
    ResultRecord forgetBackupFolder() { return forget_backup_folder(); }

    // The language of the page, as the held document's settings say: "en" or
    // "ru" (also when there is no document). Not a method of the page's.
    [[nodiscard]] std::string page_language();

    // Opening ahead (none of these is a method of the page's). With no PIN
    // chosen, the page's first call will be an unlock with the empty PIN,
    // which is no secret: open_ahead, run on the call queue before the page
    // has loaded, opens the store under it, so that this unlock needs no key
    // derivation and no decrypting. The unlock takes it over only while the
    // store's files are still, byte for byte, those it came from
    // (store_stamp), and drops it in any case. It is not the session: nothing
    // is saved from it, and a close or a lost page before the unlock writes
    // nothing. Nothing is opened ahead when a PIN is chosen, or when the
    // unlock would write or move a file (a first run, a pending store): that
    // unlock does it as ever. forget_opened_ahead drops what no unlock took;
    // a lock, a wipe and any save drop it too.
    void open_ahead();
    void forget_opened_ahead();
    [[nodiscard]] bool holds_opened_ahead();  // for tests

    // The session, for the closing flush and for tests.
    struct Session {
        SecretText current_pin;
        std::shared_ptr<const Document> current_payload;  // null: no document
        std::string version;                              // of current_payload, as the page names it
        VerifierMemo verifier;                            // for current_pin
        bool kept_from_lost_page = false;                 // see keep_from_lost_page
    };
    [[nodiscard]] Session session();

    // After the page's process was lost and the held document could not be
    // written (not a method of the page's): it is the only copy of the lost
    // page's last edits, so it is kept until it is written. Meanwhile
    // check_meta answers for it, and unlock hands it to the page that brings
    // its PIN (refusing any other PIN): {success, data, unsaved: true} when
    // the write tried then fails again, so that the page saves it itself.
    // An import under way ends: the page that read it is gone.
    void keep_from_lost_page();
    // Forgets the session if it still is the one kept from a lost page: it
    // has been written now.
    void forget_kept();

private:
    ResultRecord start_import(const std::function<std::unique_ptr<ImportReader>()>& open);
    ResultRecord unlock_kept(const SecretText& pin);
    ResultRecord save_held();
    void hold_pin(SecretText pin);
    void daily_backup_if_due(StoreKey key);
    std::optional<std::string> take_backup_now(BackupReason reason, const StoreKey& key);

    // What the Settings show of the backups, and when the last was taken.
    struct BackupStatus {
        bool scanned = false;              // newest_daily_ms read from the folder once
        std::int64_t newest_daily_ms = -1; // the newest daily backup at or before the clock
        std::int64_t last_taken_ms = 0;    // the time of the last backup taken here
        std::int64_t failed_ms = 0;    // the last failure, if after the last success
        std::string failure;
        std::string second_failure;    // the second folder's, when the main backup went through
    };
    BackupStatus backup_status_;
    std::optional<StoreKey> daily_key_;  // a due daily backup's key, until take_deferred_backup

    std::mutex mutex_;
    Session session_;
    struct OpenedAhead {
        std::shared_ptr<const Document> document;  // opened under the empty PIN
        StoreStamp stamp;
    };
    std::optional<OpenedAhead> ahead_;
    std::mutex import_mutex_;
    std::unique_ptr<ImportReader> import_;  // the import under way
    std::uint64_t import_id_ = 0;
    ImportStep import_step_;
    std::size_t import_files_ = 0;    // read so far, for the log
    std::size_t import_skipped_ = 0;
    std::string import_last_enex_;

    std::mutex dropped_mutex_;  // its own: the window's thread never waits for a save
    std::uint64_t passing_drag_ = 0;               // the last drag seen passing, not (yet) dropped
    std::vector<std::filesystem::path> passing_;   // and its files
    std::uint64_t dropped_drag_ = 0;               // the last drag dropped
    std::vector<std::filesystem::path> dropped_;   // and its files, until read
};

}  // namespace orvenda
