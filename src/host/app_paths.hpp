// Where the program and its resources are: its own executable, and the base
// directory that holds ui/ and assets/.
#pragma once

#include <filesystem>

namespace orvenda {

// The running program's executable, absolute, with links resolved.
// Throws Failure when the platform can't tell.
std::filesystem::path executable_path();

// Whether this is the installed package rather than a development run: the
// executable sits in a bin/ folder with share/orvenda/ui beside it and no ui/
// folder of its own (or the build was configured as a package).
bool is_packaged_build();

// The package's resource folder in a packaged build; in a development run the
// folder of the executable.
std::filesystem::path get_base_dir();

// Where the engine's page-process extension lives: web-extensions/ beside the
// executable in a development run, lib/orvenda/web-extensions when installed.
std::filesystem::path page_extensions_dir();

// The engine's module (Linux), which the program loads once its window is on
// screen: liborvenda-engine.so beside the executable in a development run,
// in lib/orvenda when installed.
std::filesystem::path engine_module_path();

}  // namespace orvenda
