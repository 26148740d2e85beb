// orvenda-cli: the command-line companion over the same notes store.
//
// Text crosses this program as UTF-8, as the store and the page have it. On
// Windows the arguments and a PIN typed at the console arrive as UTF-16 and
// are converted once, here; the ANSI and console code pages never take part.
#include "cli_commands.hpp"
#include "pin_input.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

std::string to_utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring to_utf16(std::string_view text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

bool is_console(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool stdin_is_terminal() { return is_console(STD_INPUT_HANDLE); }

// One line typed at the console, as UTF-16 whatever the console's code page.
std::optional<std::string> read_terminal_line() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring line;
    wchar_t buffer[256];
    for (;;) {
        DWORD n = 0;
        if (!ReadConsoleW(input, buffer, static_cast<DWORD>(std::size(buffer)), &n, nullptr) || n == 0) break;
        line.append(buffer, n);
        if (line.find(L'\n') != std::wstring::npos) break;
    }
    if (line.empty() || line.front() == L'\x1A') return std::nullopt;  // end of input, or Ctrl+Z
    if (const std::size_t end = line.find_first_of(L"\r\n"); end != std::wstring::npos) line.erase(end);
    return to_utf8(line);
}

#else

bool stdin_is_terminal() { return isatty(STDIN_FILENO) != 0; }

std::optional<std::string> read_terminal_line() { return orvenda::read_utf8_pin_line(std::cin); }

#endif

// Echo off while the PIN is typed; restored whatever happens.
class EchoOff {
public:
    EchoOff() {
#ifdef _WIN32
        handle_ = GetStdHandle(STD_INPUT_HANDLE);
        active_ = GetConsoleMode(handle_, &saved_) && SetConsoleMode(handle_, saved_ & ~ENABLE_ECHO_INPUT);
#else
        active_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (active_) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~EchoOff() {
        if (!active_) return;
#ifdef _WIN32
        SetConsoleMode(handle_, saved_);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
#endif
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool active_ = false;
#ifdef _WIN32
    HANDLE handle_;
    DWORD saved_ = 0;
#else
    termios saved_{};
#endif
};

std::optional<std::string> read_pin() {
    if (!stdin_is_terminal()) return orvenda::read_utf8_pin_line(std::cin);
    std::optional<std::string> pin;
    {
        EchoOff quiet;  // before the prompt: nothing typed after it is echoed
        std::cerr << "PIN: " << std::flush;
        pin = read_terminal_line();
    }
    std::cerr << "\n";
    return pin;
}

int run(const std::vector<std::string>& args) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // export writes the document's bytes unchanged
    // A console shows UTF-8 bytes in its own code page: text for it goes out
    // as UTF-16 instead. Pipes and files get the bytes.
    std::ostringstream console_out;
    std::ostringstream console_err;
    const bool out_is_console = is_console(STD_OUTPUT_HANDLE);
    const bool err_is_console = is_console(STD_ERROR_HANDLE);
    const int status = orvenda::run_cli(args, read_pin, out_is_console ? console_out : std::cout,
                                        err_is_console ? console_err : std::cerr);
    for (auto [is, which, text] : {std::tuple{out_is_console, STD_OUTPUT_HANDLE, console_out.str()},
                                   std::tuple{err_is_console, STD_ERROR_HANDLE, console_err.str()}}) {
        if (!is || text.empty()) continue;
        const std::wstring wide = to_utf16(text);
        DWORD written = 0;
        WriteConsoleW(GetStdHandle(which), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    return status;
#else
    return orvenda::run_cli(args, read_pin, std::cout, std::cerr);
#endif
}

}  // namespace

#ifdef _WIN32
// wmain: the arguments as UTF-16, not in the ANSI code page (which has no
// letters for most file names a user may give).
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(to_utf8(argv[i]));
    return run(args);
}
#else
int main(int argc, char** argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
