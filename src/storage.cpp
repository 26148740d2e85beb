/*
 * Keeps the notes as a sealed store file with a small metadata record beside it. Saving reads the
 * record for its salt, seals the document, writes the store and then rewrites the record with the
 * salt and PIN verifier that belong to it; loading needs the salt from the record before it can
 * decrypt. A record that can't be read counts as the defaults, which loading then reports as
 * missing metadata. The functions share state only through the folder itself.
 */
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
    // An empty variable counts as unset; otherwise the store would land relative to the current
    // folder.
    if (const wchar_t* appdata = _wgetenv(L"APPDATA"); appdata && *appdata) return fs::path(appdata);
    const wchar_t* home = _wgetenv(L"USERPROFILE");
    if (!home || !*home) throw Failure("neither APPDATA nor USERPROFILE is set");
    return fs::path(home) / L"AppData" / L"Roaming";
}

void create_folder_chain(const fs::path& dir) { fs::create_directories(dir); }

#else

fs::path storage_root() {
    if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".config";
    // HOME can be missing, for example in a service's environment, so the account's own entry is
    // the fallback.
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && *user->pw_dir)
        return fs::path(user->pw_dir) / ".config";
    throw Failure("the home folder is unknown");
}

// Every folder this creates is owner-only from the start, whatever the umask.
void create_folder_chain(const fs::path& dir) {
    fs::path partial;
    for (const fs::path& part : dir) {
        partial /= part;
        // Works through the path one prefix at a time, such as /, /home, /home/x. EEXIST is
        // accepted even when a plain file is in the way; get_storage_dir checks the final result
        // for that.
        if (::mkdir(partial.c_str(), S_IRWXU) != 0 && errno != EEXIST)
            throw Failure("can't create folder " + path_text(partial) + ": " + std::strerror(errno));
    }
}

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
    // The size is only a first guess. A 100-byte file fills the buffer in one read without setting
    // end-of-file, and the loop below then reads 0 bytes and stops. A file that grew is appended
    // in 64 KiB pieces, one that shrank is cut by the resize, and an unknown size starts from 0.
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

// The metadata record in this storage folder, or the defaults.
MetaRecord read_meta(const fs::path& dir) {
    try {
        const fs::path path = dir / META_FILE_NAME;
        if (!fs::exists(path)) return MetaRecord{};
        return parse_meta(read_file_bytes(path));
    } catch (const std::exception&) {
        return MetaRecord{};  // unreadable metadata reads as the defaults
    }
}

}  // namespace

fs::path get_storage_dir() {
    fs::path dir = storage_root() / APP_NAME;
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
        // A fresh record, so members read before the exception are not returned half filled.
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
    // has_pin_json is spliced in unescaped and must be one valid JSON value, while the two texts
    // are escaped. The compact text is then parsed again just to get the indented layout.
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

void write_encrypted_store(std::string_view pin, const Document& data) {
    if (!data.is_object) throw Failure("the notes document is not a JSON object");
    const fs::path dir = get_storage_dir();
    const MetaRecord meta = read_meta(dir);
    std::optional<std::string> salt;
    // An absent or empty salt leaves the optional unset. The salt that was really used comes back
    // in sealed.salt, and the verifier and the record are built from that one so that they fit the
    // store.
    if (meta.salt && !meta.salt->empty()) salt = hex_decode(*meta.salt);
    const Sealed sealed = encrypt_data(data.text, pin, std::move(salt));
    write_file_atomically(dir / STORE_FILE_NAME, sealed.token);
    const std::string verifier = hash_pin(pin, sealed.salt);
    const std::string salt_hex = hex_encode(reinterpret_cast<const unsigned char*>(sealed.salt.data()), sealed.salt.size());
    write_file_atomically(dir / META_FILE_NAME, format_meta(data.has_pin, verifier, salt_hex));
}

bool save_encrypted_store(std::string_view pin, const Document& data) {
    try {
        write_encrypted_store(pin, data);
        return true;
    } catch (const std::exception& e) {
        log_line(std::string("Error saving encrypted store: ") + e.what());
        return false;
    }
}

Document load_encrypted_store(std::string_view pin) {
    const fs::path dir = get_storage_dir();
    if (!fs::exists(dir / STORE_FILE_NAME)) {
        // First use: the save may fail and is then only logged, yet the caller still gets the
        // document.
        Document first = default_initial_data();
        (void)save_encrypted_store(pin, first);
        return first;
    }
    const MetaRecord meta = read_meta(dir);
    // read_meta does not throw on a bad record, so a lost or unreadable one shows up here as an
    // absent salt.
    if (!meta.salt || meta.salt->empty()) throw ValueError(MISSING_SECURITY_METADATA);
    const std::string salt = hex_decode(*meta.salt);
    std::string text = decrypt_data(read_file_bytes(dir / STORE_FILE_NAME), pin, salt);
    return parse_document(std::move(text));
}

bool verify_pin(std::string_view pin) {
    const MetaRecord meta = get_meta();
    if (!meta.salt || meta.salt->empty() || !meta.pin_hash || meta.pin_hash->empty()) return true;
    // The entered PIN is hashed with the stored salt and compared in a time that does not depend
    // on how many leading characters match.
    return equal_in_constant_time(hash_pin(pin, hex_decode(*meta.salt)), *meta.pin_hash);
}

bool reset_all_data() {
    // The paths are gathered first because deleting entries during the listing leaves it
    // unspecified whether they still turn up.
    std::vector<fs::path> entries;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(get_storage_dir()))
            entries.push_back(entry.path());
    } catch (const std::exception& e) {
        log_line(std::string("Error resetting data: ") + e.what());
        return false;
    }
    for (const fs::path& item : entries) {
        try {
            // symlink_status looks at the link itself, so a link to a folder elsewhere is deleted
            // as a link and its target is left alone.
            const fs::file_status status = fs::symlink_status(item);
            if (fs::is_regular_file(status) || fs::is_symlink(status)) fs::remove(item);
            else if (fs::is_directory(status)) fs::remove_all(item);
        } catch (const std::exception& e) {
            log_line("Error removing " + path_text(item) + ": " + e.what());
        }
    }
    return true;
}

}  // namespace orvenda
