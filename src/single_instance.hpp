// One window per storage folder: a second start on the same store opens no
// window of its own, and asks the running one to come to the front.
#pragma once

#include <wx/ipc.h>
#include <wx/snglinst.h>

#include <filesystem>
#include <memory>
#include <string>

namespace orvenda {

class SingleInstance {
public:
    explicit SingleInstance(const std::filesystem::path& storage_dir);
    ~SingleInstance();

    // Whether another process already holds this storage folder.
    [[nodiscard]] bool another_is_running() const;

    // Asks the running process to bring its window to the front. Returns
    // whether it answered.
    bool ask_running_to_raise() const;

    // In the first process: answer raise requests from later starts.
    void serve_raise_requests();

private:
    std::string name_;
    std::string service_;
    wxSingleInstanceChecker checker_;
    std::unique_ptr<wxServer> server_;
};

}  // namespace orvenda
