/*
 * Finds out whether this storage folder is already in use and, if so, has the running process
 * bring its window forward. The constructor derives one name from the folder and uses it for both
 * the lock file and the raise service, so that starts with the same path text meet. Callers check
 * another_is_running first: a later start calls ask_running_to_raise, while the first one calls
 * serve_raise_requests, which relies on holding the lock.
 */
#include "single_instance.hpp"

#include "codec.hpp"
#include "log.hpp"

#include <openssl/evp.h>

#include <wx/app.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <cstdlib>

namespace orvenda {
namespace {

constexpr const char* RAISE_TOPIC = "raise";

// A short stable name per storage folder, safe in file and service names.
std::string instance_name(const std::filesystem::path& storage_dir) {
    const std::string path = path_text(storage_dir);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(path.data(), path.size(), digest, &length, EVP_sha256(), nullptr);
    // Eight bytes of the digest give 16 hex digits, so the name is 24 characters however long the
    // path is, which also keeps the Unix socket path short.
    return "orvenda-" + hex_encode(digest, 8);
}

// Two starts must resolve to the same folder here, or neither sees the other's lock.
std::filesystem::path lock_folder() {
#ifdef __UNIX__
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && std::filesystem::is_directory(runtime))
        return runtime;
#endif
    return wxGetHomeDir().utf8_string();
}

class RaiseConnection : public wxConnection {
public:
    bool OnExec(const wxString&, const wxString&) override {
        if (wxWindow* window = wxTheApp->GetTopWindow()) {
            window->Show();
            if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) top->Iconize(false);
            window->Raise();
            // Window managers may refuse to hand over the focus, so the user is alerted as well.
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

SingleInstance::SingleInstance(const std::filesystem::path& storage_dir) : name_(instance_name(storage_dir)) {
    const std::filesystem::path folder = lock_folder();
#ifdef __UNIX__
    service_ = path_text(folder / ("." + name_ + ".sock"));
#else
    service_ = name_;
#endif
    checker_.Create(wxString::FromUTF8("." + name_ + ".lock"), wxString::FromUTF8(path_text(folder)));
}

SingleInstance::~SingleInstance() {
    server_.reset();
#ifdef __UNIX__
    // Only the lock holder deletes the socket; a second start that exits would otherwise cut off
    // the running process.
    if (!checker_.IsAnotherRunning()) std::remove(service_.c_str());
#endif
}

bool SingleInstance::another_is_running() const { return checker_.IsAnotherRunning(); }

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
    // Without a server the program still runs; later starts just get no answer.
    if (!server_->Create(wxString::FromUTF8(service_))) server_.reset();
}

}  // namespace orvenda
