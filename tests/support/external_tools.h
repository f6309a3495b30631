// Runs the real command-line tools (ffprobe, ffmpeg, pdfinfo, pdftotext, pdftoppm) on
// files the tests wrote, and a temporary folder for those files.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace kelvor::testing_tools {

struct CommandResult {
    int status = -1;
    std::string output;  // standard output only
};

// Quotes one argument for the shell.
inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline CommandResult runCommand(const std::string& command) {
    CommandResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// "key=value" lines as printed by ffprobe's default writer with nw=1.
inline std::map<std::string, std::string> keyValues(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// What ffprobe finds in the first video stream: codec_name, width, height,
// nb_read_frames (frames decoded), and "key_packets"/"packets" counted from the packets.
inline std::map<std::string, std::string> probeMovie(const std::string& path) {
    const std::string text =
        runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                   "stream=codec_name,width,height,nb_read_frames:packet=flags -of default=nw=1 " +
                   shellQuote(path))
            .output;
    auto values = keyValues(text);
    std::istringstream in(text);
    std::string line;
    int packets = 0, keys = 0;
    while (std::getline(in, line)) {
        if (line.rfind("flags=", 0) != 0) continue;
        ++packets;
        if (line.find('K') != std::string::npos) ++keys;
    }
    values["packets"] = std::to_string(packets);
    values["key_packets"] = std::to_string(keys);
    return values;
}

// What tests/support/read_mesh.py reads from a mesh file (PLY and OBJ through meshio,
// glTF binary through a parse of its container), as JSON text; status non-zero when the
// reader refused the file.
inline CommandResult readMeshWithPython(const std::string& path) {
    // Debian's python, which python3-meshio extends.
    return runCommand("/usr/bin/python3 " + shellQuote(std::string(KELVOR_SOURCE_DIR) + "/tests/support/read_mesh.py") + " " +
                      shellQuote(path) + " 2>&1");
}

// Where scripts/install-deps.sh puts the Khronos glTF validator (an npm package).
inline const char* kGltfValidatorDir = "/usr/local/lib/kelvor-node";

inline bool haveGltfValidator() {
    return std::filesystem::exists(std::string(kGltfValidatorDir) + "/node_modules/gltf-validator/package.json") &&
           runCommand("command -v node > /dev/null").status == 0;
}

// The Khronos validator's report on a glTF binary file: {"errors", "warnings", "messages"}.
inline CommandResult validateGltf(const std::string& path) {
    return runCommand("node " + shellQuote(std::string(KELVOR_SOURCE_DIR) + "/tests/support/validate_gltf.js") + " " +
                      shellQuote(kGltfValidatorDir) + " " + shellQuote(path) + " 2>&1");
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kelvor_export_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Names of everything in the folder, sorted, joined by blanks.
    std::string listing() const {
        std::map<std::string, int> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) names[e.path().filename().string()] = 1;
        std::string s;
        for (const auto& [n, _] : names) s += (s.empty() ? "" : " ") + n;
        return s;
    }

private:
    std::filesystem::path path_;
};

}  // namespace kelvor::testing_tools
