#include "storage.hpp"

#include "atomic_file.hpp"
#include "codec.hpp"
#include "errors.hpp"
#include "json_text.hpp"
#include "log.hpp"
#include "security.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvenda {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

fs::path storage_root() {
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata) return fs::path(appdata);
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    if (!home || !*home) throw Failure("neither APPDATA nor USERPROFILE is set");
    return fs::path(home) / L"AppData" / L"Roaming";
}

void create_folder_chain(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) throw Failure("can't create folder " + path_text(dir) + ": " + error.message());
}

// Windows will not delete a read-only file, which a store restored from a
// backup medium may be; a wipe takes it (and anything inside a folder) all the same.
void allow_deleting(const fs::path& item) {
    auto clear = [](const fs::path& path) {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    };
    clear(item);
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(item, ignored)))
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(item, ignored)) clear(entry.path());
}

#else

fs::path storage_root() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && *user->pw_dir)
        return fs::path(user->pw_dir) / ".config";
    throw Failure("the home folder is unknown");
}

// Every folder this creates is owner-only from the start, whatever the umask.
void create_folder_chain(const fs::path& dir) {
    fs::path partial;
    for (const fs::path& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            throw Failure("can't create folder " + path_text(partial) + ": " + std::strerror(errno));
    }
}

// The folder's rights govern deleting here, not the file's.
void allow_deleting(const fs::path&) {}

#endif

std::string read_file_bytes(const fs::path& path) {
#ifdef _WIN32
    std::unique_ptr<FILE, decltype(&std::fclose)> file(_wfopen(path.c_str(), L"rb"), &std::fclose);
#else
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
#endif
    if (!file) throw Failure("can't open " + path_text(path) + ": " + std::strerror(errno));
    // Read straight into the result: store files are large and read whole.
    std::error_code size_error;
    const auto expected = fs::file_size(path, size_error);
    std::string content(size_error ? 0 : static_cast<std::size_t>(expected), '\0');
    std::size_t filled = std::fread(content.data(), 1, content.size(), file.get());
    content.resize(filled);
    char buffer[1 << 16];
    while (!std::ferror(file.get()) && !std::feof(file.get())) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        content.append(buffer, n);
    }
    if (std::ferror(file.get())) throw Failure("can't read " + path_text(path));
    return content;
}

// The metadata record in this storage folder: the defaults when the file is
// missing or holds no record. A file that is there but can't be read now (no
// right to it, a folder in its place, a lock held by another program) throws
// Failure: reading it as "no salt" would make a save draw a new one.
MetaRecord read_meta(const fs::path& dir) {
    const fs::path path = dir / META_FILE_NAME;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_type::not_found) return MetaRecord{};
    if (error) throw Failure("can't read " + path_text(path) + ": " + error.message());
    return parse_meta(read_file_bytes(path));
}

bool usable_salt(const MetaRecord& meta) { return meta.salt && !meta.salt->empty(); }

// Takes over a store left aside by a save that drew a new salt and recorded it,
// but stopped before moving the store into place. Best effort: the next save
// replaces the store anyway.
void complete_interrupted_save(const fs::path& dir) {
    try {
        move_file_atomically(dir / PENDING_STORE_FILE_NAME, dir / STORE_FILE_NAME);
    } catch (const std::exception&) {
    }
}

}  // namespace

fs::path storage_dir_path() { return storage_root() / APP_NAME; }

fs::path get_storage_dir() {
    fs::path dir = storage_dir_path();
    create_folder_chain(dir);
    if (!fs::is_directory(dir)) throw Failure(path_text(dir) + " is not a folder");
    return dir;
}

fs::path get_storage_file() { return get_storage_dir() / STORE_FILE_NAME; }
fs::path get_meta_file() { return get_storage_dir() / META_FILE_NAME; }
bool storage_exists() { return fs::exists(get_storage_file()); }

MetaRecord parse_meta(std::string text) noexcept {
    MetaRecord meta;
    try {
        const JsonText json = parse_json(std::move(text));
        if (const JsonChild* has_pin = json.member("has_pin")) meta.has_pin = json.slice(*has_pin);
        if (const JsonChild* pin_hash = json.member("pin_hash"); pin_hash && pin_hash->kind == JsonKind::String)
            meta.pin_hash = pin_hash->string_value;
        if (const JsonChild* salt = json.member("salt"); salt && salt->kind == JsonKind::String)
            meta.salt = salt->string_value;
    } catch (const std::exception&) {
        return MetaRecord{};
    }
    return meta;
}

MetaRecord get_meta() {
    try {
        return read_meta(get_storage_dir());
    } catch (const std::exception&) {
        return MetaRecord{};
    }
}

std::string format_meta(std::string_view has_pin_json, std::string_view pin_hash, std::string_view salt_hex) {
    std::string compact = "{\"has_pin\": ";
    compact += has_pin_json;
    compact += ", \"pin_hash\": ";
    append_json_string(compact, pin_hash);
    compact += ", \"salt\": ";
    append_json_string(compact, salt_hex);
    compact += "}";
    std::string text = parse_json(std::move(compact), JsonLayout::Indented).text;
#ifdef _WIN32
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string_view("\r\n") : std::string_view(&c, 1);
    text = std::move(crlf);
#endif
    return text;
}

void save_meta(std::string_view has_pin_json, std::string_view pin_hash, std::string_view salt_hex) {
    write_file_atomically(get_meta_file(), format_meta(has_pin_json, pin_hash, salt_hex));
}

void write_encrypted_store(std::string_view pin, const Document& data, VerifierMemo* memo) {
    if (!data.is_object) throw Failure("the notes document is not a JSON object");
    const fs::path dir = get_storage_dir();
    const MetaRecord meta = read_meta(dir);
    const bool new_salt = !usable_salt(meta);
    const Sealed sealed = encrypt_data(data.text, pin, new_salt ? std::nullopt : std::optional(hex_decode(*meta.salt)));
    const bool remembered = memo && !memo->verifier.empty() && memo->salt == sealed.salt;
    const std::string verifier = remembered ? memo->verifier : hash_pin(pin, sealed.salt);
    if (memo) *memo = {sealed.salt, verifier};
    const std::string salt_hex = hex_encode(reinterpret_cast<const unsigned char*>(sealed.salt.data()), sealed.salt.size());
    const std::string meta_text = format_meta(data.has_pin, verifier, salt_hex);
    const fs::path store = dir / STORE_FILE_NAME;
    const fs::path pending = dir / PENDING_STORE_FILE_NAME;

    if (!new_salt) {
        write_file_atomically(store, sealed.token);
        write_file_atomically(dir / META_FILE_NAME, meta_text);
        std::error_code ignored;
        fs::remove(pending, ignored);  // left by a crash; this store is newer
        return;
    }
    // A new salt: the old store stays in place until the salt that opens the
    // new one is on disk, so a crash at any point leaves a store that some
    // known PIN opens (the new store is taken over at the next load).
    write_file_atomically(pending, sealed.token);
    try {
        write_file_atomically(dir / META_FILE_NAME, meta_text);
    } catch (...) {
        std::error_code ignored;
        fs::remove(pending, ignored);
        throw;
    }
    move_file_atomically(pending, store);
}

bool save_encrypted_store(std::string_view pin, const Document& data, VerifierMemo* memo) {
    try {
        write_encrypted_store(pin, data, memo);
        return true;
    } catch (const std::exception& e) {
        log_line(std::string("Error saving encrypted store: ") + e.what());
        return false;
    }
}

Document load_encrypted_store(std::string_view pin) {
    const fs::path dir = get_storage_dir();
    const MetaRecord meta = read_meta(dir);
    const bool has_pending = fs::exists(dir / PENDING_STORE_FILE_NAME);
    if (has_pending && usable_salt(meta)) {
        // A save that drew a new salt stopped after recording it: its store,
        // if this PIN opens it, is the newest the user has.
        try {
            std::string text = decrypt_data(read_file_bytes(dir / PENDING_STORE_FILE_NAME), pin, hex_decode(*meta.salt));
            Document document = parse_document(std::move(text));
            complete_interrupted_save(dir);
            return document;
        } catch (const std::exception&) {
        }
    }
    if (!fs::exists(dir / STORE_FILE_NAME)) {
        // Notes are waiting to be taken over; this PIN just doesn't open them.
        if (has_pending && usable_salt(meta)) throw ValueError(INVALID_PIN_OR_CORRUPTED);
        Document first = default_initial_data();
        write_encrypted_store(pin, first);
        return first;
    }
    if (!usable_salt(meta)) throw ValueError(MISSING_SECURITY_METADATA);
    const std::string salt = hex_decode(*meta.salt);
    std::string text = decrypt_data(read_file_bytes(dir / STORE_FILE_NAME), pin, salt);
    return parse_document(std::move(text));
}

bool verify_pin(std::string_view pin) {
    const MetaRecord meta = get_meta();
    if (!usable_salt(meta) || !meta.pin_hash || meta.pin_hash->empty()) return true;
    return equal_in_constant_time(hash_pin(pin, hex_decode(*meta.salt)), *meta.pin_hash);
}

bool reset_all_data() {
    fs::path dir;
    std::vector<fs::path> entries;
    try {
        dir = get_storage_dir();
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) entries.push_back(entry.path());
    } catch (const std::exception& e) {
        log_line(std::string("Error resetting data: ") + e.what());
        return false;
    }
    // The sealed notes go first and their salt last, so that a wipe stopped
    // half-way never leaves a store without the salt that opens it.
    auto rank = [](const fs::path& item) {
        const fs::path name = item.filename();
        if (name == STORE_FILE_NAME || name == PENDING_STORE_FILE_NAME) return 0;
        return name == META_FILE_NAME ? 2 : 1;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&rank](const fs::path& a, const fs::path& b) { return rank(a) < rank(b); });
    auto left = [&dir](const char* name) {
        std::error_code error;
        return fs::symlink_status(dir / name, error).type() != fs::file_type::not_found;
    };
    for (const fs::path& item : entries) {
        if (rank(item) == 2 && (left(STORE_FILE_NAME) || left(PENDING_STORE_FILE_NAME))) continue;
        try {
            allow_deleting(item);
            const fs::file_status status = fs::symlink_status(item);
            if (fs::is_regular_file(status) || fs::is_symlink(status)) fs::remove(item);
            else if (fs::is_directory(status)) fs::remove_all(item);
        } catch (const std::exception& e) {
            log_line("Error removing " + path_text(item) + ": " + e.what());
        }
    }
    // A wipe succeeds only when no notes and no salt are left behind.
    return !left(STORE_FILE_NAME) && !left(PENDING_STORE_FILE_NAME) && !left(META_FILE_NAME);
}

}  // namespace orvenda
