// Who holds a storage folder: the app for as long as it runs, the command-line
// companion while it writes. A holder that dies lets go with its process.
#pragma once

#include <filesystem>
#include <string>

namespace orvenda {

class StorageLock {
public:
    enum class State {
        Held,           // this process holds the folder now
        HeldElsewhere,  // another process does
        Unavailable,    // the lock itself can't be made (see reason())
    };

    // Tries to take the lock of this storage folder without waiting. Never throws.
    explicit StorageLock(const std::filesystem::path& storage_dir);
    ~StorageLock();
    StorageLock(const StorageLock&) = delete;
    StorageLock& operator=(const StorageLock&) = delete;

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

    // A short name of the folder, the same in every process, fit for file and
    // service names.
    [[nodiscard]] static std::string name_for(const std::filesystem::path& storage_dir);

#ifndef _WIN32
    // Where lock files and the app's raise socket live: the session's runtime
    // folder when there is one, else the home folder.
    [[nodiscard]] static std::filesystem::path runtime_folder();
#endif

private:
    State state_ = State::Unavailable;
    std::string reason_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace orvenda
