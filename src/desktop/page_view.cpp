// The engine's view of the page (page_view.hpp), made with wxWidgets' web
// view and the engine's own calls (web_engine.hpp). On Linux this file and
// web_engine.cpp are the engine's module, the only code that links wxWebView
// and WebKitGTK; elsewhere they are part of the program.
#include "page_view.hpp"

#include "web_engine.hpp"

#include <wx/webview.h>

#include <memory>
#include <utility>

namespace orvenda {
namespace {

std::string utf8(const wxString& text) {
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

class WebPageView final : public PageView {
public:
    WebPageView(wxWindow* parent, const PageViewSetup& setup) : events_(setup.events) {
        prepare_web_engine(setup.extensions_dir);
        // Edge WebView2 on Windows where it is installed; the platform's engine elsewhere.
        const bool edge = wxWebView::IsBackendAvailable(wxWebViewBackendEdge);
        view_ = wxWebView::New(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               edge ? wxWebViewBackendEdge : wxWebViewBackendDefault);
        if (!view_) return;
        view_->Hide();
        tune_web_view(*view_);
        view_->SetBackgroundColour(wxColour(0xFF, 0xFF, 0xFF));
        view_->EnableAccessToDevTools(false);
        view_->EnableContextMenu(true);
        listen_to_page(*view_, setup.channel, events_.message);
        view_->AddUserScript(wxString::FromUTF8(setup.bridge_script), wxWEBVIEW_INJECT_AT_DOCUMENT_START);
        watch_page_process(*view_, events_.page_gone);
        watch_file_drops(*view_, {events_.drag_passed, events_.drag_dropped});
        count_keys_to_page(*view_, keys_);

        view_->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& event) {
            if (keys_ > 0) keys_ = 0;  // the page counts afresh too
            events_.loaded();
            event.Skip();
        });
        view_->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent& event) {
            events_.loaded();
            event.Skip();
        });
        view_->Bind(wxEVT_WEBVIEW_NAVIGATING, [this](wxWebViewEvent& event) {
            if (!events_.navigating(utf8(event.GetURL()))) event.Veto();
        });
        view_->Bind(wxEVT_WEBVIEW_TITLE_CHANGED, [this](wxWebViewEvent& event) {
            if (!event.GetString().empty()) events_.title(utf8(event.GetString()));
        });
        view_->Bind(wxEVT_WEBVIEW_NEWWINDOW, [this](wxWebViewEvent& event) {
            events_.new_window(utf8(event.GetURL()));
            event.Veto();
        });
    }

    // Destroyed while the window it sits in is whole, so that no event of the
    // view's reaches a window half gone.
    ~WebPageView() override {
        if (view_) view_->Destroy();
    }

    WebPageView(const WebPageView&) = delete;
    WebPageView& operator=(const WebPageView&) = delete;

    [[nodiscard]] bool made() const { return view_ != nullptr; }

    wxWindow* window() override { return view_; }
    void load(const std::string& url) override { view_->LoadURL(wxString::FromUTF8(url)); }
    void focus() override { focus_view(*view_); }
    void send_reply(std::string reply) override { orvenda::send_reply(*view_, std::move(reply)); }
    void run_in_page(const std::string& script) override { orvenda::run_in_page(*view_, script); }
    void set_spell_checking(const std::string& lang) override {
        if (const std::string line = orvenda::set_spell_checking(*view_, lang); !line.empty()) events_.log(line);
    }
    void cancel_print_dialog() override { orvenda::cancel_print_dialog(); }
    [[nodiscard]] long long keys_to_page() const override { return keys_; }

private:
    PageViewEvents events_;
    wxWebView* view_ = nullptr;
    long long keys_ = -1;
};

}  // namespace
}  // namespace orvenda

extern "C" ORVENDA_ENGINE_ENTRY orvenda::PageView* orvenda_make_page_view_1(wxWindow* parent,
                                                                            const orvenda::PageViewSetup& setup) {
    try {
        auto view = std::make_unique<orvenda::WebPageView>(parent, setup);
        return view->made() ? view.release() : nullptr;
    } catch (...) {
        return nullptr;
    }
}
