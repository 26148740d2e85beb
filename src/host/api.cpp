/*
 * Answers the page's calls: JSON arguments come in, the work is done under a lock where state is
 * shared, and a ResultRecord goes back, most failures being caught and turned into its error text.
 * The session holds the PIN, the document and its version; unlocking and saving set it, and
 * save_changes and backup_now build on it. mutex_ guards the session, the document opened ahead
 * and the backup state, import_mutex_ the import under way, dropped_mutex_ the dropped paths; a
 * call that needs both of the first two lets go of the import's before it takes mutex_. A save may
 * leave its key for take_deferred_backup, which has to be called afterwards. An import begins with
 * start_import and goes on through import_next, under the id the start gave out, until it is done.
 */
#include "api.hpp"

#include "atomic_file.hpp"
#include "backups.hpp"
#include "codec.hpp"
#include "document_changes.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "log.hpp"
#include "security.hpp"
#include "shortcuts.hpp"
#include "storage.hpp"
#include "unicode_text.hpp"
#include "utf8.hpp"

#include <algorithm>
#include <utility>

namespace orvenda {
namespace {

constexpr std::string_view TAG = "[Host API] ";

void log_api(const std::string& text) { log_line(std::string(TAG) + text); }

// The PIN argument: a JSON string. A malformed call is the caller's fault, not
// the user's data, so it is a plain failure.
SecretText pin_from_json(std::string_view pin_json) {
    try {
        JsonText pin = parse_json(std::string(pin_json));
        if (pin.kind == JsonKind::String) return SecretText(std::move(pin.string_value));
    } catch (const ValueError& e) {
        // unlock shows a ValueError's text bare and puts "Error: " before that of other
        // exceptions, so a bad argument must not leave here as a ValueError.
        throw Failure(e.what());
    }
    // Valid JSON of another kind ends here, such as 1234 without quotes, which is a number.
    throw Failure("the PIN must be a text");
}

// A text argument: a JSON string, or a plain failure naming what it is for.
std::string text_from_json(std::string_view json, const char* what) {
    // Unlike in pin_from_json, the parser's own ValueError passes through unchanged.
    JsonText value = parse_json(std::string(json));
    if (value.kind != JsonKind::String) throw Failure(std::string(what) + " must be a text");
    return std::move(value.string_value);
}

}  // namespace

// Runs for the local `made` in prepare_export too, once its content has gone to the caller.
PreparedExport::~PreparedExport() { wipe(bytes); }

// `more` carries what import_next read out of the user's files.
ResultRecord::~ResultRecord() { wipe(more); }

ResultRecord ResultRecord::failure(std::string error) {
    ResultRecord record;
    record.success = false;
    record.error = to_valid_utf8(std::move(error));  // it may quote a file name in any bytes
    return record;
}

ResultRecord ResultRecord::outcome(bool success) {
    ResultRecord record;
    record.success = success;
    return record;
}

std::string ResultRecord::to_json() const {
    std::string out;
    append_json(out);
    return out;
}

// Appends one object to whatever `out` holds already; `start` marks where this object begins. The
// document, has_pin and `more` go in as they stand and must be valid JSON pieces, while the keys
// and the error are quoted here.
void ResultRecord::append_json(std::string& out) const {
    out.reserve(out.size() + (data ? data->text.size() : 0) + (error ? 6 * error->size() : 0) +
                (has_pin ? has_pin->size() : 0) + more.size() + 64);
    const std::size_t start = out.size();
    out += "{";
    // A comma is due once anything follows the brace. With `out` empty at first, `start` is 0 and
    // the size after "{" is 1, so the first key gets none.
    auto member = [&out, start](std::string_view key) {
        if (out.size() > start + 1) out += ", ";
        append_json_string(out, key);
        out += ": ";
    };
    if (success) {
        member("success");
        out += *success ? "true" : "false";
    }
    if (error) {
        member("error");
        append_json_string(out, *error);
    }
    if (data) {
        member("data");
        // Quoting it would turn the document into a JSON string.
        out += data->text;
    }
    if (has_pin) {
        member("has_pin");
        out += *has_pin;
    }
    // Holds finished "key": value pairs, without braces or a leading comma.
    if (!more.empty()) {
        if (out.size() > start + 1) out += ", ";
        out += more;
    }
    out += "}";
}

ResultRecord Api::check_meta() {
    std::lock_guard lock(mutex_);
    ResultRecord record;
    // The kept notes are newer than the disk's, and so is their has_pin.
    if (session_.kept_from_lost_page) record.has_pin = session_.current_payload->has_pin;
    else record.has_pin = get_meta().has_pin;
    record.more = std::string("\"platform\": \"") + HOST_PLATFORM + "\"";
    return record;
}

// Looks in three places in turn: the notes kept from a lost page, the document opened ahead, the
// store on disk. The session changes once one of them has opened, so a wrong PIN leaves it as it
// was. The document opened ahead is spent by the attempt even if the PIN turns out wrong.
ResultRecord Api::unlock(std::string_view pin_json) {
    std::lock_guard lock(mutex_);
    std::optional<OpenedAhead> ahead = std::exchange(ahead_, std::nullopt);  // this unlock's, whatever it brings
    try {
        SecretText pin = pin_from_json(pin_json);
        if (session_.kept_from_lost_page) return unlock_kept(pin);
        std::shared_ptr<const Document> document;
        // open_ahead used an empty PIN, so its document answers to no other. The stamp must still
        // equal the one taken then; if the files have changed since, the store is loaded afresh.
        if (ahead && pin.str().empty() && store_stamp() == ahead->stamp) document = std::move(ahead->document);
        ahead.reset();  // not taken: its notes and files go before the load, not after its key derivation
        if (!document) document = std::make_shared<const Document>(load_encrypted_store(pin));
        hold_pin(std::move(pin));
        session_.current_payload = document;
        // Changes that name the label of a document held earlier no longer match, and save_changes
        // answers them as out of step.
        session_.version.clear();
        log_api("Unlocked storage successfully. Found " + std::to_string(document->notes_count) + " notes.");
        ResultRecord record = ResultRecord::outcome(true);
        // The answer and the session share one document; its text is not copied.
        record.data = std::move(document);
        return record;
    } catch (const ValueError& e) {
        return ResultRecord::failure(e.what());
    } catch (const std::exception& e) {
        return ResultRecord::failure(std::string("Error: ") + e.what());
    }
}

// Replaces the held document whole. The session takes the new one before it is written, so after a
// failed write the newer notes are still in memory, and the answer is a plain success of false.
ResultRecord Api::save_store(std::string_view pin_json, std::string_view payload_json) {
    std::lock_guard lock(mutex_);
    try {
        // Check both arguments before the session changes: a non-document held
        // here would be sealed over the user's notes by the closing flush.
        SecretText pin = pin_from_json(pin_json);
        auto document = std::make_shared<const Document>(parse_document(std::string(payload_json)));
        if (!document->is_object) throw ValueError("the notes document must be a JSON object");

        hold_pin(std::move(pin));
        session_.current_payload = document;
        session_.version.clear();
        session_.kept_from_lost_page = false;
        ahead_.reset();  // older than this document
        return save_held();
    } catch (const std::exception& e) {
        log_api(std::string("Save error: ") + e.what());
        return ResultRecord::failure(e.what());
    }
}

// Applies edits to the held document instead of taking a whole one. `base` must equal the
// session's version, and `label` becomes the version afterwards: with "a" held, changes from "a"
// to "b" make it "b", and the same call sent again no longer matches. As in save_store, the result
// is held even if the write then fails.
ResultRecord Api::save_changes(std::string_view pin_json, std::string_view changes_json) {
    std::lock_guard lock(mutex_);
    try {
        SecretText pin = pin_from_json(pin_json);
        const JsonText changes = parse_json(std::string(changes_json));
        const JsonChild* base = changes.member("base");
        const JsonChild* label = changes.member("label");
        if (!base || base->kind != JsonKind::String || !label || label->kind != JsonKind::String)
            throw ValueError("the changes must name the version they were made to and the one they make");
        // Nothing held, notes still waiting for their PIN, or another version: in each case the
        // edits have no document they fit, and the session stays untouched.
        if (!session_.current_payload || session_.kept_from_lost_page || session_.version != base->string_value)
            return ResultRecord::failure(OUT_OF_STEP_ERROR);
        // Makes a new document, since the held one is const and may be shared with an answer still
        // being sent. If the changes can't be applied, the exception leaves the old one in place.
        auto document = std::make_shared<const Document>(apply_changes(*session_.current_payload, changes));
        hold_pin(std::move(pin));
        session_.current_payload = document;
        session_.version = label->string_value;
        ahead_.reset();
        return save_held();
    } catch (const std::exception& e) {
        log_api(std::string("Save error: ") + e.what());
        return ResultRecord::failure(e.what());
    }
}

// Only the kept document's own PIN opens it; the store on disk is older, so
// no other PIN is tried there either until the kept notes are written.
ResultRecord Api::unlock_kept(const SecretText& pin) {
    // The comparison's time does not show how much of the PIN was right.
    if (!equal_in_constant_time(pin.str(), session_.current_pin.str())) return ResultRecord::failure(INVALID_PIN_OR_CORRUPTED);
    session_.kept_from_lost_page = false;
    session_.version.clear();
    const std::string count = std::to_string(session_.current_payload->notes_count);
    log_api("Unlocked the " + count + " notes kept since the page was lost.");
    // The unlock succeeds even when this write fails, because the notes are in memory; "unsaved"
    // in the answer tells the page to save them.
    const bool saved = save_encrypted_store(session_.current_pin, *session_.current_payload, &session_.verifier);
    log_api(saved ? "Saved " + count + " notes to disk successfully."
                  : "The " + count + " notes kept since the page was lost are not on disk yet: the page saves them.");
    ResultRecord record = ResultRecord::outcome(true);
    record.data = session_.current_payload;
    if (!saved) record.more = "\"unsaved\": true";
    return record;
}

// Opens a store that has no PIN before the unlock asks for it. The stamp is taken first and the
// document opened from that same stamp, so that unlock can tell by comparing stamps whether the
// files have changed in between.
void Api::open_ahead() {
    std::lock_guard lock(mutex_);
    ahead_.reset();
    if (session_.current_payload) return;  // kept from a lost page: the unlock gives those notes
    std::optional<StoreStamp> files = store_stamp();
    if (!files || parse_meta(files->meta_text).has_pin == "true") return;  // the page asks for the PIN first
    try {
        // The document is made before the stamp it is read from is moved away on the next line.
        auto document = std::make_shared<const Document>(open_stamped_store(*files, ""));
        ahead_ = OpenedAhead{std::move(document), std::move(*files)};
    } catch (const std::exception&) {
        // The unlock opens it as ever, and says why it can't.
    }
}

void Api::forget_opened_ahead() {
    std::lock_guard lock(mutex_);
    ahead_.reset();
}

bool Api::holds_opened_ahead() {
    std::lock_guard lock(mutex_);
    return ahead_.has_value();
}

void Api::keep_from_lost_page() {
    {
        // The lost page's import can't go on: its files and the text read ahead go.
        std::lock_guard lock(import_mutex_);
        import_.reset();
    }
    std::lock_guard lock(mutex_);
    // From here unlock goes to unlock_kept, and save_changes and backup_now refuse. The matching
    // PIN or a whole document through save_store ends that state.
    if (session_.current_payload) session_.kept_from_lost_page = true;
}

void Api::forget_kept() {
    std::lock_guard lock(mutex_);
    // A session that is open in the ordinary way is left alone. Assigning a fresh one drops the
    // PIN, the document, the version and the verifier together.
    if (session_.kept_from_lost_page) session_ = Session{};
}

// A verifier made for another PIN is no use.
void Api::hold_pin(SecretText pin) {
    // Has to come before the move below, while the old PIN is still there to compare with.
    if (!(session_.current_pin == pin.str())) session_.verifier = {};
    session_.current_pin = std::move(pin);
}

// As the session holds it: the store logs its own failure.
ResultRecord Api::save_held() {
    StoreKey key;  // this save's own: wiped when the call returns
    // The save hands out its key through the last argument, so that a daily backup needs no key
    // derivation of its own.
    const bool saved = save_encrypted_store(session_.current_pin, *session_.current_payload, &session_.verifier, &key);
    if (saved) {
        log_api("Saved " + std::to_string(session_.current_payload->notes_count) + " notes to disk successfully.");
        // Reached after a successful save only: a store that could not be written gives no reason
        // for a backup.
        daily_backup_if_due(std::move(key));
    }
    return ResultRecord::outcome(saved);
}

// The second half of the daily backup, for when the save has been answered; without a waiting key
// it does nothing. The key is taken out before the backup starts, so a failed one is not tried
// again here. The day stays without a backup, and the next save finds it due.
void Api::take_deferred_backup() {
    std::lock_guard lock(mutex_);
    if (!daily_key_) return;
    const StoreKey key = std::move(*daily_key_);
    daily_key_.reset();
    // Read before the work, so a backup that runs past midnight counts for the day it began on.
    const std::int64_t now = clock_now_ms();
    if (take_backup_now(BackupReason::Daily, key)) backup_status_.newest_daily_ms = now;
}

// Never throws: a backup that can't be taken is logged and shown in Settings.
std::optional<std::string> Api::take_backup_now(BackupReason reason, const StoreKey& key) {
    // One reading serves as the backup's own time and, if it fails, as the time shown for the
    // failure.
    const std::int64_t now = clock_now_ms();
    try {
        const std::filesystem::path dir = get_storage_dir();
        const std::optional<std::filesystem::path> second = read_second_folder(dir);
        const TakenBackup taken = take_backup(dir, reason, &key, now, second ? &*second : nullptr);
        log_api("Took a backup: " + taken.entry.name);
        // A copy that did not reach the second folder is noted apart, and the backup still counts
        // as taken. A success there empties the note.
        backup_status_.second_failure = taken.second_error.value_or("");
        for (const std::string& name : taken.thinned) log_api("Removed the old backup " + name);
        // Cleared on success, so that list_backups stops reporting an earlier failure.
        backup_status_.failure.clear();
        backup_status_.last_taken_ms = taken.entry.time_ms;
        return taken.entry.name;
    } catch (const std::exception& e) {
        log_api(std::string("Backup error: ") + e.what());
        backup_status_.failed_ms = now;
        backup_status_.failure = e.what();
        return std::nullopt;
    }
}

// Decides after a save whether today still lacks a daily backup and, if so, puts the key aside.
// The backups folder is read on the first call; after that the newest time is kept in memory.
void Api::daily_backup_if_due(StoreKey key) {
    const std::int64_t now = clock_now_ms();
    if (!backup_status_.scanned) {
        try {
            // A damaged backup does not count as the day's. Neither does one dated after now, as a
            // clock that was set back leaves behind: it would hold off new ones until its date
            // came round.
            for (const BackupEntry& entry : orvenda::list_backups(backups_folder(get_storage_dir())))
                if (!entry.damaged && entry.reason == BackupReason::Daily && entry.time_ms <= now)
                    backup_status_.newest_daily_ms = std::max(backup_status_.newest_daily_ms, entry.time_ms);
            // Set after the loop, so a folder that could not be read is tried again at the next
            // save.
            backup_status_.scanned = true;
        } catch (const std::exception& e) {
            log_api(std::string("Backup error: ") + e.what());
        }
    }
    // Compares calendar days, not hours: after a backup at 23:50 another is due at 00:10. A
    // negative time means that none is known.
    if (backup_status_.newest_daily_ms >= 0 && local_day(backup_status_.newest_daily_ms) >= local_day(now)) return;
    // Taken once the save is answered (take_deferred_backup), with this save's
    // key; a second save before that replaces it with its own.
    daily_key_ = std::move(key);
}

ResultRecord Api::backup_now(std::string_view reason_json) {
    std::lock_guard lock(mutex_);
    try {
        const std::optional<BackupReason> reason = backup_reason_named(text_from_json(reason_json, "the reason"));
        // Daily backups have their own path with its own count of days, so the page can't ask for
        // one by name.
        if (!reason || *reason == BackupReason::Daily) return ResultRecord::failure("unknown reason for a backup");
        if (!session_.current_payload || session_.kept_from_lost_page)
            return ResultRecord::failure("the notes are locked");
        // The key of the last save is not kept for this, so it is derived again from the held PIN.
        const StoreKey key = derive_store_key(get_storage_dir(), session_.current_pin);
        const std::optional<std::string> name = take_backup_now(*reason, key);
        if (!name) return ResultRecord::failure(backup_status_.failure);
        ResultRecord record = ResultRecord::outcome(true);
        // take_backup_now has just set last_taken_ms under this same lock, so the time belongs to
        // this backup.
        record.more = "\"name\": " + json_quote(*name) + ", \"time\": " + std::to_string(backup_status_.last_taken_ms);
        return record;
    } catch (const std::exception& e) {
        log_api(std::string("Backup error: ") + e.what());
        return ResultRecord::failure(e.what());
    }
}

ResultRecord Api::set_second_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    try {
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) return ResultRecord::failure("the folder is not there");
        const std::filesystem::path dir = get_storage_dir();
        // Compares the folders themselves, not their spelling, so a link to the app's folder is
        // caught as well. A backups folder that does not exist yet gives an error and false, as
        // nothing can be the same as it.
        if (std::filesystem::equivalent(folder, backups_folder(dir), error) || std::filesystem::equivalent(folder, dir, error))
            return ResultRecord::failure("that folder is the app's own");
        write_second_folder(dir, folder);
        // The old failure was about the folder named before.
        backup_status_.second_failure.clear();
        log_api("Backups go to a second folder too: " + path_text(folder));
        ResultRecord record = ResultRecord::outcome(true);
        // A root such as "/" has no last part, so the whole path stands in as its name.
        record.more = "\"name\": " + json_quote(to_valid_utf8(path_text(folder.filename().empty() ? folder : folder.filename())));
        return record;
    } catch (const std::exception& e) {
        return ResultRecord::failure(e.what());
    }
}

ResultRecord Api::forget_backup_folder() {
    std::lock_guard lock(mutex_);
    try {
        write_second_folder(get_storage_dir(), std::nullopt);
        backup_status_.second_failure.clear();
        return ResultRecord::outcome(true);
    } catch (const std::exception& e) {
        return ResultRecord::failure(e.what());
    }
}

ResultRecord Api::list_backups() {
    std::lock_guard lock(mutex_);
    try {
        const std::filesystem::path dir = get_storage_dir();
        // Qualified, because the plain name would find this member function instead.
        const std::vector<BackupEntry> entries = orvenda::list_backups(backups_folder(dir));
        std::string second = "null";
        if (const std::optional<std::filesystem::path> folder = read_second_folder(dir)) {
            std::error_code error;
            // A folder that can't be reached, such as an unplugged disk, is still reported, with
            // "missing" set.
            const bool there = std::filesystem::is_directory(*folder, error);
            second = "{\"name\": " +
                     json_quote(to_valid_utf8(path_text(folder->filename().empty() ? *folder : folder->filename()))) +
                     ", \"missing\": " + (there ? "false" : "true") + ", \"error\": " +
                     (backup_status_.second_failure.empty() ? std::string("null")
                                                            : json_quote(to_valid_utf8(backup_status_.second_failure))) +
                     "}";
        }
        std::string list = "[";
        std::uint64_t bytes = 0;
        const BackupEntry* last = nullptr;
        for (const BackupEntry& entry : entries) {
            // Damaged backups take up space too, so they count in the bytes and the number, though
            // not as the last one taken.
            bytes += entry.size;
            // The first undamaged entry is shown as the last backup, which rests on the list
            // coming newest first.
            if (!entry.damaged && !last) last = &entry;
            if (list.size() > 1) list += ", ";
            list += "{\"name\": " + json_quote(to_valid_utf8(entry.name)) + ", \"time\": " + std::to_string(entry.time_ms) +
                    ", \"reason\": " + json_quote(entry.reason ? backup_reason_name(*entry.reason) : "") +
                    ", \"size\": " + std::to_string(entry.size) + ", \"damaged\": " + (entry.damaged ? "true" : "false") + "}";
        }
        list += "]";
        ResultRecord record = ResultRecord::outcome(true);
        record.more = "\"backups\": " + list + ", \"count\": " + std::to_string(entries.size()) +
                      ", \"bytes\": " + std::to_string(bytes) + ", \"last\": " +
                      (last ? "{\"time\": " + std::to_string(last->time_ms) + ", \"reason\": " +
                                  json_quote(backup_reason_name(*last->reason)) + "}"
                            : std::string("null")) +
                      ", \"failure\": " +
                      (backup_status_.failure.empty()
                           ? std::string("null")
                           : "{\"time\": " + std::to_string(backup_status_.failed_ms) +
                                 ", \"error\": " + json_quote(to_valid_utf8(backup_status_.failure)) + "}") +
                      ", \"second\": " + second;
        return record;
    } catch (const std::exception& e) {
        return ResultRecord::failure(e.what());
    }
}

// Hands out a backup's notes without making them the session's: the held document, PIN and version
// stay as they are. No lock is taken, since no member of Api is used.
ResultRecord Api::open_backup(std::string_view name_json, std::string_view pin_json) {
    try {
        const std::string name = text_from_json(name_json, "the backup's name");
        const SecretText pin = pin_from_json(pin_json);
        // A name from the list, never a path: only the backups folder is read.
        if (!parse_backup_name(name) || name.find_first_of("/\\") != std::string::npos)
            return ResultRecord::failure("no backup of that name");
        // The name is UTF-8, and going through u8string keeps it so; on Windows a path made from a
        // plain string is read in the system's code page.
        const std::filesystem::path file =
            backups_folder(get_storage_dir()) / std::filesystem::path(std::u8string(name.begin(), name.end()));
        BackupContents contents = read_backup(file);
        const MetaRecord meta = parse_meta(contents.meta_text);
        // The key comes from the salt kept in the backup, not the store's present one, so the PIN
        // that fits is the one the backup was sealed with.
        if (!meta.salt) throw ValueError(MISSING_SECURITY_METADATA);
        auto document = std::make_shared<const Document>(
            parse_document(decrypt_data(std::move(contents.token), pin.str(), hex_decode(*meta.salt))));
        log_api("Opened the backup " + name + ": " + std::to_string(document->notes_count) + " notes.");
        ResultRecord record = ResultRecord::outcome(true);
        record.data = std::move(document);
        return record;
    } catch (const ValueError& e) {
        return ResultRecord::failure(e.what());
    } catch (const std::exception& e) {
        log_api(std::string("Backup error: ") + e.what());
        return ResultRecord::failure(std::string("Error: ") + e.what());
    }
}

ResultRecord Api::reset_data() {
    {
        std::lock_guard lock(import_mutex_);
        import_.reset();
    }
    std::lock_guard lock(mutex_);
    // What is in memory goes before the files, so that no held notes and no key waiting for a
    // backup are left to write anything back.
    session_ = Session{};
    ahead_.reset();
    daily_key_.reset();
    backup_status_ = BackupStatus{};
    // The second folder's backups first: its record goes with the storage folder.
    bool second_wiped = true;
    try {
        if (const std::optional<std::filesystem::path> second = read_second_folder(get_storage_dir())) {
            second_wiped = remove_backups_in(*second);
            if (!second_wiped) log_api("Error removing the backups in the second folder " + path_text(*second));
        }
    } catch (const std::exception& e) {
        // An exception is logged and second_wiped stays true, so the storage is reset all the
        // same.
        log_line(std::string("Error resetting data: ") + e.what());
    }
    // If backups are left in the second folder, the storage is not reset. The record of that
    // folder stays with it, and another reset can try again.
    const bool wiped = second_wiped && reset_all_data();
    if (wiped) log_api("Reset all app data and wiped encrypted container.");
    return ResultRecord::outcome(wiped);
}

// Leaves backup_status_ as it is, unlike reset_data, since the backups are still on disk. A daily
// backup that was waiting is dropped with its key, and the next save finds it due again.
ResultRecord Api::lock() {
    {
        std::lock_guard lock(import_mutex_);
        import_.reset();  // its notes' text with it
    }
    std::lock_guard lock(mutex_);
    session_ = Session{};  // the PIN wipes itself; the document when its last holder lets go
    ahead_.reset();
    daily_key_.reset();
    return ResultRecord::outcome(true);
}

ResultRecord Api::create_shortcuts() {
    std::lock_guard lock(mutex_);
    if (!SHORTCUTS_SUPPORTED) return ResultRecord::failure(NOT_WINDOWS_ERROR);
    try {
        const std::string target = write_shortcuts();
        log_api("Updated shortcuts targeting: " + target);
        return ResultRecord::outcome(true);
    } catch (const std::exception& e) {
        log_api(std::string("Error creating shortcuts: ") + e.what());
        return ResultRecord::failure(e.what());
    }
}

// The first of two steps: checks the arguments and makes the bytes without touching a file, which
// write_export then does. `prepared` is emptied at the start and filled last, so it holds
// something only after a success.
ResultRecord Api::prepare_export(std::string_view kind_json, std::string_view name_json, std::string_view content_json,
                                 std::optional<PreparedExport>& prepared) {
    prepared.reset();
    try {
        const std::string kind_name = text_from_json(kind_json, "the kind of export");
        const std::optional<ExportKind> kind = export_kind_named(kind_name);
        if (!kind) return ResultRecord::failure("unknown kind of export: " + kind_name);
        const std::string suggested = text_from_json(name_json, "the suggested file name");
        PreparedExport made;
        made.kind = *kind;
        made.file_name = export_file_name(*kind, suggested);
        made.bytes = export_bytes(*kind, content_json);
        prepared = std::move(made);
        return ResultRecord::outcome(true);
    } catch (const std::exception& e) {
        return ResultRecord::failure(e.what());
    }
}

ResultRecord Api::write_export(const PreparedExport& prepared, const std::filesystem::path& target) {
    try {
        write_file_atomically(target, prepared.bytes);
        const std::string name = path_text(target.filename());
        log_api("Exported a file: " + name);
        ResultRecord record = ResultRecord::outcome(true);
        // The target is given separately and may be called something other than
        // prepared.file_name, so the answer takes the name from it.
        record.more = "\"name\": " + json_quote(to_valid_utf8(name));
        return record;
    } catch (const std::exception& e) {
        log_api(std::string("Export error: ") + e.what());
        return ResultRecord::failure(e.what());
    }
}

namespace {

// An import's failure names the files as its parts do: without invisible
// characters, so that a bidi control can't make one name look like another.
ResultRecord import_failure(const std::exception& e) {
    // The log keeps the message as it came; the page gets the one without invisible characters.
    log_api(std::string("Import error: ") + e.what());
    return ResultRecord::failure(without_invisible(e.what()));
}

}  // namespace

// Opens the reader before taking the lock and before replacing anything. Files that can't be
// opened therefore leave an import under way as it was, and slow ones do not hold up other calls.
ResultRecord Api::start_import(const std::function<std::unique_ptr<ImportReader>()>& open) {
    try {
        std::unique_ptr<ImportReader> reader = open();
        std::lock_guard lock(import_mutex_);
        import_ = std::move(reader);  // one import at a time: a new one ends the last
        import_files_ = 0;
        import_skipped_ = 0;
        import_last_enex_.clear();
        ResultRecord record = ResultRecord::outcome(true);
        // The id goes up by one with each import, so a late call meant for the one before no
        // longer matches.
        record.more = "\"import\": " + std::to_string(++import_id_) + ", \"bytes\": " + std::to_string(import_->bytes());
        log_api("Started an import of " + std::to_string(import_->bytes()) + " bytes.");
        return record;
    } catch (const std::exception& e) {
        return import_failure(e);
    }
}

ResultRecord Api::import_files(const std::vector<std::filesystem::path>& paths) {
    // Capturing by reference is enough, as start_import runs this before it returns.
    return start_import([&] { return std::make_unique<ImportReader>(paths); });
}

namespace {

// Whether the page names the import under way by its id (a number).
bool names_import(std::string_view id_json, std::uint64_t id) {
    try {
        const JsonText given = parse_json(std::string(id_json));
        // Compares the number's text: 7 matches the id 7, the string "7" does not. An argument
        // that isn't JSON counts as no match.
        return given.kind == JsonKind::Number && given.text == std::to_string(id);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// Hands over one part for each call and adds up the counts for the closing log line. The import
// ends with its last part or with an exception; both drop the reader, and a further call with that
// id gets NO_IMPORT_ERROR.
ResultRecord Api::import_next(std::string_view id_json) {
    std::lock_guard lock(import_mutex_);
    if (!import_ || !names_import(id_json, import_id_)) return ResultRecord::failure(NO_IMPORT_ERROR);
    try {
        const ImportedFiles part = import_->next(import_step_);
        // The last export's name is kept between calls, so one that spreads over several parts is
        // not counted again: a.enex, a.enex, b.enex make 2. This rests on an export's parts
        // following one another, as another kind of file clears the name.
        for (const ImportedFile& file : part.files) {
            // An Evernote export comes in parts: counted once.
            if (file.enex && file.name == import_last_enex_) continue;
            ++import_files_;
            import_last_enex_ = file.enex ? file.name : "";
        }
        import_skipped_ += part.skipped.size();
        ResultRecord record = ResultRecord::outcome(true);
        // Asked before the reader is dropped below.
        const bool done = import_->done();
        record.more.reserve(part.json_size() + 96);
        part.append_members(record.more);
        record.more += ", \"read\": " + std::to_string(import_->read()) + ", \"bytes\": " + std::to_string(import_->bytes()) +
                       ", \"done\": " + (done ? "true" : "false");
        if (done) {
            log_api("Read " + std::to_string(import_files_) + " files to import; " + std::to_string(import_skipped_) + " skipped.");
            import_.reset();
        }
        return record;
    } catch (const std::exception& e) {
        import_.reset();
        return import_failure(e);
    }
}

// An id that is unknown or already finished is a success too, since that import isn't running
// either way. Another import under way goes on.
ResultRecord Api::cancel_import(std::string_view id_json) {
    std::lock_guard lock(import_mutex_);
    if (import_ && names_import(id_json, import_id_)) {
        import_.reset();
        log_api("Cancelled the import.");
    }
    return ResultRecord::outcome(true);
}

void Api::set_import_step(const ImportStep& step) {
    std::lock_guard lock(import_mutex_);
    import_step_ = step;
}

// Takes a list of objects with a name and base64 data, decodes them all and then starts the import
// as for files on disk. One malformed or oversized file refuses the whole list, before an import
// under way is replaced.
ResultRecord Api::read_dropped_files(std::string_view files_json) {
    try {
        const JsonText list = parse_json(std::string(files_json));
        if (list.kind != JsonKind::Array) throw Failure("the files must be a list");
        std::vector<GivenFile> given;
        for (const JsonChild& child : list.children) {
            const JsonText file = parse_json(std::string(list.slice(child)));
            const JsonChild* name = file.member("name");
            const JsonChild* data = file.member("data");
            if (file.kind != JsonKind::Object || !name || name->kind != JsonKind::String || !data ||
                data->kind != JsonKind::String)
                throw Failure("each file needs a name and its data");
            // Estimates the decoded size before the data is copied or decoded: four characters
            // give three bytes, so 4,000 make 3,000. Padding can raise the estimate by two bytes,
            // and the spare 3 lets a file of exactly the limit through.
            if (data->string_value.size() / 4 * 3 > MAX_IMPORT_FILE_BYTES + 3)
                throw ValueError(name->string_value + " is larger than " + std::to_string(MAX_IMPORT_FILE_BYTES >> 20) +
                                 " MB");
            // `bytes` holds the base64 text at first and is decoded in place.
            GivenFile decoded{name->string_value, data->string_value};
            // An empty file's data is empty: no base64 to decode (it is skipped and named).
            if (!decoded.bytes.empty() && !base64url_decode_in_place(decoded.bytes))
                throw Failure("the data of " + decoded.name + " is not base64");
            given.push_back(std::move(decoded));
        }
        // The files are moved out, which is possible because start_import calls this once.
        return start_import([&] { return std::make_unique<ImportReader>(std::move(given)); });
    } catch (const std::exception& e) {
        return import_failure(e);
    }
}

// A drag's file list and its drop may come in either order. If the list of drag 5 comes first, it
// waits in passing_ until drag_dropped(5) takes it; if the drop came first, dropped_drag_ is 5
// already and the list goes straight to dropped_.
void Api::drag_passed(std::uint64_t drag, std::vector<std::filesystem::path> files) {
    std::lock_guard lock(dropped_mutex_);
    if (drag == dropped_drag_) {  // its files came after its drop
        dropped_ = std::move(files);
        return;
    }
    passing_drag_ = drag;
    passing_ = std::move(files);
}

void Api::drag_dropped(std::uint64_t drag) {
    std::lock_guard lock(dropped_mutex_);
    dropped_drag_ = drag;
    // Files of an earlier drop that were not imported go here, so that they can't be taken for
    // this one's.
    dropped_.clear();
    if (passing_drag_ == drag) dropped_.swap(passing_);
    // 0 marks that no list is waiting; one that belonged to another drag is dropped as well.
    passing_drag_ = 0;
    passing_.clear();
}

ResultRecord Api::import_dropped() {
    std::vector<std::filesystem::path> paths;
    {
        std::lock_guard lock(dropped_mutex_);
        // Swapping empties the shared list, so a drop is imported once. The lock is let go before
        // the files are opened, which may take long.
        paths.swap(dropped_);
    }
    if (paths.empty()) return ResultRecord::failure("no files were dropped on the window");
    return import_files(paths);
}

std::string Api::page_language() {
    std::shared_ptr<const Document> document;
    {
        std::lock_guard lock(mutex_);
        // Only the pointer is copied under the lock. The document is const and this copy keeps it
        // alive, so it can be read below even while another call locks or replaces the session.
        document = session_.current_payload;
    }
    if (!document) return "ru";
    for (const Document::Member& member : document->members) {
        if (member.key != "settings") continue;
        try {
            // `value` holds the start and end offsets in the text: 10 and 25 give the 15
            // characters from 10 on.
            const JsonText settings =
                parse_json(document->text.substr(member.value.first, member.value.second - member.value.first));
            const JsonChild* lang = settings.member("lang");
            // A missing or different language gives "ru", as do settings that can't be parsed.
            return lang && lang->string_value == "en" ? "en" : "ru";
        } catch (const std::exception&) {
            return "ru";
        }
    }
    return "ru";
}

// Gives a copy, which later calls do not change. It shares the document with the session but
// carries a PIN of its own, so it should not be kept longer than needed.
Api::Session Api::session() {
    std::lock_guard lock(mutex_);
    return session_;
}

}  // namespace orvenda
