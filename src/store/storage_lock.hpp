// Who holds a storage folder: the app for as long as it runs, the command-line
// companion while it writes. The lock is the system's lock on a file inside
// the folder itself, so every process that opens the folder sees it, whatever
// its environment (a cron job, su, env -i). A holder that dies lets go with
// its process.
#pragma once

#include <filesystem>
#include <string>

namespace orvenda {

class StorageLock {
public:
    enum class State {
        Held,           // this process holds the folder now
        HeldElsewhere,  // another process does (or another lock in this one)
        Unavailable,    // the lock itself can't be made (see reason())
    };

    // Tries to take the lock of this storage folder without waiting, creating
    // the folder (owner-only) when it is missing. Never throws.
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
    // Where the app's raise socket lives: the session's runtime folder when
    // there is one, else the home folder.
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
