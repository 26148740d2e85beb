/*
 * Shows the app's page in a web view that fills the frame, and carries calls between that page and
 * the Api. The constructor prepares the engine, the view, the message channel and the handlers,
 * and loads the page last. After that, a message is checked against the page's address, handled by
 * the bridge and answered through the same view. Navigation away from the page is vetoed, and web
 * links open in the default browser instead.
 */
#include "window.hpp"

#include "closing.hpp"
#include "heap.hpp"
#include "log.hpp"
#include "page_url.hpp"
#include "web_engine.hpp"

#include <wx/iconbndl.h>
#include <wx/sizer.h>
#include <wx/utils.h>

namespace orvenda {
namespace {

constexpr const char* WINDOW_TITLE = "Кордиса / Orvenda";
const std::string CHANNEL = "orvendaHost";
const wxSize WINDOW_SIZE(1000, 680);
const wxSize MINIMUM_SIZE(750, 500);
// 1,048,576 bytes, message and reply counted together: 600,000 in and 500,000 out reach it, though
// neither does alone.
constexpr std::size_t LARGE_CALL_BYTES = 1 << 20;

std::string utf8(const wxString& text) {
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

// Sizes without a file are skipped, so the bundle may come back empty; the constructor then sets
// no icons.
wxIconBundle window_icons(const std::filesystem::path& assets) {
    wxIconBundle icons;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const std::filesystem::path png = assets / ("icon-" + std::to_string(size) + ".png");
        if (std::filesystem::exists(png)) icons.AddIcon(wxString::FromUTF8(path_text(png)), wxBITMAP_TYPE_PNG);
    }
    return icons;
}

}  // namespace

MainWindow::MainWindow(Api& api, const std::filesystem::path& page, const std::filesystem::path& base_dir)
    : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(WINDOW_TITLE), wxDefaultPosition, WINDOW_SIZE),
      api_(api),
      bridge_(api, new_bridge_token()),
      page_url_(file_url(page)) {
    SetMinSize(MINIMUM_SIZE);
    SetBackgroundColour(wxColour(0xFF, 0xFF, 0xFF));
    if (const wxIconBundle icons = window_icons(base_dir / "assets"); icons.GetIconCount() > 0) SetIcons(icons);

    prepare_web_engine();
    // Edge WebView2 on Windows where it is installed; the platform's engine elsewhere.
    const bool edge = wxWebView::IsBackendAvailable(wxWebViewBackendEdge);
    view_ = wxWebView::New(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                           edge ? wxWebViewBackendEdge : wxWebViewBackendDefault);
    tune_web_view(*view_);
    view_->SetBackgroundColour(wxColour(0xFF, 0xFF, 0xFF));
    view_->EnableAccessToDevTools(false);
    view_->EnableContextMenu(true);
    // Listener and injected script take the same channel name, and both must be in place before
    // LoadURL, or the page could start without its token or a way to call.
    listen_to_page(*view_, CHANNEL,
                   [this](std::string_view message, std::string_view url) { on_page_message(message, url); });
    view_->AddUserScript(wxString::FromUTF8(bridge_script(CHANNEL, bridge_.token())), wxWEBVIEW_INJECT_AT_DOCUMENT_START);

    view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &MainWindow::on_navigating, this);
    view_->Bind(wxEVT_WEBVIEW_NEWWINDOW, &MainWindow::on_new_window, this);
    Bind(wxEVT_CLOSE_WINDOW, &MainWindow::on_close, this);

    // The frame owns the sizer and, as its parent, the view; neither is deleted by hand.
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view_, 1, wxEXPAND);
    SetSizer(sizer);
    view_->LoadURL(wxString::FromUTF8(page_url_));
}

void MainWindow::on_page_message(std::string_view message, std::string_view url) {
    // Only the app's own page holds the token; the URL check is a second lock.
    if (!is_app_page(url, page_url_)) {
        log_line("[Host] Refused a call from " + std::string(url));
        return;
    }
    const Handled handled = bridge_.handle(message);
    if (handled.outcome == Handled::Outcome::Refused) {
        log_line("[Host] Refused a call that did not come from the app's page");
        return;
    }
    // Unlike a refused call, an unreadable one goes on: if the bridge made a reply for it, the
    // page still gets it.
    if (handled.outcome == Handled::Outcome::Unreadable)
        log_line("[Host] Could not read a call from the app's page: " + handled.problem);
    if (!handled.reply) return;
    const std::string& reply = *handled.reply;
    send_reply(*view_, reply);
    // Once the engine has let go of the message and the reply too.
    if (message.size() + reply.size() >= LARGE_CALL_BYTES) CallAfter([] { return_free_memory_to_system(); });
}

void MainWindow::on_navigating(wxWebViewEvent& event) {
    const std::string url = utf8(event.GetURL());
    if (is_app_page(url, page_url_)) return;
    event.Veto();
    if (is_web_link(url)) wxLaunchDefaultBrowser(event.GetURL());
}

// Vetoed for every address, even the app's own page, so no second view opens.
void MainWindow::on_new_window(wxWebViewEvent& event) {
    const std::string url = utf8(event.GetURL());
    if (is_web_link(url)) wxLaunchDefaultBrowser(event.GetURL());
    event.Veto();
}

// The closing work runs before Skip passes the event on to the default handler, which destroys the
// frame.
void MainWindow::on_close(wxCloseEvent& event) {
    on_closing(api_);
    event.Skip();  // the frame is destroyed and the event loop ends
}

}  // namespace orvenda
