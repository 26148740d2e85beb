// Desktop and Start Menu shortcuts on Windows: the PowerShell script that makes
// them, and the runner for the child process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvenda {

inline constexpr const char* SHORTCUT_NAME = "Кордиса.lnk";
inline constexpr const char* START_MENU_GROUP = "Вельтор";
inline constexpr const char* NOT_WINDOWS_ERROR = "Shortcuts creation is supported on Windows";

// `text` as a single-quoted PowerShell literal. PowerShell ends such a literal
// at an ASCII apostrophe and at the typographic single quotes U+2018..U+201B;
// each of them is doubled, so no character of the text can end the literal.
[[nodiscard]] std::string powershell_literal(std::string_view text);

// The one script that writes both shortcuts to `target` with `icon`.
[[nodiscard]] std::string shortcut_script(std::string_view target, std::string_view icon);

// One argument list as a Windows command line, quoted so that the child's
// CommandLineToArgvW gives back exactly these arguments.
[[nodiscard]] std::string windows_command_line(const std::vector<std::string>& args);

struct ProcessResult {
    int exit_code = -1;
    std::string output;  // standard output and error, interleaved
};

// Starts args[0] with the rest as its arguments, without a shell, waits for it
// and captures its output. Throws Failure when it can't be started.
[[nodiscard]] ProcessResult run_process(const std::vector<std::string>& args);

#ifdef _WIN32
inline constexpr bool SHORTCUTS_SUPPORTED = true;
#else
inline constexpr bool SHORTCUTS_SUPPORTED = false;
#endif

// Writes both shortcuts to the running program and returns its path. Throws
// Failure on any failure; on other systems before anything runs.
std::string write_shortcuts();

}  // namespace orvenda
