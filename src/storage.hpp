// The notes store: the storage folder, the sealed store file and the metadata
// file beside it. Holds nothing between calls; every call resolves the folder
// afresh and opens and closes its files within the call.
#pragma once

#include "document.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvenda {

inline constexpr const char* APP_NAME = "Orvenda";
inline constexpr const char* STORE_FILE_NAME = "secure_notes.enc";
inline constexpr const char* META_FILE_NAME = "app_meta.json";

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
std::filesystem::path get_storage_file();
std::filesystem::path get_meta_file();
bool storage_exists();

// The metadata record, or the defaults for a missing or unreadable file.
MetaRecord get_meta();

// The record in the text of a metadata file; the defaults for anything that
// is not a JSON object. Never throws.
MetaRecord parse_meta(std::string text) noexcept;

// Replaces app_meta.json whole. `has_pin_json` is a JSON value. Throws Failure.
void save_meta(std::string_view has_pin_json, std::string_view pin_hash, std::string_view salt_hex);

// The text of app_meta.json for a record: indented by two blanks, the
// platform's line endings, no line break after the closing brace.
std::string format_meta(std::string_view has_pin_json, std::string_view pin_hash, std::string_view salt_hex);

// Seals the document under the PIN and writes the store file, then the
// metadata file. Throws on any failure; what was written before it stays.
void write_encrypted_store(std::string_view pin, const Document& data);

// As write_encrypted_store, but returns false (after the line "Error saving encrypted store:
// {e}") on any failure; never throws.
bool save_encrypted_store(std::string_view pin, const Document& data);

// The document sealed under the PIN; on first use creates the store under this
// PIN and returns the first document. Throws ValueError for a wrong PIN,
// damaged data or missing metadata, and Failure when a file can't be read.
Document load_encrypted_store(std::string_view pin);

// Whether the PIN matches the stored verifier; true when none is stored.
bool verify_pin(std::string_view pin);

// Deletes everything inside the storage folder, but not the folder itself.
// Returns false only when the folder can't be resolved or listed.
bool reset_all_data();

}  // namespace orvenda
