#include "storage_lock.hpp"

#include "codec.hpp"
#include "log.hpp"
#include "storage.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace orvenda {

std::string StorageLock::name_for(const std::filesystem::path& storage_dir) {
    const std::string path = path_text(storage_dir);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(path.data(), path.size(), digest, &length, EVP_sha256(), nullptr);
    return "orvenda-" + hex_encode(digest, 8);
}

#ifdef _WIN32

// A byte-range lock on the lock file, through a handle that shares neither
// deleting nor renaming: the file stays while it is held, and the system lets
// go of the lock when the holder's handle closes, however its process ends.
StorageLock::StorageLock(const std::filesystem::path& storage_dir) {
    const std::filesystem::path file = storage_dir / LOCK_FILE_NAME;
    try {
        create_storage_folder(storage_dir);
    } catch (const std::exception& e) {
        reason_ = e.what();
        return;
    }
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        reason_ = "can't open " + path_text(file) + ": " + std::system_category().message(static_cast<int>(GetLastError()));
        return;
    }
    OVERLAPPED first_byte{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
        handle_ = handle;
        state_ = State::Held;
        return;
    }
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (error == ERROR_LOCK_VIOLATION) state_ = State::HeldElsewhere;
    else reason_ = "can't lock " + path_text(file) + ": " + std::system_category().message(static_cast<int>(error));
}

StorageLock::~StorageLock() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

std::filesystem::path StorageLock::runtime_folder() {
    std::error_code ignored;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && std::filesystem::is_directory(runtime, ignored))
        return runtime;
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    return "/tmp";
}

// An advisory lock on the lock file: the kernel lets go of it when the holder
// exits in any way, so a crash never leaves the folder locked. The file stays:
// a wipe leaves it, for a process that locked a new file of that name while
// the app held the old one would hold the folder too.
StorageLock::StorageLock(const std::filesystem::path& storage_dir) {
    const std::filesystem::path file = storage_dir / LOCK_FILE_NAME;
    try {
        create_storage_folder(storage_dir);
    } catch (const std::exception& e) {
        reason_ = e.what();
        return;
    }
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        reason_ = "can't open " + path_text(file) + ": " + std::strerror(errno);
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
        return;
    }
    if (errno == EWOULDBLOCK) state_ = State::HeldElsewhere;
    else reason_ = "can't lock " + path_text(file) + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
}

StorageLock::~StorageLock() {
    if (fd_ >= 0) ::close(fd_);
}

#endif

}  // namespace orvenda
