/*
 * Ties a storage folder's lock to a local wxWidgets IPC service named after the same folder. The
 * constructor takes the lock, and the caller then reads its state. The holder serves raise
 * requests; a later start connects as a client, sends one and learns whether it was accepted.
 */
#include "single_instance.hpp"

#include "log.hpp"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <cstdio>

namespace orvenda {
namespace {

constexpr const char* RAISE_TOPIC = "raise";

class RaiseConnection : public wxConnection {
public:
    // Answers true even when no window is shown: the asker learns that the request arrived, not
    // that a window came up.
    bool OnExec(const wxString&, const wxString&) override {
        // A window that is closing stays hidden: its process is saving.
        if (wxWindow* window = wxTheApp->GetTopWindow(); window && window->IsShown()) {
            if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) top->Iconize(false);
            window->Raise();
            if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) top->RequestUserAttention();
        }
        return true;
    }
};

class RaiseServer : public wxServer {
public:
    wxConnectionBase* OnAcceptConnection(const wxString& topic) override {
        return topic == RAISE_TOPIC ? new RaiseConnection : nullptr;
    }
};

}  // namespace

SingleInstance::SingleInstance(const std::filesystem::path& storage_dir)
    : name_(StorageLock::name_for(storage_dir)), lock_(storage_dir) {
#ifdef __UNIX__
    service_ = path_text(StorageLock::runtime_folder() / ("." + name_ + ".sock"));
#else
    service_ = name_;
#endif
}

SingleInstance::~SingleInstance() {
    server_.reset();
#ifdef __UNIX__
    // Only the lock's holder removes the socket, or a second start would delete the running one's
    // as it exits. lock_ is destroyed after this body, so the removal comes before the lock can
    // pass to a new process.
    if (lock_.state() == StorageLock::State::Held) std::remove(service_.c_str());
#endif
}

bool SingleInstance::another_is_running() const { return lock_.state() == StorageLock::State::HeldElsewhere; }

bool SingleInstance::ask_running_to_raise() const {
    wxClient client;
    std::unique_ptr<wxConnectionBase> connection(
        client.MakeConnection("localhost", wxString::FromUTF8(service_), RAISE_TOPIC));
    if (!connection) return false;
    const bool done = connection->Execute(wxString(RAISE_TOPIC));
    connection->Disconnect();
    return done;
}

void SingleInstance::serve_raise_requests() {
#ifdef __UNIX__
    std::remove(service_.c_str());  // a socket left by a crashed run; we hold the lock
#endif
    server_ = std::make_unique<RaiseServer>();
    if (!server_->Create(wxString::FromUTF8(service_))) server_.reset();
}

}  // namespace orvenda
