#pragma once

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/Diagnostics.h"
#include "core/document/Dispatch.h"

// Runs every hop on the test's own thread, in a fixed order: main-queue steps first, then
// the oldest background task. UIS runs its step at once, as the main queue would.
class ManualDispatcher : public Dispatcher {
  public:
    // Installed for the process unless `install` is false (a document's own, in its Services).
    explicit ManualDispatcher(bool install = true) : installed_(install) {
        if (installed_) {
            installDispatcher(this);
        }
    }
    ~ManualDispatcher() override {
        if (installed_) {
            installDispatcher(nullptr);
        }
    }

    void postMain(Task task) override { main_.push_back(std::move(task)); }
    void postBackground(Task task) override { background_.push_back(std::move(task)); }
    // The main queue runs what was queued before the step first, as a real one would.
    void runMainAndWait(Task task) override {
        runMain();
        task();
    }
    void runMain() {
        while (!main_.empty()) {
            Task t = std::move(main_.front());
            main_.pop_front();
            t();
        }
    }

    // Runs until both queues are empty.
    void drain() {
        for (;;) {
            if (!main_.empty()) {
                Task t = std::move(main_.front());
                main_.pop_front();
                t();
            } else if (!background_.empty()) {
                Task t = std::move(background_.front());
                background_.pop_front();
                t();
            } else {
                return;
            }
        }
    }
    // Runs the oldest background task alone; false when there is none.
    bool runOneBackground() {
        if (background_.empty()) {
            return false;
        }
        Task t = std::move(background_.front());
        background_.pop_front();
        t();
        return true;
    }
    // Runs the background tasks only, leaving their main-queue steps queued.
    void runBackground() {
        while (!background_.empty()) {
            Task t = std::move(background_.front());
            background_.pop_front();
            t();
        }
    }

  private:
    bool installed_;
    std::deque<Task> main_;
    std::deque<Task> background_;
};

// Collects diagnostic lines for the lifetime of the object.
class DiagnosticCapture {
  public:
    DiagnosticCapture() {
        setDiagnosticSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~DiagnosticCapture() { setDiagnosticSink({}); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A file in a fresh temporary folder, removed with the object.
class TempFile {
  public:
    explicit TempFile(const std::string& content, const std::string& name = "log.txt") {
        dir_ = std::filesystem::temp_directory_path() /
               ("quorvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / name).string();
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& path() const { return path_; }
    std::filesystem::path dir() const { return dir_; }

  private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path dir_;
    std::string path_;
};
