// The web engine under the view, where wxWebView does not reach or is slow:
// memory and process settings, the context menu, and the page's message
// channel both ways. Each setting does nothing where the engine has no such
// knob; the channel falls back to wxWebView's own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

class wxWebView;

namespace orvenda {

// First thing in main, before the toolkit starts: the engine's environment.
void prepare_process_environment();

// Before the first view is created: settings of the shared engine context.
void prepare_web_engine();

// After the view is created, before anything loads.
void tune_web_view(wxWebView& view);

// Called with each text the page posts through `window[channel].postMessage`,
// as UTF-8, and the address of the page the view shows.
using PageListener = std::function<void(std::string_view message, std::string_view page_url)>;

// Before anything loads: defines `window[channel]` in the page's main frame
// and delivers its messages to `listener`.
void listen_to_page(wxWebView& view, const std::string& channel, PageListener listener);

// Hands a bridge reply to the page's reply function without waiting.
void send_reply(wxWebView& view, const std::string& reply);

}  // namespace orvenda
