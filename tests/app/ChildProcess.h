#pragma once

// Runs a program as a child with both output streams read as they come, an optional
// address-space limit set between fork and exec, a hook that sees standard error while the
// child runs (to act at a given point of a load), and a watchdog that kills a child that
// hangs, so a hang fails the test instead of stalling the suite.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ChildResult {
    bool timedOut = false;
    int signal = 0;     // the signal that ended the child, 0 when it exited
    int exitCode = -1;  // its exit code when it exited
    std::string out;
    std::string err;
};

struct ChildOptions {
    std::optional<rlim_t> addressSpaceLimit;
    // NAME=value entries added to the environment.
    std::vector<std::string> environment;
    // Called after each piece of standard error, with everything read so far.
    std::function<void(const std::string& errSoFar)> onError;
    std::chrono::seconds watchdog{120};
};

inline ChildResult runChild(const std::vector<std::string>& argv,
                            const ChildOptions& options = {}) {
    ChildResult result;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.err = "pipe failed";
        return result;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.push_back(*e);
    }
    for (const std::string& e : options.environment) {
        env.push_back(const_cast<char*>(e.c_str()));
    }
    env.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(STDIN_FILENO);
        if (options.addressSpaceLimit) {
            const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) {
                ::_exit(126);
            }
        }
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        result.err = "fork failed";
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + options.watchdog;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buffer[1 << 16];
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), 1000))) < 0) {
            continue;  // interrupted
        }
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
                continue;
            }
            (k == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            if (k == 1 && options.onError) {
                options.onError(result.err);
            }
        }
    }
    for (const pollfd& p : fds) {
        if (p.fd >= 0) {
            ::close(p.fd);
        }
    }
    // Both streams are closed; the watchdog still holds while the child ends.
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            break;
        }
        if (done == 0 && std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
        } else if (done == 0) {
            ::usleep(10000);
        }
    }
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    return result;
}

// What the tests print when a child did not end as expected.
inline std::string describe(const ChildResult& r) {
    std::string text = r.timedOut ? "killed by the watchdog"
                       : r.signal ? "killed by signal " + std::to_string(r.signal)
                                  : "exit code " + std::to_string(r.exitCode);
    const size_t tail = r.err.size() > 2000 ? r.err.size() - 2000 : 0;
    return text + "; standard error ends:\n" + r.err.substr(tail);
}
