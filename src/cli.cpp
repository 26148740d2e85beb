// orvenda-cli: the command-line companion over the same notes store.
#include "cli_commands.hpp"

#include <cstdio>
#include <iostream>
#include <string>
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

bool stdin_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// Echo off while the PIN is typed; restored whatever happens.
class EchoOff {
public:
    EchoOff() {
#ifdef _WIN32
        handle_ = GetStdHandle(STD_INPUT_HANDLE);
        // Stays false unless the mode was both read and changed, so the destructor does not write
        // back a mode that was never saved.
        active_ = GetConsoleMode(handle_, &saved_) && SetConsoleMode(handle_, saved_ & ~ENABLE_ECHO_INPUT);
#else
        active_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (active_) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH makes the change after pending output has gone out, and drops input that
            // was typed but not yet read.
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
    // A copy would restore the terminal a second time from its own destructor, so copying is ruled
    // out.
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
    // Piped or redirected input has no echo to turn off and gets no prompt.
    if (!stdin_is_terminal()) return orvenda::read_pin_line(std::cin);
    std::cerr << "PIN: " << std::flush;
    std::optional<std::string> pin;
    {
        // The inner block ends the object's life, and so brings echo back, before anything more is
        // printed.
        EchoOff quiet;
        pin = orvenda::read_pin_line(std::cin);
    }
    // The Enter key was not echoed, so the line break is written here, to stderr like the prompt,
    // which leaves stdout to the command's own output.
    std::cerr << "\n";
    return pin;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // export writes the document's bytes unchanged
#endif
    const std::vector<std::string> args(argv + 1, argv + argc);
    return orvenda::run_cli(args, read_pin, std::cout, std::cerr);
}
