// orvenda: the desktop program. Checks the page and the engine's module,
// creates the host API, opens the window on the page and runs until the
// window closes.
#include "api.hpp"
#include "app_paths.hpp"
#include "engine_module.hpp"
#include "heap.hpp"
#include "log.hpp"
#include "single_instance.hpp"
#include "storage.hpp"
#include "window.hpp"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/socket.h>

#include <csignal>
#include <filesystem>
#include <memory>

namespace orvenda {
namespace {

// Closes the window as if the user had: the closing flush runs, then the
// event loop ends. wx calls this from the event loop, not the signal context.
void close_main_window(int) {
    if (wxWindow* window = wxTheApp ? wxTheApp->GetTopWindow() : nullptr) window->Close(true);
    // The closed frame is deleted, and the loop left, at the next idle time;
    // a signal arrives with no event behind it to bring one.
    wxWakeUpIdle();
}

class OrvendaApp : public wxApp {
public:
    OrvendaApp(Api& api, std::filesystem::path page, std::filesystem::path base_dir)
        : api_(api), page_(std::move(page)), base_dir_(std::move(base_dir)) {}

    // No command-line options: the base class's parsing is not called.
    bool OnInit() override {
        // Toolkit messages go to standard error: a modal message box would hold
        // the window open with no one to answer it.
        delete wxLog::SetActiveTarget(new wxLogStderr());  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): wx owns it
        wxSocketBase::Initialize();
        wxImage::AddHandler(new wxPNGHandler);  // the window icons
        if (!claim_storage_folder()) return false;

        if (is_packaged_build()) {
            try {
                (void)api_.create_shortcuts();  // keeps the shortcuts pointing here; the result is not shown
            } catch (...) {
            }
        }

        auto* window = new MainWindow(api_, page_, base_dir_, exit_status_);  // owned by wx from here on
        SetTopWindow(window);
#ifdef __UNIX__
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) SetSignalHandler(signal, close_main_window);
#endif
        // Logout or shutdown: the page saves and the flush runs as on any close.
        // Asked first, the window starts closing but never vetoes the end; told
        // it is ending, it finishes within the bound before the process may go.
        Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) { close_main_window(0); });
        Bind(wxEVT_END_SESSION, [window](wxCloseEvent& event) {
            window->close_and_wait();
            event.Skip();  // the toolkit's own clean-up and exit
        });
        log_line("Launching Orvenda (Кордиса) Desktop Application...");
        window->Show();
        return true;
    }

    // One window per storage folder. Returns false when another process holds
    // it (and has been asked to come to the front). A lock that can't be made
    // (no home folder, a read-only one) skips the check rather than the app:
    // the page then reports the storage problem itself.
    bool claim_storage_folder() {
        std::string problem;
        try {
            instance_ = std::make_unique<SingleInstance>(storage_dir_path());
            problem = instance_->lock_problem();
        } catch (const std::exception& e) {
            problem = e.what();
        }
        if (!problem.empty()) {
            log_line("[Host] Skipped the one-window check: " + problem);
            return true;
        }
        if (instance_->another_is_running()) {
            const bool raised = instance_->ask_running_to_raise();
            log_line(raised ? "Orvenda is already running on this storage folder; brought its window to the front."
                            : "Orvenda is already running on this storage folder.");
            return false;
        }
        instance_->serve_raise_requests();
        return true;
    }

    int OnExit() override {
        instance_.reset();
        return wxApp::OnExit();
    }

    // 0, or 1 when the window could not show the page (no engine).
    [[nodiscard]] int exit_status() const { return exit_status_; }

private:
    Api& api_;
    std::filesystem::path page_;
    std::filesystem::path base_dir_;
    std::unique_ptr<SingleInstance> instance_;
    int exit_status_ = 0;
};

}  // namespace
}  // namespace orvenda

int main(int argc, char** argv) {
    using namespace orvenda;
    keep_freed_memory_for_reuse();
    const std::filesystem::path base_dir = get_base_dir();
    const std::filesystem::path ui_html = base_dir / "ui" / "index.html";
    if (!std::filesystem::exists(ui_html)) {
        log_line("Error: UI file not found at " + path_text(ui_html));
        return 1;
    }
    // Loaded only once the window is on screen; a module that is not even
    // there is found now, before any window.
    if (const std::string missing = missing_engine_module(); !missing.empty()) {
        log_line("Error: the web engine's module " + missing);
        return 1;
    }

    Api api;
    prepare_engine_environment();
    auto* app = new OrvendaApp(api, ui_html, base_dir);
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv)) return 1;
    // A second start ends here, with status 0, before any window exists.
    if (!app->CallOnInit()) {
        wxEntryCleanup();
        return 0;
    }
    app->OnRun();
    app->OnExit();
    const int status = app->exit_status();
    wxEntryCleanup();  // deletes the app
    return status;
}
