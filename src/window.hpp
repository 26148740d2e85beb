// The main window: a frame holding the web view that shows the page, with the
// page bridge and the rules on what the view may show.
#pragma once

#include "api.hpp"
#include "bridge.hpp"

#include <wx/frame.h>
#include <wx/webview.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace orvenda {

class MainWindow : public wxFrame {
public:
    MainWindow(Api& api, const std::filesystem::path& page, const std::filesystem::path& base_dir);

private:
    void on_page_message(std::string_view message, std::string_view url);
    void on_navigating(wxWebViewEvent& event);
    void on_new_window(wxWebViewEvent& event);
    void on_close(wxCloseEvent& event);

    Api& api_;
    Bridge bridge_;
    std::string page_url_;
    wxWebView* view_ = nullptr;
};

}  // namespace orvenda
