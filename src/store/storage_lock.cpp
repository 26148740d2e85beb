#include "storage_lock.hpp"

#include "codec.hpp"
#include "log.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// A named mutex per folder in the user's session: it exists while any process
// holds a handle to it, so the first creator is the holder.
StorageLock::StorageLock(const std::filesystem::path& storage_dir) {
    const std::string name = "Local\\" + name_for(storage_dir) + ".lock";
    const std::wstring wide(name.begin(), name.end());  // ASCII: a prefix and hex digits
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    if (!mutex) {
        reason_ = "can't create the lock " + name + ": " + std::to_string(GetLastError());
        return;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        state_ = State::HeldElsewhere;
        return;
    }
    handle_ = mutex;
    state_ = State::Held;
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

// An advisory lock on a small file: the kernel lets go of it when the holder
// exits in any way, so a crash never leaves the folder locked. The file stays.
StorageLock::StorageLock(const std::filesystem::path& storage_dir) {
    std::string name = ".";
    name += name_for(storage_dir);
    name += ".lock";
    const std::filesystem::path file = runtime_folder() / name;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        reason_ = "can't open " + path_text(file) + ": " + std::strerror(errno);
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
        // The holder's process number, as earlier versions wrote it there:
        // they take a file naming a live process as held, a dead one as free.
        const std::string pid = std::to_string(::getpid()) + "\n";
        if (::ftruncate(fd_, 0) == 0) (void)!::write(fd_, pid.data(), pid.size());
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
