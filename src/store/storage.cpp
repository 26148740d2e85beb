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
#include <utility>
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

// The store, a pending one, or one set aside: what a wipe must remove first.
bool holds_sealed_notes(std::string_view name) {
    const std::string_view pending = PENDING_STORE_FILE_NAME;
    return name == STORE_FILE_NAME || name.substr(0, pending.size()) == pending;
}

bool is_there(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

// Takes over a store left aside by a save that drew a new salt and recorded it,
// but stopped before moving the store into place. Best effort: the next save
// replaces the store anyway.
void complete_interrupted_save(const fs::path& dir) {
    try {
        move_file_atomically(dir / PENDING_STORE_FILE_NAME, dir / STORE_FILE_NAME);
    } catch (const std::exception&) {
    }
}

// A pending store that lost to the store beside it is moved out of the way,
// never deleted: whatever it holds stays on disk, under a name that says why.
// Best effort: left where it is, it loses again at the next load.
void set_aside_pending(const fs::path& dir) {
    const fs::path pending = dir / PENDING_STORE_FILE_NAME;
    if (!is_there(pending)) return;
    const std::string stem = std::string(PENDING_STORE_FILE_NAME) + STALE_PENDING_MARKER;
    for (int n = 1; n < 1000; ++n) {
        const fs::path aside = dir / (stem + std::to_string(n));
        if (is_there(aside)) continue;
        std::error_code error;
        fs::rename(pending, aside, error);
        if (!error) log_line("Set aside " + std::string(PENDING_STORE_FILE_NAME) + " as " + path_text(aside.filename()) +
                             ": the store beside it is newer.");
        return;
    }
}

// Which of the store and a pending store holds the newest notes this PIN
// opens: the store when the recorded salt opens it, else the pending one when
// that salt opens it. Throws as load_encrypted_store does when neither opens.
struct Opened {
    Document document;
    bool from_pending = false;
};

Opened open_newest(const fs::path& dir, std::string_view pin, const MetaRecord& meta) {
    const bool has_store = is_there(dir / STORE_FILE_NAME);
    const bool has_pending = is_there(dir / PENDING_STORE_FILE_NAME);
    if (!usable_salt(meta)) throw ValueError(MISSING_SECURITY_METADATA);
    const std::string salt = hex_decode(*meta.salt);
    if (has_store) {
        try {
            return {parse_document(decrypt_data(read_file_bytes(dir / STORE_FILE_NAME), pin, salt)), false};
        } catch (const ValueError&) {
            if (!has_pending) throw;
        }
    }
    // Written under a salt that reached the disk after it, by a save that
    // stopped before moving it into place: the newest the user has.
    if (has_pending) return {parse_document(decrypt_data(read_file_bytes(dir / PENDING_STORE_FILE_NAME), pin, salt)), true};
    throw ValueError(INVALID_PIN_OR_CORRUPTED);
}

// The files a load would only read, as they are now: nullopt where the load
// would write or move one (no store, a pending store) or could open nothing
// (no salt recorded).
std::optional<StoreStamp> stamp_files(const fs::path& dir) {
    if (!is_there(dir / STORE_FILE_NAME) || is_there(dir / PENDING_STORE_FILE_NAME) || !is_there(dir / META_FILE_NAME))
        return std::nullopt;
    StoreStamp stamp{read_file_bytes(dir / META_FILE_NAME), {}};
    if (!usable_salt(parse_meta(stamp.meta_text))) return std::nullopt;
    stamp.token = read_file_bytes(dir / STORE_FILE_NAME);
    return stamp;
}

}  // namespace

fs::path storage_dir_path() { return storage_root() / APP_NAME; }

void create_storage_folder(const fs::path& dir) {
    create_folder_chain(dir);
    if (!fs::is_directory(dir)) throw Failure(path_text(dir) + " is not a folder");
}

fs::path get_storage_dir() {
    fs::path dir = storage_dir_path();
    create_storage_folder(dir);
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

void write_encrypted_store(std::string_view pin, const Document& data, VerifierMemo* memo, StoreKey* key) {
    if (!data.is_object) throw Failure("the notes document is not a JSON object");
    const fs::path dir = get_storage_dir();
    const MetaRecord meta = read_meta(dir);
    const bool new_salt = !usable_salt(meta);
    Sealed sealed = encrypt_data(data.text, pin, new_salt ? std::nullopt : std::optional(hex_decode(*meta.salt)));
    if (key) *key = {sealed.salt, std::move(sealed.key)};
    sealed.key.clear();
    const bool remembered = memo && !memo->verifier.empty() && memo->salt == sealed.salt;
    const std::string verifier = remembered ? memo->verifier : hash_pin(pin, sealed.salt);
    if (memo) *memo = {sealed.salt, verifier};
    const std::string salt_hex = hex_encode(reinterpret_cast<const unsigned char*>(sealed.salt.data()), sealed.salt.size());
    const std::string meta_text = format_meta(data.has_pin, verifier, salt_hex);
    if (!new_salt) {
        write_file_atomically(dir / STORE_FILE_NAME, sealed.token);
        write_file_atomically(dir / META_FILE_NAME, meta_text);
        set_aside_pending(dir);  // left by a crash; this store is newer
        return;
    }
    // A new salt: the old store stays in place until the salt that opens the
    // new one is on disk, so a crash at any point leaves a store that some
    // known PIN opens (the new store is taken over at the next load).
    install_store_files(dir, sealed.token, meta_text);
}

bool save_encrypted_store(std::string_view pin, const Document& data, VerifierMemo* memo, StoreKey* key) {
    try {
        write_encrypted_store(pin, data, memo, key);
        return true;
    } catch (const std::exception& e) {
        log_line(std::string("Error saving encrypted store: ") + e.what());
        return false;
    }
}

Document load_encrypted_store(std::string_view pin) {
    const fs::path dir = get_storage_dir();
    const MetaRecord meta = read_meta(dir);
    const bool has_pending = is_there(dir / PENDING_STORE_FILE_NAME);
    if (!is_there(dir / STORE_FILE_NAME) && !(has_pending && usable_salt(meta))) {
        Document first = default_initial_data();
        write_encrypted_store(pin, first);
        return first;
    }
    Opened opened = open_newest(dir, pin, meta);
    if (opened.from_pending) complete_interrupted_save(dir);
    else if (has_pending) set_aside_pending(dir);
    return std::move(opened.document);
}

Document open_encrypted_store(std::string_view pin) {
    const fs::path dir = get_storage_dir();
    const MetaRecord meta = read_meta(dir);
    if (!is_there(dir / STORE_FILE_NAME) && !is_there(dir / PENDING_STORE_FILE_NAME))
        throw Failure("no notes store in " + path_text(dir));
    return std::move(open_newest(dir, pin, meta).document);
}

Document open_stamped_store(const StoreStamp& files, std::string_view pin) {
    const MetaRecord meta = parse_meta(files.meta_text);
    if (!usable_salt(meta)) throw ValueError(MISSING_SECURITY_METADATA);
    return parse_document(decrypt_data(files.token, pin, hex_decode(*meta.salt)));
}

std::optional<StoreStamp> store_stamp() noexcept {
    try {
        return stamp_files(storage_dir_path());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

StoreKey derive_store_key(const fs::path& dir, std::string_view pin) {
    const MetaRecord meta = read_meta(dir);
    if (!usable_salt(meta)) throw ValueError(MISSING_SECURITY_METADATA);
    StoreKey key;
    key.salt = hex_decode(*meta.salt);
    key.key = derive_key_material(pin, key.salt);
    return key;
}

void install_store_files(const fs::path& dir, std::string_view token, std::string_view meta_text) {
    const fs::path pending = dir / PENDING_STORE_FILE_NAME;
    // Whatever a crash left waiting is kept, not written over.
    set_aside_pending(dir);
    write_file_atomically(pending, token);
    try {
        write_file_atomically(dir / META_FILE_NAME, meta_text);
    } catch (...) {
        std::error_code ignored;
        fs::remove(pending, ignored);
        throw;
    }
    move_file_atomically(pending, dir / STORE_FILE_NAME);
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
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != LOCK_FILE_NAME) entries.push_back(entry.path());
    } catch (const std::exception& e) {
        log_line(std::string("Error resetting data: ") + e.what());
        return false;
    }
    // The sealed notes go first and their salt last, so that a wipe stopped
    // half-way never leaves a store without the salt that opens it.
    auto rank = [](const fs::path& item) {
        const std::string name = path_text(item.filename());
        if (holds_sealed_notes(name)) return 0;
        return name == META_FILE_NAME ? 2 : 1;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&rank](const fs::path& a, const fs::path& b) { return rank(a) < rank(b); });
    auto notes_left = [&dir] {
        std::error_code error;
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
            if (holds_sealed_notes(path_text(it->path().filename()))) return true;
        return static_cast<bool>(error);
    };
    for (const fs::path& item : entries) {
        if (rank(item) == 2 && notes_left()) continue;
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
    return !notes_left() && !is_there(dir / META_FILE_NAME) && !is_there(dir / BACKUPS_FOLDER_NAME);
}

}  // namespace orvenda
