// Whole-program runs on an X server of their own: a kelvor process in the background,
// tools run without a shell (xdotool), and waiting for what the program prints.
// Header-only, like e2e_util.h: the test build compiles only *_test.cpp files.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e_util.h"

extern char** environ;

namespace kelvor::e2e {

// Runs a tool (no shell) and returns its standard output; status in *status.
inline std::string runTool(const std::vector<std::string>& args, int* status = nullptr, char** env = environ) {
    TempDir capture;
    const std::string outPath = (capture / "out").string();
    std::vector<std::string> argStrings = args;
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    if (rc == 0) waitpid(pid, &wstatus, 0);
    if (status) *status = rc == 0 && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return readFile(outPath);
}

inline bool haveXdotool() {
    int status = -1;
    runTool({"xdotool", "version"}, &status);
    return status == 0;
}

// A kelvor process in the background with its streams in files of the work folder.
class BackgroundKelvor {
public:
    BackgroundKelvor(const fs::path& work, const std::string& input, const std::string& display) : work_(work) {
        writeFile(work / "stdin.txt", input);
        std::vector<std::string> envStrings;
        for (char** e = environ; e && *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("KELVOR_DIALOGS=", 0) != 0 && entry.rfind("HOME=", 0) != 0 &&
                entry.rfind("DISPLAY=", 0) != 0)
                envStrings.push_back(entry);
        }
        envStrings.push_back("KELVOR_DIALOGS=console");
        envStrings.push_back("HOME=" + work.string());
        envStrings.push_back("DISPLAY=" + display);
        std::vector<char*> envp;
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string binary = KELVOR_BINARY;
        char* argv[] = {binary.data(), nullptr};
        const std::string in = (work / "stdin.txt").string(), out = (work / "stdout.txt").string(),
                          err = (work / "stderr.txt").string(), dir = work.string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundKelvor() {
        if (pid_ > 0 && !finished_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Exit status once the process has ended within `seconds`, -1 otherwise.
    int waitForExit(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int wstatus = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
                finished_ = true;
                return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    std::string out() const { return readFile(work_ / "stdout.txt"); }
    std::string err() const { return readFile(work_ / "stderr.txt"); }

private:
    fs::path work_;
    pid_t pid_ = 0;
    bool finished_ = false;
};

// An X server of its own for a test that sends keys, so that windows of tests running
// in parallel on the shared server can neither be confused with ours nor take the keys.
class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes its display number once it accepts connections.
        std::string number;
        char c;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
        envStrings_.clear();
        for (char** e = environ; e && *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) envStrings_.push_back(*e);
        envStrings_.push_back("DISPLAY=" + display_);
        for (auto& s : envStrings_) env_.push_back(s.data());
        env_.push_back(nullptr);
    }
    ~PrivateXServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    // ":N", or empty when the server did not start.
    const std::string& display() const { return display_; }
    // The environment with DISPLAY naming this server.
    char** environment() { return env_.data(); }

private:
    pid_t pid_ = 0;
    std::string display_;
    std::vector<std::string> envStrings_;
    std::vector<char*> env_;
};

template <class F>
bool waitUntil(int seconds, F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Sends keys straight to the window (no window manager gives it the focus).
inline void sendKeys(PrivateXServer& x, const std::string& window, const std::vector<std::string>& keys) {
    std::vector<std::string> args{"xdotool", "key", "--window", window};
    args.insert(args.end(), keys.begin(), keys.end());
    runTool(args, nullptr, x.environment());
}


inline std::string findWindow(PrivateXServer& x, const std::string& namePattern) {
    std::string window;
    waitUntil(30, [&] {
        window = runTool({"xdotool", "search", "--name", namePattern}, nullptr, x.environment());
        window = window.substr(0, window.find('\n'));
        return !window.empty();
    });
    return window;
}

// Clicks the left button at window pixel (px, py).
inline void clickAt(PrivateXServer& x, const std::string& window, int px, int py, int button = 1) {
    runTool({"xdotool", "mousemove", "--window", window, std::to_string(px), std::to_string(py), "click",
             std::to_string(button)},
            nullptr, x.environment());
}

}  // namespace kelvor::e2e
