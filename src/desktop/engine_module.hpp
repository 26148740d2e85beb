// Where the program gets the engine's view of the page from. On Linux the
// view is made by the engine's module, liborvenda-engine.so, the only part of
// the program that links wxWebView and WebKitGTK: the program starts with the
// toolkit's core alone (about 85 libraries, not 185, each bound at start), and
// loads the module once its window is on screen. Elsewhere the view is linked
// in: WebView2 is loaded at run time on Windows anyway.
#pragma once

#include "page_view.hpp"

#include <string>

namespace orvenda {

// First thing in main, before the toolkit starts: the engine's environment,
// which the toolkit and the engine's processes read as they start.
void prepare_engine_environment();

// Why the engine's module can't be there to load (it is not where the
// program looks for it), or empty when it is or none is needed.
std::string missing_engine_module();

// The maker of the engine's view, the module loaded on the first call and
// kept for the program's life. Null when the module won't load or is not of
// this version, with `problem` saying why.
MakePageView load_page_view_maker(std::string& problem);

}  // namespace orvenda
