#pragma once

// Runs a program as a child with both output streams read as they come, an optional
// address-space limit set between fork and exec, a hook that sees standard error while the
// child runs (to act at a given point of a load), and a watchdog that kills a child that
// hangs, so a hang fails the test instead of stalling the suite.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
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
#include <string_view>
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
    // NAME=value entries set in the environment, in place of any inherited value.
    std::vector<std::string> environment;
    // Names taken out of the inherited environment.
    std::vector<std::string> unset;
    // What the child reads on standard input, through a pipe, or the file it reads there
    // (as with "< FILE"); without either, standard input is closed.
    std::optional<std::string> input;
    std::string inputFile;
    // The child's working directory; empty for the test's own.
    std::string workingDirectory;
    // Called after each piece of standard error, with everything read so far.
    std::function<void(const std::string& errSoFar)> onError;
    // Called after each piece of standard output; when it answers true the child is ended
    // with SIGTERM (for a window, which runs until it is closed).
    std::function<bool(const std::string& outSoFar)> stopWhenOutput;
    std::chrono::seconds watchdog{120};
    // Runs the child on this one CPU, so its threads take turns instead of running side by
    // side, which makes races between them show far more often.
    std::optional<int> cpu;
    // Where standard output goes instead of the pipe the test reads ("/dev/full"), or, when
    // closeOutput is set, no standard output at all.
    std::string outputPath;
    bool closeOutput = false;
    // The test stops reading standard output and closes its end once it has this many bytes,
    // as `| head -c N` would.
    std::optional<size_t> closeOutputAfter;
    // The child starts with SIGPIPE ignored, as under some shells and services.
    bool ignoreSigpipe = false;
};

inline ChildResult runChild(const std::vector<std::string>& argv,
                            const ChildOptions& options = {}) {
    ChildResult result;
    int outPipe[2], errPipe[2], inPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0 ||
        (options.input && ::pipe2(inPipe, O_CLOEXEC) != 0)) {
        result.err = "pipe failed";
        return result;
    }
    const int inputFd =
        options.inputFile.empty() ? -1 : ::open(options.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (!options.inputFile.empty() && inputFd < 0) {
        result.err = "cannot open " + options.inputFile;
        return result;
    }
    if (options.input) {
        // A child that ends before reading all of it must not end the test with SIGPIPE.
        ::signal(SIGPIPE, SIG_IGN);
        ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const auto named = [](const char* entry, const std::string& name) {
        return std::string_view(entry).substr(0, name.size()) == name && entry[name.size()] == '=';
    };
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const auto replaced = [&](const std::string& entry) {
            return named(*e, entry.substr(0, entry.find('=')));
        };
        const auto removed = [&](const std::string& name) { return named(*e, name); };
        if (std::none_of(options.environment.begin(), options.environment.end(), replaced) &&
            std::none_of(options.unset.begin(), options.unset.end(), removed)) {
            env.push_back(*e);
        }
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
        if (!options.outputPath.empty()) {
            const int fd = ::open(options.outputPath.c_str(), O_WRONLY);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
                ::_exit(126);
            }
            ::close(fd);
        } else if (options.closeOutput) {
            ::close(STDOUT_FILENO);
        }
        if (options.ignoreSigpipe) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
        if (options.cpu) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(*options.cpu, &set);
            if (::sched_setaffinity(0, sizeof set, &set) != 0) {
                ::_exit(126);
            }
        }
        if (inPipe[0] >= 0 || inputFd >= 0) {
            ::dup2(inPipe[0] >= 0 ? inPipe[0] : inputFd, STDIN_FILENO);
        } else {
            ::close(STDIN_FILENO);
        }
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) {
            ::_exit(125);
        }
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
    if (inPipe[0] >= 0) {
        ::close(inPipe[0]);
    }
    if (inputFd >= 0) {
        ::close(inputFd);
    }
    if (pid < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        if (inPipe[1] >= 0) {
            ::close(inPipe[1]);
        }
        result.err = "fork failed";
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + options.watchdog;
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
    int open = 2;
    size_t written = 0;
    bool stopped = false;
    char buffer[1 << 16];
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 3, static_cast<int>(std::min<int64_t>(left.count(), 1000))) < 0) {
            continue;  // interrupted
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = (fds[2].revents & POLLOUT)
                                  ? ::write(fds[2].fd, options.input->data() + written,
                                            options.input->size() - written)
                                  : -1;
            if (n > 0) {
                written += static_cast<size_t>(n);
            }
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input->size()) {
                ::close(fds[2].fd);
                fds[2].fd = -1;
            }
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
            if (k == 0 && options.closeOutputAfter &&
                result.out.size() >= *options.closeOutputAfter) {
                ::close(fds[0].fd);
                fds[0].fd = -1;
                --open;
                continue;
            }
            if (k == 1 && options.onError) {
                options.onError(result.err);
            }
            if (k == 0 && !stopped && options.stopWhenOutput &&
                options.stopWhenOutput(result.out)) {
                stopped = true;
                ::kill(pid, SIGTERM);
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
