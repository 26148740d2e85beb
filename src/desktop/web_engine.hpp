// The web engine under the view, where wxWebView does not reach or is slow:
// memory and process settings, the context menu, and the page's message
// channel both ways. Each setting does nothing where the engine has no such
// knob; the channel falls back to wxWebView's own. Part of the engine's view
// (page_view.cpp): on Linux it goes into the engine's module, which uses no
// code of the host's, only its header-only parts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class wxWebView;

namespace orvenda {

// Before the first view is created: settings of the shared engine context,
// and the folder of the bridge's part in the page's process (UTF-8; none
// when empty or not there).
void prepare_web_engine(const std::string& extensions_dir);

// After the view is created, before anything loads.
void tune_web_view(wxWebView& view);

// Gives the view the keyboard focus within its window. wxWebView's own
// SetFocus does not reach into WebKitGTK's view once the view was shown
// after its window (keys typed into the window then went nowhere).
void focus_view(wxWebView& view);

// Called with each text the page posts through `window[channel].postMessage`,
// as UTF-8, and the address of the page the view shows.
using PageListener = std::function<void(std::string_view message, std::string_view page_url)>;

// Before anything loads: defines `window[channel]` in the page's main frame
// and delivers its messages to `listener`. `channel` is a plain name.
void listen_to_page(wxWebView& view, const std::string& channel, PageListener listener);

// Hands a bridge reply to the page's reply function without waiting. The
// reply is wiped once the engine is done with it.
void send_reply(wxWebView& view, std::string reply);

// Counts the keys handed to the page: `count` goes up by one for each key
// press the view passes on, from now on. Where the engine can't tell, it stays
// at -1. The window resets it when a page loads.
void count_keys_to_page(wxWebView& view, long long& count);

// Runs a short script of the host's in the page, without waiting for it. The
// page's Content-Security-Policy does not apply to it.
void run_in_page(wxWebView& view, const std::string& script);

// Spelling checked as the page's text is typed, in `lang` ("ru", "en" or both, "ru+en"), or
// not at all ("off"). WebKitGTK checks with the system's hunspell dictionaries
// and logs which languages it found one for; WebView2 checks by itself, and
// the page's spellcheck attribute turns it off there. Returns a line for the
// log on what is checked now, or nothing when that did not change.
std::string set_spell_checking(wxWebView& view, const std::string& lang);

// Told of each drag from another program that passes over the view, with its
// local files, and of the drop that ends one, a drag being known by a number
// that no later drag has: where the engine hands the page no files, only URIs
// it may not read (WebKitGTK); never where it hands the page the files
// themselves.
struct DropListener {
    std::function<void(std::uint64_t drag, std::vector<std::string> paths)> passed;
    std::function<void(std::uint64_t drag)> dropped;
};
void watch_file_drops(wxWebView& view, DropListener listener);

// Closes the print dialog the engine may have open for the page, as if
// cancelled: the window is closing, and the dialog would hold the program.
void cancel_print_dialog();

// Called, on the main thread, when the process that runs the page has ended
// (crashed, killed, out of memory) or stopped answering for good, with a few
// words on why. The view then shows nothing until it loads a page again.
using PageGoneListener = std::function<void(const std::string& reason)>;
void watch_page_process(wxWebView& view, PageGoneListener listener);

}  // namespace orvenda
