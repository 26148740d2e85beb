// Settings of the web engine under the view that wxWebView does not reach:
// memory and process settings, the context menu, and a fast path for running
// large scripts. Each function does nothing where the engine has no such knob.
#pragma once

#include <string>

class wxWebView;

namespace orvenda {

// First thing in main, before the toolkit starts: the engine's environment.
void prepare_process_environment();

// Before the first view is created: settings of the shared engine context.
void prepare_web_engine();

// After the view is created, before anything loads.
void tune_web_view(wxWebView& view);

// Runs a script in the page's main frame without waiting for it.
void run_page_script(wxWebView& view, const std::string& script);

}  // namespace orvenda
