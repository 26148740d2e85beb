// One window per storage folder: a second start on the same store opens no
// window of its own, and asks the running one to come to the front.
#pragma once

#include "storage_lock.hpp"

#include <wx/ipc.h>

#include <filesystem>
#include <memory>
#include <string>

namespace orvenda {

class SingleInstance {
public:
    // Takes the storage folder's lock, creating the folder when it is missing.
    explicit SingleInstance(const std::filesystem::path& storage_dir);
    ~SingleInstance();

    // Whether another process already holds this storage folder.
    [[nodiscard]] bool another_is_running() const;

    // Why the folder's lock could not be made, or empty when it could.
    [[nodiscard]] const std::string& lock_problem() const { return lock_.reason(); }

    // Asks the running process to bring its window to the front. Returns
    // whether it answered.
    bool ask_running_to_raise() const;

    // In the first process: answer raise requests from later starts.
    void serve_raise_requests();

private:
    std::string name_;
    std::string service_;
    StorageLock lock_;
    std::unique_ptr<wxServer> server_;
};

}  // namespace orvenda
