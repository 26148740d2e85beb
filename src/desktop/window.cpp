#include "window.hpp"

#include "app_paths.hpp"
#include "closing.hpp"
#include "engine_module.hpp"
#include "heap.hpp"
#include "log.hpp"
#include "page_url.hpp"
#include "secret.hpp"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/iconbndl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace orvenda {
namespace {

constexpr const char* WINDOW_TITLE = "Кордиса / Orvenda";
const std::string CHANNEL = "orvendaHost";
const wxSize WINDOW_SIZE(1000, 680);
const wxSize MINIMUM_SIZE(750, 500);
// Freed memory goes back to the system this long after the last call, not
// after each: calls that follow each other reuse the same pages instead of
// faulting in their 12 MB buffers anew (see heap.hpp), and an idle program
// still lets go. Small calls count too: a changes-only save is a short message
// that makes a whole new document here.
constexpr int TRIM_DELAY_MS = 2000;
// How long a close waits for the page to save what it has not saved yet.
constexpr int PAGE_CLOSE_WAIT_MS = 5000;
// A page process lost this often, this quickly, is not reloaded again.
constexpr std::size_t PAGE_LOSSES_TOLERATED = 3;
constexpr std::chrono::seconds PAGE_LOSS_WINDOW{60};
// How often the notes a lost page left are written again while that fails.
constexpr int KEPT_RETRY_MS = 30000;
// The page is started this long after the window at the latest, painted or not
// (a window that starts hidden is never painted).
constexpr int START_WITHOUT_PAINT_MS = 1000;
// The store opened ahead of the page's unlock is let go this long after the
// window was made, if the page has not asked for it by then (it asks within a
// second): it holds every note.
constexpr int OPENED_AHEAD_KEPT_MS = 10000;

wxIconBundle window_icons(const std::filesystem::path& assets) {
    wxIconBundle icons;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const std::filesystem::path png = assets / ("icon-" + std::to_string(size) + ".png");
        if (std::filesystem::exists(png)) icons.AddIcon(wxString::FromUTF8(path_text(png)), wxBITMAP_TYPE_PNG);
    }
    return icons;
}

}  // namespace

MainWindow::MainWindow(Api& api, const std::filesystem::path& page, const std::filesystem::path& base_dir,
                       int& exit_status)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(WINDOW_TITLE), wxDefaultPosition, WINDOW_SIZE),
      api_(api),
      bridge_(api, new_bridge_token()),
      page_url_(file_url(page)),
      exit_status_(exit_status) {
    SetMinSize(MINIMUM_SIZE);
    SetBackgroundColour(wxColour(0xFF, 0xFF, 0xFF));
    if (const wxIconBundle icons = window_icons(base_dir / "assets"); icons.GetIconCount() > 0) SetIcons(icons);

    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::on_close, this);
    close_timer_.SetOwner(this, wxWindow::NewControlId());
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            finish_close("[Host] The page did not hand over its last edits in 5 s; writing the document it last saved.");
        },
        close_timer_.GetId());
    trim_timer_.SetOwner(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, [](wxTimerEvent&) { return_free_memory_to_system(); }, trim_timer_.GetId());
    kept_timer_.SetOwner(this, wxWindow::NewControlId());
    Bind(
        wxEVT_TIMER,
        [this](wxTimerEvent&) {
            if (stage_ != Stage::Open) return;  // the closing flush writes them
            queue_.post([this] {
                if (retry_kept_notes(api_)) retry_kept_notes_later();
            });
        },
        kept_timer_.GetId());

    // While the window and the engine start, the worker opens the store the
    // page's first call will ask for when no PIN is chosen (see open_ahead).
    queue_.post([this] { api_.open_ahead(); });
    ahead_timer_.SetOwner(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { queue_.post([this] { api_.forget_opened_ahead(); }); },
         ahead_timer_.GetId());
    ahead_timer_.StartOnce(OPENED_AHEAD_KEPT_MS);

    // The window shows at once, with a quiet "opening" mark where the page
    // will be; the engine, which takes most of the start (its module loaded,
    // its view made), comes once that has reached the screen.
    opening_ = new wxPanel(this, wxID_ANY);
    opening_->SetBackgroundColour(wxColour(0xFF, 0xFF, 0xFF));
    opening_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint_opening(); });
    start_timer_.SetOwner(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { start_page(); }, start_timer_.GetId());
    start_timer_.StartOnce(START_WITHOUT_PAINT_MS);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(opening_, 1, wxEXPAND);
    SetSizer(sizer);
}

// The view goes while the window is whole: its events name the window.
MainWindow::~MainWindow() { view_.reset(); }

void MainWindow::paint_opening() {
    wxPaintDC dc(opening_);
    dc.SetTextForeground(wxColour(0x6B, 0x6F, 0x76));
    const wxString text = wxString::FromUTF8(WINDOW_TITLE);
    const wxSize area = opening_->GetClientSize();
    const wxSize extent = dc.GetTextExtent(text);
    dc.DrawText(text, (area.x - extent.x) / 2, (area.y - extent.y) / 2);
    // After this paint has reached the screen: the next turn of the loop.
    if (!start_asked_) {
        start_asked_ = true;
        CallAfter([this] { start_page(); });
    }
}

// The engine's view and the page in it. The view stays hidden until the page
// has loaded, so the window never shows an empty view between the two.
void MainWindow::start_page() {
    start_timer_.Stop();
    if (view_ || stage_ != Stage::Open || exit_status_ != 0) return;
    std::string problem;
    const MakePageView make_view = load_page_view_maker(problem);
    if (!make_view) {
        show_engine_failure(problem);
        return;
    }
    PageViewSetup setup{CHANNEL, bridge_script(CHANNEL, bridge_.token()), path_text(page_extensions_dir()), {}};
    PageViewEvents& events = setup.events;
    events.message = [this](std::string_view message, std::string_view url) { on_page_message(message, url); };
    events.loaded = [this] { show_page(); };
    events.navigating = [this](const std::string& url) { return on_navigating(url); };
    events.new_window = [](const std::string& url) {
        if (is_web_link(url)) wxLaunchDefaultBrowser(wxString::FromUTF8(url));
    };
    // The page names the app in its language; nothing else ever goes there.
    events.title = [this](const std::string& title) { SetTitle(wxString::FromUTF8(title)); };
    events.page_gone = [this](const std::string& reason) { on_page_gone(reason); };
    events.drag_passed = [this](std::uint64_t drag, std::vector<std::string> paths) {
        api_.drag_passed(drag, std::vector<std::filesystem::path>(paths.begin(), paths.end()));
    };
    events.drag_dropped = [this](std::uint64_t drag) { api_.drag_dropped(drag); };
    events.log = [](const std::string& line) { log_line(line); };
    view_.reset(make_view(this, setup));
    if (!view_) {
        show_engine_failure("the engine could not make its view");
        return;
    }
    GetSizer()->Add(view_->window(), 1, wxEXPAND);
    view_->load(page_url_);
}

void MainWindow::show_page() {
    if (!opening_) return;
    opening_->Destroy();
    opening_ = nullptr;
    view_->window()->Show();
    Layout();
    view_->focus();  // keys typed into the window go to the page
}

void MainWindow::on_page_message(std::string_view message, std::string_view url) {
    // Only the app's own page holds the token; the URL check is a second lock.
    if (!is_app_page(url, page_url_)) {
        log_line("[Host] Refused a call from " + std::string(url));
        return;
    }
    if (stage_ == Stage::Closed) return;
    // Handled on the call queue, in the order sent; the answer comes back here.
    queue_.post([this, message = std::string(message), page = page_]() mutable {
        auto handled = std::make_shared<Handled>(bridge_.handle(message));
        wipe(message);  // it may carry the PIN and every note
        CallAfter([this, handled, page] { on_handled(*handled, page); });
        // The save is answered: its daily backup now, before the next call.
        api_.take_deferred_backup();
    });
}

void MainWindow::on_handled(Handled& handled, unsigned page) {
    if (handled.outcome == Handled::Outcome::Refused) {
        log_line("[Host] Refused a call that did not come from the app's page");
        return;
    }
    if (handled.outcome == Handled::Outcome::Dialog) {
        // After this handler: the dialog's own event loop must not run inside it.
        CallAfter([this, call = handled.dialog, page] { show_file_dialog(call, page); });
        return;
    }
    if (page != page_) {  // from the page that was lost: its events are over too
        if (handled.reply) answer_page(std::move(*handled.reply), page);
        return;
    }
    if (handled.outcome == Handled::Outcome::Event) {
        if (handled.event == SPELLING_EVENT) {
            view_->set_spell_checking(handled.detail);
            if (handled.reply) answer_page(std::move(*handled.reply), page);
            return;
        }
        // The keys typed last have reached the page: the window can go.
        if (handled.event == CLOSE_SETTLED_EVENT && stage_ == Stage::WaitingForPage) Hide();
        if (handled.event == CLOSE_READY_EVENT && stage_ == Stage::WaitingForPage) {
            if (handled.detail == "saved") finish_close("");
            else if (handled.detail == "no-hook")
                finish_close("[Host] The page has no closing hook; writing the document it last saved.");
            else
                finish_close("[Host] The page could not save its last edits; writing the document it last sent.");
        }
        return;
    }
    if (handled.outcome == Handled::Outcome::Unreadable)
        log_line("[Host] Could not read a call from the app's page: " + handled.problem);
    if (handled.reply) answer_page(std::move(*handled.reply), page);
}

void MainWindow::answer_page(std::string reply, unsigned page) {
    if (page != page_) {
        wipe(reply);  // it may carry every note
        if (page_told_of_ != page) log_line("[Host] Dropped the answers to the calls of the page that was lost.");
        page_told_of_ = page;
        return;
    }
    view_->send_reply(std::move(reply));
    // Later, once the engine has let go of the message and the reply too.
    trim_timer_.StartOnce(TRIM_DELAY_MS);
}

// The dialog is modal to the window; the page's other calls (saves) go on
// meanwhile on the call queue. The files are written or read there too.
void MainWindow::show_file_dialog(const std::shared_ptr<DialogCall>& call, unsigned page) {
    std::vector<std::filesystem::path> chosen;
    if (stage_ == Stage::Open && page == page_) {
        const std::string& lang = call->lang;
        if (call->kind == DialogCall::Kind::Save) {
            if (auto path = dialogs_->choose_save(*this, call->prepared.kind, call->prepared.file_name, lang))
                chosen.push_back(std::move(*path));
        } else if (call->kind == DialogCall::Kind::Folder) {
            if (auto folder = dialogs_->choose_folder(*this, lang)) chosen.push_back(std::move(*folder));
        } else if (call->kind == DialogCall::Kind::OpenFolder) {
            if (auto folder = dialogs_->choose_import_folder(*this, lang)) chosen.push_back(std::move(*folder));
        } else {
            chosen = dialogs_->choose_open(*this, lang);
        }
    }
    queue_.post([this, call, chosen = std::move(chosen), page] {
        auto reply = std::make_shared<std::string>(bridge_.finish_dialog(*call, chosen));
        CallAfter([this, reply, page] { answer_page(std::move(*reply), page); });
    });
}

// Only the app's own page is shown; web links go to the system's browser.
bool MainWindow::on_navigating(const std::string& url) {
    if (is_app_page(url, page_url_)) return true;
    if (is_web_link(url)) wxLaunchDefaultBrowser(wxString::FromUTF8(url));
    return false;
}

// Every way of closing comes here: the close button and system menu, the stop
// signals, the end of the desktop session. The window goes as soon as the keys
// typed last have reached the page (a hidden view would drop them); the
// process stays until the page has saved and the closing flush has run.
void MainWindow::on_close(wxCloseEvent& event) {
    if (stage_ != Stage::Open) {
        // A second request neither starts a second save nor cuts the first short.
        if (event.CanVeto()) event.Veto();
        return;
    }
    stage_ = Stage::WaitingForPage;
    if (dialogs_->is_open()) dialogs_->cancel();  // it answers the page as cancelled
    if (view_) view_->cancel_print_dialog();
    if (!view_ || !view_->window()->IsShown()) {  // no page (yet, or any more) to ask
        finish_close("");
        return;
    }
    view_->run_in_page(close_script(view_->keys_to_page()));
    close_timer_.StartOnce(PAGE_CLOSE_WAIT_MS);
}

void MainWindow::finish_close(const std::string& why) {
    if (stage_ != Stage::WaitingForPage) return;
    stage_ = Stage::Closed;
    close_timer_.Stop();
    Hide();
    if (!why.empty()) log_line(why);
    // After every call the page made before: a save under way is written
    // first, then the closing flush writes what the host holds.
    queue_.post([this] {
        on_closing(api_);
        CallAfter([this] {
            Destroy();  // the event loop ends with the last window
            // The frame is deleted, and the loop left, at the next idle time;
            // with the window hidden, no event may come to bring one.
            wxWakeUpIdle();
        });
    });
}

void MainWindow::close_and_wait() {
    if (stage_ == Stage::Open) Close(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PAGE_CLOSE_WAIT_MS);
    while (stage_ == Stage::WaitingForPage && std::chrono::steady_clock::now() < deadline) {
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->DispatchTimeout(50);
        else break;
    }
    finish_close("[Host] The page did not hand over its last edits in time; writing the document it last saved.");
    queue_.drain();  // the process may be ended as soon as this returns
}

// The page's process is gone: what the host holds is written, the session is
// forgotten, and the page starts over, unless it keeps being lost.
void MainWindow::on_page_gone(const std::string& reason) {
    if (stage_ == Stage::WaitingForPage) {
        finish_close("[Host] The page's process ended while closing (" + reason +
                     "); writing the document it last saved.");
        return;
    }
    if (stage_ != Stage::Open) return;
    const auto now = std::chrono::steady_clock::now();
    page_losses_.push_back(now);
    while (now - page_losses_.front() > PAGE_LOSS_WINDOW) page_losses_.pop_front();
    const bool give_up = page_losses_.size() >= PAGE_LOSSES_TOLERATED;
    log_line("[Host] The page's process ended (" + reason + "); " +
             (give_up ? "it keeps ending, so the page is not reloaded." : "reloading the page."));
    ++page_;  // what the lost page asked is not answered to the next one
    queue_.post([this] {  // after any save under way
        if (on_page_lost(api_)) retry_kept_notes_later();
    });
    if (give_up) show_page_failure();
    else view_->load(page_url_);
}

// From the call queue: the timer belongs to the window's thread.
void MainWindow::retry_kept_notes_later() {
    CallAfter([this] {
        if (stage_ == Stage::Open) kept_timer_.StartOnce(KEPT_RETRY_MS);
    });
}

// A plain message in place of the page, made by the toolkit, not the engine.
void MainWindow::show_page_failure() {
    show_page();
    view_->window()->Hide();
    show_message("The notes page stopped working several times in a row.\n"
                 "Everything up to its last save is safe on disk.\n"
                 "Close this window and start Orvenda again.\n\n"
                 "Страница заметок несколько раз подряд перестала работать.\n"
                 "Всё, что было сохранено, цело на диске.\n"
                 "Закройте окно и запустите приложение снова.");
}

// No engine, so no page: the window says so in place of the "opening" mark,
// and the program ends with status 1 when it is closed. No notes were shown,
// and a store opened ahead for the page is let go.
void MainWindow::show_engine_failure(const std::string& problem) {
    exit_status_ = 1;
    queue_.post([this] { api_.forget_opened_ahead(); });  // no page will ask for it
    log_line("Error: the web engine could not be loaded: " + problem);
    if (opening_) {
        opening_->Destroy();
        opening_ = nullptr;
    }
    show_message("The notes page can't be shown: the web engine could not be loaded.\n"
                 "Your notes were not opened and nothing was changed.\n"
                 "Reinstalling Orvenda should mend this.\n\n"
                 "Страницу заметок не показать: веб-движок не загрузился.\n"
                 "Заметки не открывались, ничего не изменено.\n"
                 "Переустановка приложения должна это исправить.\n\n" +
                 problem);
}

void MainWindow::show_message(const std::string& text) {
    auto* message = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(text), wxDefaultPosition, wxDefaultSize,
                                     wxALIGN_CENTRE_HORIZONTAL);
    GetSizer()->AddStretchSpacer();
    GetSizer()->Add(message, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 40);
    GetSizer()->AddStretchSpacer();
    Layout();
}

}  // namespace orvenda
