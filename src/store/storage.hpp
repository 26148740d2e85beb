// The notes store: the storage folder, the sealed store file and the metadata
// file beside it. Holds nothing between calls; every call resolves the folder
// afresh and opens and closes its files within the call.
#pragma once

#include "document.hpp"
#include "secret.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvenda {

inline constexpr const char* APP_NAME = "Orvenda";
inline constexpr const char* STORE_FILE_NAME = "secure_notes.enc";
inline constexpr const char* META_FILE_NAME = "app_meta.json";
// A store sealed under a newly drawn salt waits here until that salt is recorded.
inline constexpr const char* PENDING_STORE_FILE_NAME = "secure_notes.enc.pending";
// A pending store that turned out not to be needed (the store beside it opens)
// is set aside, never deleted, as PENDING_STORE_FILE_NAME + this + a number.
inline constexpr const char* STALE_PENDING_MARKER = ".not-needed-";
// The folder of the automatic backups, inside the storage folder (backups.hpp).
inline constexpr const char* BACKUPS_FOLDER_NAME = "backups";
// The file that StorageLock holds locked: it stays through a wipe.
inline constexpr const char* LOCK_FILE_NAME = "orvenda.lock";

// The metadata record as read from app_meta.json.
struct MetaRecord {
    std::string has_pin = "false";       // the stored JSON value, passed on as stored
    std::optional<std::string> pin_hash; // absent when the file lacks it (or it is not a text)
    std::optional<std::string> salt;     // hex text; absent when the file lacks it
    bool salt_not_text = false;          // the file has a salt member that is not a text
};

// APPDATA (Windows) or ~/.config, plus APP_NAME; created with its parents on
// every call (owner-only on POSIX). Throws Failure when it can't be created.
std::filesystem::path get_storage_dir();
// The same folder, neither created nor checked. Throws Failure when the home
// folder is unknown.
std::filesystem::path storage_dir_path();
// Creates `dir` with its parents as get_storage_dir does (owner-only on
// POSIX). Throws Failure when it can't be created or is not a folder.
void create_storage_folder(const std::filesystem::path& dir);
std::filesystem::path get_storage_file();
std::filesystem::path get_meta_file();
bool storage_exists();

// The metadata record, or the defaults for a missing or unreadable file
// (for queries only: saving and loading treat an unreadable file as a failure).
MetaRecord get_meta();

// The record in the text of a metadata file; the defaults for anything that
// is not a JSON object. Never throws.
MetaRecord parse_meta(std::string text) noexcept;

// Replaces app_meta.json whole. `has_pin_json` is a JSON value. Throws Failure.
void save_meta(std::string_view has_pin_json, std::string_view pin_hash, std::string_view salt_hex);

// The text of app_meta.json for a record: indented by two blanks, the
// platform's line endings, no line break after the closing brace.
std::string format_meta(std::string_view has_pin_json, std::string_view pin_hash, std::string_view salt_hex);

// The PIN verifier last made for one PIN, kept by the caller that holds that
// PIN, so that saving again under the same PIN and salt needn't derive it
// again: it costs as much as the key. Saves fill it in.
struct VerifierMemo {
    std::string salt;      // the salt it was made with, as bytes
    std::string verifier;  // hex, as in the metadata file
};

// The key material a store was sealed under and the salt it was derived
// with: what checks a backup of that store as written. Kept by the caller for
// one save only; it wipes itself.
struct StoreKey {
    std::string salt;  // bytes
    SecretBytes key;
};

// Seals the document under the PIN and writes the store file, then the
// metadata file. A metadata file that exists but can't be read is a failure,
// and nothing is written. When a new salt is drawn (no usable salt recorded),
// the new store is written aside and moved into place only after the metadata
// file, so the old store stays until its replacement can be opened. Throws on
// any failure; a crash leaves a store that the old or the new PIN opens.
// `key`, when given, receives the key the store was sealed under.
void write_encrypted_store(std::string_view pin, const Document& data, VerifierMemo* memo = nullptr,
                           StoreKey* key = nullptr);

// As write_encrypted_store, but returns false (after the line "Error saving encrypted store:
// {e}") on any failure; never throws.
bool save_encrypted_store(std::string_view pin, const Document& data, VerifierMemo* memo = nullptr,
                          StoreKey* key = nullptr);

// The key this PIN gives under the salt recorded in the storage folder `dir`.
// Throws ValueError when no salt is recorded, Failure when it can't be read.
StoreKey derive_store_key(const std::filesystem::path& dir, std::string_view pin);

// Puts a store file and a metadata file, as another store had them (a
// backup's), in place of this folder's, so that a crash at any moment leaves
// a store that the old or the new PIN opens: the token waits as the pending
// store until the metadata file is written, then moves into place. Throws
// Failure; on failure the old store is in place and opens as before.
void install_store_files(const std::filesystem::path& dir, std::string_view token, std::string_view meta_text);

// The document sealed under the PIN; on first use creates the store under this
// PIN and returns the first document (Failure when it can't be written).
// A pending store left by an interrupted save is taken over only when the
// recorded salt opens it and does not open the store; else it is set aside.
// Throws ValueError for a wrong PIN, damaged data or missing metadata, and
// Failure when a file can't be read.
Document load_encrypted_store(std::string_view pin);

// The same document, by the same rule, for a reader beside the app: creates,
// moves and sets aside nothing, so it never gets in the way of a save under
// way. Throws Failure when there is no store to open, else as above.
Document open_encrypted_store(std::string_view pin);

// The store's files as read: the metadata file's text and the sealed token
// (no secret: it opens only under the PIN). Equal stamps, equal files.
struct StoreStamp {
    std::string meta_text;
    std::string token;
    bool operator==(const StoreStamp&) const = default;
};

// The store's files now, where load_encrypted_store would only read them: a
// store is there with a usable salt recorded, and no pending store beside it.
// nullopt otherwise (that load has a file to write or move, or fails before
// reading the store), or when the files can't be read. Creates nothing, and
// never throws.
std::optional<StoreStamp> store_stamp() noexcept;

// The document load_encrypted_store gives from these files. Throws ValueError
// as it does.
Document open_stamped_store(const StoreStamp& files, std::string_view pin);

// Whether the PIN matches the stored verifier; true when none is stored.
bool verify_pin(std::string_view pin);

// Deletes everything inside the storage folder, but the folder itself and the
// lock file (which the app holds while it runs, and which holds nothing):
// the sealed notes first (the store, a pending one, those set aside), the
// metadata file last. Returns false when the folder can't be resolved or
// listed, or when any sealed notes or the metadata file are left.
// The backups in the storage folder go too (the folder `backups` with them).
bool reset_all_data();

}  // namespace orvenda
