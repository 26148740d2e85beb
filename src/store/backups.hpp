// Automatic backups of the store: each one the store file and the metadata
// file exactly as they are on disk, in a zip archive whose entries are stored,
// not compressed (a backup costs what copying the store costs, and is only as
// readable as the store: the notes stay sealed under the PIN of the moment).
// Unzipped into an empty storage folder, a backup is that store again.
//
// A backup's name says when it was taken (UTC, to the millisecond) and why,
// so that the list needs no PIN: orvenda-backup-20261216T064512.345Z-daily.zip
#pragma once

#include "storage.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

inline constexpr const char* BACKUP_NAME_PREFIX = "orvenda-backup-";

enum class BackupReason {
    Daily,             // the first successful save of a day
    ByHand,            // asked for in Settings or with orvenda-cli backup
    BeforeImport,      // before an import that replaces the notes
    BeforeRestore,     // before a backup is restored
    BeforePinChange,   // before the PIN is changed or removed
    BeforeEmptyTrash,  // before Trash is emptied
    BeforePurge,       // before notes in Trash over 30 days old are removed
    BeforeUpgrade,     // before the page first stores notes in a newer form (versions as deltas)
};

// "daily", "by-hand", "before-import", "before-restore", "before-pin-change",
// "before-empty-trash", "before-purge", "before-upgrade": the names in file names, the CLI and
// the page.
[[nodiscard]] std::string_view backup_reason_name(BackupReason reason);
[[nodiscard]] std::optional<BackupReason> backup_reason_named(std::string_view name);
// Taken before a step that can remove notes in bulk.
[[nodiscard]] bool is_risky_step(BackupReason reason);

// The file name of a backup taken at `time_ms` (milliseconds since 1970, UTC).
[[nodiscard]] std::string backup_file_name(std::int64_t time_ms, BackupReason reason);
struct BackupName {
    std::int64_t time_ms = 0;
    BackupReason reason = BackupReason::ByHand;
};
// The time and reason a name of ours says; nullopt for any other name.
[[nodiscard]] std::optional<BackupName> parse_backup_name(std::string_view file_name);

// One file of a backups folder, as listed.
struct BackupEntry {
    std::string name;                    // the file's name (UTF-8)
    std::int64_t time_ms = 0;            // from the name; 0 when the name is not ours
    std::optional<BackupReason> reason;  // from the name
    std::uint64_t size = 0;              // bytes on disk
    bool damaged = false;                // not a whole backup of ours: kept, never thinned
    std::string problem;                 // why it is damaged
};

// The backups folder of a storage folder.
[[nodiscard]] std::filesystem::path backups_folder(const std::filesystem::path& storage_dir);

// The backups in `folder`, newest first (damaged files last, by name). In
// `storage_folder_kind` every file is listed (a foreign or unreadable one as
// damaged); in a folder the user chose, only files named as ours are. Files
// being written (temporary names) are never listed. A folder that is missing
// lists nothing; one that can't be read throws Failure.
enum class FolderKind { Storage, Chosen };
[[nodiscard]] std::vector<BackupEntry> list_backups(const std::filesystem::path& folder,
                                                    FolderKind kind = FolderKind::Storage);

// The two files a backup holds. The token is sealed; the metadata holds no secret.
struct BackupContents {
    std::string token;      // secure_notes.enc
    std::string meta_text;  // app_meta.json
};
// Reads a backup whole, checking the archive's structure and each entry's
// CRC. Throws ValueError saying what is wrong with a damaged or foreign file,
// Failure when it can't be read at all.
[[nodiscard]] BackupContents read_backup(const std::filesystem::path& file);

// Whether the backup is sealed under this key: the token's HMAC verifies and
// the salt recorded beside it is the key's. Never decrypts anything.
[[nodiscard]] bool backup_opens_with(const BackupContents& contents, const StoreKey& key);
// The salt its metadata records, as bytes; nullopt when none can be read.
[[nodiscard]] std::optional<std::string> backup_salt(const BackupContents& contents);

// What taking a backup did.
struct TakenBackup {
    BackupEntry entry;                       // the new backup
    std::vector<std::string> thinned;        // removed by the thinning rules (or to make room)
    std::optional<std::string> second_error; // the second folder's failure, when one was given
};

// Takes a backup of the store in `storage_dir` into its backups folder (and,
// when given, the same bytes into `second_folder`), then thins both. Each
// copy is written to a temporary file and renamed (owner-only on POSIX), read
// back and checked: its bytes must be the store's, and with `key` given the
// token must verify under it. A copy that fails the check is removed. When the
// disk is too full, the oldest backups (never the newest) are removed first
// to make room. Throws Failure when the main copy could not be taken; a
// second folder's failure is only reported.
TakenBackup take_backup(const std::filesystem::path& storage_dir, BackupReason reason, const StoreKey* key,
                        std::int64_t now_ms, const std::filesystem::path* second_folder = nullptr);

// The thinning rules, on times alone, for a table of cases:
//  - every backup of the last 24 hours, one a day for 30 days, one a week for
//    6 months (182 days), one a month (30 days) after that;
//  - the last 10 taken before a risky step, whatever their age;
//  - never the newest; never a damaged one; never one stamped after `now_ms`
//    (a clock set back);
//  - age is counted from the newest backup's time, not the clock's, along
//    the backups between, each gap counting at most twice the spacing the
//    rules keep at that age (two days for the first 30 days, two weeks to 6
//    months, two months after): a clock that jumped forward makes a backup
//    look at most that much older than it is, never a year; a real pause
//    only makes thinning keep more.
struct ThinItem {
    std::int64_t time_ms = 0;
    bool risky = false;
    bool damaged = false;
};
[[nodiscard]] std::vector<bool> backups_to_keep(const std::vector<ThinItem>& items, std::int64_t now_ms);

// Applies the rules to a folder's backups; returns the names removed.
std::vector<std::string> thin_backups(const std::filesystem::path& folder, std::int64_t now_ms,
                                      FolderKind kind = FolderKind::Storage);

// Free space for tests of a full disk: returns the bytes available in a folder.
using FreeSpaceProbe = std::uint64_t (*)(const std::filesystem::path& folder);
void set_free_space_probe(FreeSpaceProbe probe);

// Deletes every backup of ours in a chosen folder (a wipe). Returns false
// unless none is left.
bool remove_backups_in(const std::filesystem::path& folder);

// The second folder the user chose for backups (a USB stick, a synced
// folder), kept by the host in a small file of its own in the storage folder:
// the folder's path as UTF-8 text. A wipe deletes the file with the rest.
inline constexpr const char* SECOND_FOLDER_FILE_NAME = "backup_folder.txt";
// The folder recorded; nullopt when none is (or the record can't be read).
[[nodiscard]] std::optional<std::filesystem::path> read_second_folder(const std::filesystem::path& storage_dir);
// Records the folder, or with nullopt forgets it. Throws Failure.
void write_second_folder(const std::filesystem::path& storage_dir, const std::optional<std::filesystem::path>& folder);

// Milliseconds since 1970, UTC, by the system's clock.
[[nodiscard]] std::int64_t clock_now_ms();

// The day number (days since 1970-01-01) of a time in the system's local time
// zone: what "the first save of each day" counts by.
[[nodiscard]] std::int64_t local_day(std::int64_t time_ms);

// "2026-12-16 06:45:12 UTC" for a backup's time: the CLI's listing.
[[nodiscard]] std::string format_backup_time(std::int64_t time_ms);

}  // namespace orvenda
