/*
 * Replaces files so that a reader finds either the old content or the new. write_file_atomically
 * picks a random temporary name next to the target, write_and_replace creates, fills, flushes and
 * renames it, and on POSIX flush_folder then makes the rename durable. The order matters: a rename
 * that reached the disk before the data could expose a partial file after a crash. The hook set by
 * set_write_fault_hook runs before each step, and an exception from it takes the same cleanup path
 * as a real error.
 */
#include "atomic_file.hpp"

#include "codec.hpp"
#include "errors.hpp"
#include "log.hpp"
#include "security.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvenda {
namespace {

// Shared by the code that makes the names and by is_temporary_file_name, so both change together.
constexpr std::string_view TEMP_MARKER = ".tmp-";
constexpr std::size_t CHUNK = 1 << 20;

WriteFaultHook& fault_hook() {
    static WriteFaultHook hook;
    return hook;
}

void before(WriteStep step, std::size_t written = 0) {
    if (fault_hook()) fault_hook()(step, written);
}

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    // Six random bytes become 12 hex digits. The name extends the target's own path, which keeps
    // both files in one folder and so on one file system, as a plain rename requires.
    const std::string suffix = hex_encode(reinterpret_cast<const unsigned char*>(random_bytes(6).data()), 6);
    std::filesystem::path temp = target;
    temp += std::string(TEMP_MARKER) + suffix;
    return temp;
}

#ifndef _WIN32  // only POSIX flushes the folder
std::filesystem::path folder_of(const std::filesystem::path& file) {
    // A bare file name has an empty parent, and opening an empty path would fail.
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}
#endif

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, const std::string& reason) {
    throw Failure(std::string(what) + " " + path_text(path) + ": " + reason);
}

#ifdef _WIN32

std::string last_error_text() { return std::system_category().message(static_cast<int>(GetLastError())); }

struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() { close(); }
    void close() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
};

// MOVEFILE_WRITE_THROUGH waits for the rename to reach the disk.
//
// Windows refuses to replace a read-only file (a store restored from a backup
// medium may come back so), where POSIX renames over it: the attribute is
// cleared just before, and put back if the replace fails all the same.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A target that doesn't exist yet gives INVALID_FILE_ATTRIBUTES and so counts as not
    // read-only.
    const DWORD attributes = GetFileAttributesW(to.c_str());
    const bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (read_only && !SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
        fail("can't clear the read-only attribute of", to, last_error_text());
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Taken before the attribute is restored, since that call may overwrite the last error.
        const std::string reason = last_error_text();
        if (read_only) SetFileAttributesW(to.c_str(), attributes);
        fail("can't replace", to, reason);
    }
}

void write_and_replace(const std::filesystem::path& temp, const std::filesystem::path& target, std::string_view content) {
    Handle file;
    before(WriteStep::Create);
    // Sharing mode 0 keeps others from opening the file meanwhile; CREATE_NEW fails if the name
    // exists.
    file.h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file.h == INVALID_HANDLE_VALUE) fail("can't create", temp, last_error_text());
    for (std::size_t at = 0; at < content.size(); at += CHUNK) {
        before(WriteStep::Write, at);
        // At most 1 MiB a call: 2.5 MiB goes out as 1, 1 and 0.5, and the count fits a DWORD.
        const DWORD n = static_cast<DWORD>(content.size() - at < CHUNK ? content.size() - at : CHUNK);
        DWORD done = 0;
        if (!WriteFile(file.h, content.data() + at, n, &done, nullptr) || done != n)
            fail("can't write", temp, last_error_text());
    }
    before(WriteStep::Flush);
    if (!FlushFileBuffers(file.h)) fail("can't flush", temp, last_error_text());
    // Windows won't rename a file while a handle without delete sharing is open on it.
    file.close();
    before(WriteStep::Rename);
    replace_file(temp, target);
}

#else

struct Descriptor {
    int fd = -1;
    ~Descriptor() { close(); }
    int close() {
        const int rc = fd >= 0 ? ::close(fd) : 0;
        // Cleared whatever close returned, so the destructor can't close a number that may since
        // belong to another file.
        fd = -1;
        return rc;
    }
};

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail("can't replace", to, std::strerror(errno));
}

void write_and_replace(const std::filesystem::path& temp, const std::filesystem::path& target, std::string_view content) {
    Descriptor file;
    before(WriteStep::Create);
    // O_EXCL: never write through a file or link that someone else put there.
    file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (file.fd < 0) fail("can't create", temp, std::strerror(errno));
    for (std::size_t at = 0; at < content.size();) {
        before(WriteStep::Write, at);
        const std::size_t n = content.size() - at < CHUNK ? content.size() - at : CHUNK;
        // write may take less than asked: `at` moves by what was accepted and the rest goes out in
        // the next round. An interrupted call repeats from the same offset.
        const ssize_t done = ::write(file.fd, content.data() + at, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) fail("can't write", temp, done < 0 ? std::strerror(errno) : "no space written");
        at += static_cast<std::size_t>(done);
    }
    before(WriteStep::Flush);
    if (::fsync(file.fd) != 0) fail("can't flush", temp, std::strerror(errno));
    // Some file systems, such as network ones, report a failed write only on close.
    if (file.close() != 0) fail("can't close", temp, std::strerror(errno));
    before(WriteStep::Rename);
    replace_file(temp, target);
}

// Makes the rename itself durable. By now the new file is in place, so a
// failure here is reported but leaves nothing to clean up.
void flush_folder(const std::filesystem::path& folder) {
    before(WriteStep::FlushFolder);
    Descriptor dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd < 0) fail("can't open folder", folder, std::strerror(errno));
    if (::fsync(dir.fd) != 0) fail("can't flush folder", folder, std::strerror(errno));
}

#endif

}  // namespace

void set_write_fault_hook(WriteFaultHook hook) { fault_hook() = std::move(hook); }

bool is_temporary_file_name(std::string_view file_name) { return file_name.find(TEMP_MARKER) != std::string_view::npos; }

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    const std::filesystem::path temp = temporary_path_for(target);
    try {
        write_and_replace(temp, target, content);
    } catch (...) {
        // By now unwinding has closed the file, which Windows needs before it can be deleted. The
        // error_code form keeps a failed removal from replacing the exception rethrown below.
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw;
    }
#ifndef _WIN32
    flush_folder(folder_of(target));
#endif
}

void move_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to) {
    before(WriteStep::Rename);
    replace_file(from, to);
#ifndef _WIN32
    // One flush covers both names because `from` and `to` share a folder.
    flush_folder(folder_of(to));
#endif
}

}  // namespace orvenda
