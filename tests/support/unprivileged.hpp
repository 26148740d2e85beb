// Runs part of a test as a user without root's rights, so that file
// permissions bind as they do for the people who use the app. As root, the
// part runs in a child process as "nobody" (65534), with the test's home
// handed over to it; otherwise (and on Windows) it simply runs here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#ifndef _WIN32
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace orvenda::test_support {

// `body` returns an empty text on success, or what went wrong.
inline std::string as_unprivileged([[maybe_unused]] const std::filesystem::path& home,
                                   const std::function<std::string()>& body) {
#ifdef _WIN32
    return body();
#else
    if (geteuid() != 0) return body();
    constexpr uid_t NOBODY = 65534;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return "can't create a pipe";
    const pid_t child = fork();
    if (child < 0) return "can't fork";
    if (child == 0) {
        close(pipe_ends[0]);
        (void)!std::freopen("/dev/null", "w", stdout);  // the store's log lines
        std::string outcome;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home, ignored))
            (void)!lchown(entry.path().c_str(), NOBODY, NOBODY);
        if (chown(home.c_str(), NOBODY, NOBODY) != 0 || setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 ||
            setuid(NOBODY) != 0)
            outcome = "can't become an unprivileged user";
        else
            outcome = body();
        (void)!write(pipe_ends[1], outcome.data(), outcome.size());
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "the unprivileged part crashed";
    return outcome;
#endif
}

}  // namespace orvenda::test_support
