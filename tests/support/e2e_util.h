// Helpers for whole-program tests: a fresh working directory, a settings file for
// the bundled example, and a run of the built kelvor with answers on standard input.
// Header-only, because the test build compiles only *_test.cpp files of this folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output/ppm.h"
#include "support/file_text.h"

extern char** environ;

namespace kelvor::e2e {

namespace fs = std::filesystem;

using kelvor::test::readFile;

// Whether an X display is there (the OpenGL runs need one; test.sh starts Xvfb).
inline bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

// A PPM picture the program wrote, read with the program's own reader.
struct Picture : TextureImage {
    // The RGB of pixel (x, y), rows counted from the top.
    std::array<int, 3> at(int x, int yFromTop) const {
        const std::size_t i = (static_cast<std::size_t>(yFromTop) * width + x) * 3;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }
};

inline std::optional<Picture> readPpmPicture(const fs::path& path) {
    Expected<TextureImage> parsed = parsePpm(readFile(path));
    if (!parsed) return std::nullopt;
    Picture p;
    static_cast<TextureImage&>(p) = std::move(parsed).value();
    return p;
}

inline void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A directory under /tmp, removed with its contents at the end of the scope.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/kelvor_e2e_XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline std::string examplePath(const std::string& name) { return std::string(KELVOR_EXAMPLES) + "/" + name; }

// The bundled example's settings with the grid paths made absolute, so the run
// needs no copies of the grids. `replace` swaps whole lines by key ("Iso_Grid=").
inline std::string exampleSettings(const std::vector<std::pair<std::string, std::string>>& replace = {}) {
    std::istringstream in(readFile(examplePath("kelvor.ini")));
    std::string out, line;
    while (std::getline(in, line)) {
        if (line.rfind("Iso_Grid=", 0) == 0) line = "Iso_Grid=" + examplePath("formamide_rho.grd");
        if (line.rfind("Map_Grid=", 0) == 0) line = "Map_Grid=" + examplePath("formamide_esp.grd");
        for (const auto& [key, value] : replace)
            if (line.rfind(key, 0) == 0) line = key + value;
        out += line + "\n";
    }
    return out;
}

struct RunResult {
    int status = -1;  // exit status; 128 + signal when killed
    bool timedOut = false;
    std::string out;
    std::string err;
};

inline constexpr const char* kUnset = "\x01unset";

struct RunOptions {
    std::vector<std::string> args;  // after the program name
    std::string input;              // standard input
    fs::path workDir;               // also HOME unless env says otherwise
    // Environment changes: (name, value) sets, (name, kUnset) removes.
    std::vector<std::pair<std::string, std::string>> env;
    int timeoutSeconds = 300;
};

// Runs the built kelvor in options.workDir with KELVOR_DIALOGS=console and
// HOME=workDir (both overridable), standard input from options.input.
inline RunResult runKelvor(const RunOptions& options) {
    TempDir capture;
    writeFile(capture / "in", options.input);

    std::vector<std::pair<std::string, std::string>> overrides{{"KELVOR_DIALOGS", "console"},
                                                               {"HOME", options.workDir.string()}};
    for (const auto& kv : options.env) overrides.push_back(kv);
    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& kv : overrides) overridden = overridden || kv.first == name;
        if (!overridden) envStrings.push_back(entry);
    }
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        bool later = false;
        for (std::size_t j = i + 1; j < overrides.size(); ++j) later = later || overrides[j].first == overrides[i].first;
        if (!later && overrides[i].second != kUnset) envStrings.push_back(overrides[i].first + "=" + overrides[i].second);
    }
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{KELVOR_BINARY};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    const std::string inPath = (capture / "in").string(), outPath = (capture / "out").string(),
                      errPath = (capture / "err").string(), dir = options.workDir.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    if (rc != 0) throw std::runtime_error(std::string("cannot start kelvor: ") + std::strerror(rc));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    int wstatus = 0;
    for (;;) {
        pid_t done = waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = 128 + WTERMSIG(wstatus);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

// The same with positional arguments (designated initializers of RunOptions warn
// under -Wextra when members are left out).
inline RunResult runKelvor(const fs::path& workDir, std::vector<std::string> args = {}, std::string input = {},
                           std::vector<std::pair<std::string, std::string>> env = {}, int timeoutSeconds = 300) {
    RunOptions options;
    options.workDir = workDir;
    options.args = std::move(args);
    options.input = std::move(input);
    options.env = std::move(env);
    options.timeoutSeconds = timeoutSeconds;
    return runKelvor(options);
}

// Text for failure messages: both streams of a run.
inline std::string describe(const RunResult& r) {
    return "status " + std::to_string(r.status) + (r.timedOut ? " (timed out)" : "") + "\n--- stdout ---\n" +
           r.out + "\n--- stderr ---\n" + r.err;
}

}  // namespace kelvor::e2e
