// The engine's view of the page, as the window sees it: a child window that
// shows the page, with the page's message channel and the engine's events.
// Nothing here names the engine or wxWebView, so the program itself links
// neither: on Linux the view is made by the engine's module
// (liborvenda-engine.so, page_view.cpp with web_engine.cpp), which the program
// loads once its window is on screen (engine_module.hpp); elsewhere it is
// linked into the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class wxWindow;

namespace orvenda {

// What the view tells the window. Each is called on the window's thread.
struct PageViewEvents {
    // Each text the page posts through `window[channel].postMessage`, as
    // UTF-8, and the address of the page that posted it.
    std::function<void(std::string_view message, std::string_view page_url)> message;
    // The page has loaded, or failed to: the view may be shown.
    std::function<void()> loaded;
    // The view is about to show `url`; false keeps it where it is.
    std::function<bool(const std::string& url)> navigating;
    // The page asked for a new window on `url`; none is ever opened.
    std::function<void(const std::string& url)> new_window;
    // The page's title, when it names one.
    std::function<void(const std::string& title)> title;
    // The page's process has ended (crashed, killed, out of memory) or stopped
    // answering for good, with a few words on why. The view then shows
    // nothing until it loads a page again.
    std::function<void(const std::string& reason)> page_gone;
    // A drag from another program passed over the view with these local
    // files, or was dropped; a drag is known by a number no later drag has.
    // Only where the engine hands the page no files of its own (WebKitGTK).
    std::function<void(std::uint64_t drag, std::vector<std::string> paths)> drag_passed;
    std::function<void(std::uint64_t drag)> drag_dropped;
    // A line for the program's log.
    std::function<void(const std::string& line)> log;
};

struct PageViewSetup {
    std::string channel;         // the page posts to window[channel]: a plain name, letters and digits
    std::string bridge_script;   // runs in the page before the page's own scripts
    std::string extensions_dir;  // the bridge's part in the page's process (UTF-8), where there is one
    PageViewEvents events;
};

class PageView {
public:
    virtual ~PageView() = default;  // the view's window goes with it

    // The view's window, a child of the window it was made in, hidden at first.
    [[nodiscard]] virtual wxWindow* window() = 0;
    virtual void load(const std::string& url) = 0;
    // Gives the view the keyboard focus within its window.
    virtual void focus() = 0;
    // Hands a bridge reply to the page's reply function without waiting; the
    // reply is wiped once the engine is done with it.
    virtual void send_reply(std::string reply) = 0;
    // Runs a short script of the host's in the page, without waiting for it.
    // The page's Content-Security-Policy does not apply to it.
    virtual void run_in_page(const std::string& script) = 0;
    // Spelling checked as the page's text is typed, in `lang` ("ru", "en" or
    // both, "ru+en"), or not at all ("off").
    virtual void set_spell_checking(const std::string& lang) = 0;
    // Closes the print dialog the engine may have open for the page, as if
    // cancelled: the window is closing, and the dialog would hold the program.
    virtual void cancel_print_dialog() = 0;
    // Key presses handed to the page since it last loaded; -1 where the engine can't tell.
    [[nodiscard]] virtual long long keys_to_page() const = 0;
};

// Makes the view in `parent`, or returns null when the engine could not make one.
using MakePageView = PageView* (*)(wxWindow* parent, const PageViewSetup& setup);

// The maker's name in the engine's module. The number changes with the
// interface above, so that a module of another version is refused by name
// rather than called with the wrong shapes.
inline constexpr const char* MAKE_PAGE_VIEW_SYMBOL = "orvenda_make_page_view_1";

}  // namespace orvenda

// The maker itself: in the engine's module the one name it shows, elsewhere
// linked in.
#if defined(__GNUC__)
#define ORVENDA_ENGINE_ENTRY __attribute__((visibility("default")))
#else
#define ORVENDA_ENGINE_ENTRY
#endif
extern "C" ORVENDA_ENGINE_ENTRY orvenda::PageView* orvenda_make_page_view_1(wxWindow* parent,
                                                                            const orvenda::PageViewSetup& setup);
