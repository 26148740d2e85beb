// The main window: a frame holding the engine's view that shows the page,
// with the page bridge, the rules on what the view may show, the close that
// lets the page hand over its last edits first, and recovery from a lost page
// process.
#pragma once

#include "api.hpp"
#include "bridge.hpp"
#include "call_queue.hpp"
#include "file_dialogs.hpp"
#include "page_view.hpp"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <chrono>
#include <deque>
#include <cstddef>
#include <memory>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvenda {

class MainWindow : public wxFrame {
public:
    // `exit_status` becomes 1 when the engine's view could not be made.
    MainWindow(Api& api, const std::filesystem::path& page, const std::filesystem::path& base_dir, int& exit_status);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // For the end of the desktop session, when the process may be ended as
    // soon as this returns: closes as usual, but waits (within the bound) for
    // the page's save and the closing flush before returning.
    void close_and_wait();

    // Whether the window has begun to close (it is then hidden).
    [[nodiscard]] bool closing() const { return stage_ != Stage::Open; }

private:
    enum class Stage { Open, WaitingForPage, Closed };

    void on_page_message(std::string_view message, std::string_view url);
    void on_handled(Handled& handled, unsigned page);
    void answer_page(std::string reply, unsigned page);
    bool on_navigating(const std::string& url);
    void on_close(wxCloseEvent& event);
    void finish_close(const std::string& why);
    void on_page_gone(const std::string& reason);
    void retry_kept_notes_later();
    void show_file_dialog(const std::shared_ptr<DialogCall>& call, unsigned page);
    void show_page_failure();
    void show_engine_failure(const std::string& problem);
    void show_message(const std::string& text);
    void paint_opening();
    void start_page();
    void show_page();

    Api& api_;
    Bridge bridge_;
    std::string page_url_;
    std::unique_ptr<PageView> view_;
    int& exit_status_;
    wxPanel* opening_ = nullptr;  // in place of the view until the page has loaded
    bool start_asked_ = false;
    Stage stage_ = Stage::Open;
    // Which page the view shows: one more after each lost page. A call is
    // answered only to the page that made it; the one after never asked.
    unsigned page_ = 0;
    unsigned page_told_of_ = ~0u;  // the last lost page whose answers were dropped, for the log
    wxTimer start_timer_;  // starts the page when the window was never painted
    wxTimer close_timer_;
    wxTimer trim_timer_;  // hands the calls' memory back once they stop coming
    wxTimer kept_timer_;  // writes the notes a lost page left again, while the write fails
    wxTimer ahead_timer_;  // lets go of the store opened ahead, if the page never asked for it
    std::deque<std::chrono::steady_clock::time_point> page_losses_;
    std::unique_ptr<FileDialogs> dialogs_ = make_file_dialogs();
    // The page's calls and the closing writes, in order, off this thread.
    // Last, so that it finishes its jobs while everything they use is there.
    CallQueue queue_;
};

}  // namespace orvenda
