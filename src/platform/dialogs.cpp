// The dialog services on Linux: zenity when a display is there, else prompts on
// the console. zenity runs as a child process with an argument vector (never
// through a shell), so titles and paths cannot change what is executed.
#include "platform/dialogs.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// POSIX leaves this declaration to the program. It must stand outside the namespace to name the C
// library's variable, which runZenity copies for the child.
extern char** environ;

namespace kelvor {

namespace {

// Makes dialogBackend choose the console unless KELVOR_DIALOGS asks for zenity.
bool consolePreferred = false;
// Both streams are borrowed: they are not closed here and must stay open while they are set.
std::FILE* consoleAnswers = nullptr;  // nullptr: standard input
std::FILE* consolePrompts = nullptr;  // nullptr: standard error

std::FILE* answersStream() { return consoleAnswers ? consoleAnswers : stdin; }
std::FILE* promptsStream() { return consolePrompts ? consolePrompts : stderr; }

// The casts are needed because isspace is undefined for negative char values. An all-blank string
// gives an empty one, since `b` then reaches `e`.
std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// One line without its line end (a trailing '\r' is dropped too); nothing at the
// end of the input.
std::optional<std::string> readAnswerLine(std::FILE* in) {
    std::string line;
    // An int, so that EOF stays distinct from the byte 0xff.
    int c;
    // Tells an empty line from the end of input: "\n" gives an empty string, while immediate EOF
    // gives nothing. A last line without a line feed is still returned.
    bool any = false;
    while ((c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(static_cast<char>(c));
    }
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// An answer that is not blank, or nothing for cancel (blank line or end of input).
std::optional<std::string> askLine(std::FILE* in, std::FILE* prompt, const std::string& question) {
    std::fputs(question.c_str(), prompt);
    // The question has no line end, so a buffered stream could hold it back while the program
    // already waits for the answer.
    std::fflush(prompt);
    auto line = readAnswerLine(in);
    // Only the test is made on the trimmed text. The line is returned as typed, so blanks at
    // either end of a file name survive.
    if (!line || trimmed(*line).empty()) return std::nullopt;
    return line;
}

// stat follows symbolic links, so a link to a folder counts as a folder. A failing stat gives
// false.
bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link whose target is gone counts as not existing, because stat looks at the target.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "out/a.txt" gives "out". The root case is separate
// because cutting at the slash would leave an empty string.
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string filterList(const std::vector<FileFilter>& filters) {
    std::string s;
    for (const auto& f : filters) {
        if (!s.empty()) s += ", ";
        s += f.description + " (" + f.pattern + ")";
    }
    return s;
}

// Red is in the lowest byte: 0x00FF8000 gives r = 0, g = 128, b = 255.
RgbColour fromColorRef(std::uint32_t c) {
    return {static_cast<std::uint8_t>(c & 0xff), static_cast<std::uint8_t>((c >> 8) & 0xff),
            static_cast<std::uint8_t>((c >> 16) & 0xff)};
}

// The inverse of fromColorRef, with the top byte zero. Black becomes 0, the value that marks a
// free slot among the custom colours.
std::uint32_t toColorRef(RgbColour c) {
    return static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
           (static_cast<std::uint32_t>(c.b) << 16);
}

// Integers separated by `separator` (surrounding blanks allowed), all 0..255.
std::optional<std::vector<int>> byteList(const std::string& text, char separator) {
    // Empty or blank text gives an empty list and not a failure, so callers must check the count.
    std::vector<int> values;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipBlanks = [&] {
        while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    skipBlanks();
    while (i < n) {
        std::size_t start = i;
        int v = 0;
        // Reading at most four digits keeps `v` at 9999 or less, so a long run of digits cannot
        // overflow it.
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 4) {
            v = v * 10 + (text[i] - '0');
            ++i;
        }
        // Refuses a missing number (as in "-1", where no digit is read), a fifth digit, and values
        // above 255.
        if (i == start || (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) || v > 255)
            return std::nullopt;
        values.push_back(v);
        skipBlanks();
        // With a blank as separator, skipBlanks has already consumed it and the next number can
        // start at once.
        if (i < n && separator != ' ') {
            if (text[i] != separator) return std::nullopt;
            ++i;
            skipBlanks();
            if (i == n) return std::nullopt;  // trailing separator
        }
    }
    return values;
}

// Only `s` is lowered, so `prefix` must be given in lower case.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// ---- zenity process --------------------------------------------------------

bool zenityOnPath() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string dirs = path;
    std::size_t start = 0;
    // `<=` lets the loop run once more when PATH ends in a colon, so that the empty last entry is
    // seen too.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty PATH entry stands for the current folder.
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/zenity";
        // Folders usually carry the execute permission as well, so access alone would accept a
        // folder named zenity.
        if (::access(candidate.c_str(), X_OK) == 0 && !isDirectory(candidate)) return true;
        start = end + 1;
    }
    return false;
}

struct ZenityRun {
    // False sends the caller on to the console; true with a non-zero status means that the user
    // saw a dialog and cancelled, or that it broke off.
    bool started = false;
    int status = -1;  // exit status, -1 when killed by a signal
    std::string output;
};

// Runs one dialog and blocks until it ends: builds the environment and arguments, spawns the child
// with its standard output on a pipe, reads the pipe to its end and only then collects the exit
// status. Reading first matters, since a child facing a full pipe would never exit.
ZenityRun runZenity(const std::vector<std::string>& args) {
    ZenityRun run;
    // Brings out text printed so far before the dialog blocks the program.
    std::fflush(stdout);
    std::fflush(stderr);

    std::vector<std::string> envStrings;
    // Drops inherited settings of these two variables, so that the values appended below are the
    // only ones. 18 and 13 are the lengths of the names including '='.
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "GSETTINGS_BACKEND=", 18) == 0 || std::strncmp(*e, "NO_AT_BRIDGE=", 13) == 0)
            continue;
        envStrings.emplace_back(*e);
    }
    // No dconf daemon or accessibility bus is needed for a one-off dialog; both
    // would otherwise print warnings or stall on systems without a session.
    envStrings.emplace_back("GSETTINGS_BACKEND=memory");
    envStrings.emplace_back("NO_AT_BRIDGE=1");
    std::vector<char*> envp;
    // Pointers are taken only once envStrings is complete, because a growing vector moves its
    // strings and would leave them dangling. The same holds for argStrings below.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings;
    argStrings.emplace_back("zenity");
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both original pipe ends out of the started program. The copy that dup2
    // places on descriptor 1 does not inherit the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "Cannot start zenity: %s\n", std::strerror(errno));
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Keeps the child from taking input meant for the console prompts.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // GTK chatters on standard error ("mapped without a transient parent"); only
    // the exit status matters here.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, hence strerror(rc) below.
    int rc = ::posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        std::fprintf(stderr, "Cannot start zenity: %s\n", std::strerror(rc));
        return run;
    }
    char buffer[4096];
    // Ends at end of file, which can arrive only because the parent has closed its own write end
    // above; otherwise read would wait for ever. An interrupted read is repeated, and any other
    // error ends the output.
    for (;;) {
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fds[0]);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0) {
        if (errno != EINTR) {
            // Marks a failed wait, so that the status is not decoded below.
            wstatus = -1;
            break;
        }
    }
    if (wstatus != -1 && WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
        // 127: the spawn found no program to run.
        run.started = run.status != 127;
        if (!run.started) std::fprintf(stderr, "Cannot start zenity\n");
    } else {
        // Killed by a signal, or the wait failed. It counts as started with status -1, so callers
        // take it as cancel and do not ask again on the console.
        run.started = true;
    }
    // 0 (accepted) and 1 (cancelled) are the ordinary endings and stay silent.
    if (run.started && run.status != 0 && run.status != 1)
        std::fprintf(stderr, "zenity ended with status %d; taken as cancel\n", run.status);
    // zenity ends its answer with a line feed, which would otherwise become part of the path.
    while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\r'))
        run.output.pop_back();
    return run;
}

std::string zenityPatterns(const std::string& pattern) {
    std::string out;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t end = pattern.find(';', start);
        if (end == std::string::npos) end = pattern.size();
        std::string p = trimmed(pattern.substr(start, end - start));
        // "*.*" means every file where it comes from; here it would skip names
        // without a point.
        if (p == "*.*") p = "*";
        if (!p.empty()) {
            if (!out.empty()) out += ' ';
            out += p;
        }
        start = end + 1;
    }
    return out.empty() ? "*" : out;
}

std::string zenityFilter(const FileFilter& f) {
    std::string desc = f.description;
    // zenity splits the option at '|' into name and patterns, so the description must not contain
    // one.
    std::replace(desc.begin(), desc.end(), '|', '/');
    return "--file-filter=" + desc + " | " + zenityPatterns(f.pattern);
}

}  // namespace

// ---------------------------------------------------------------------------

void setConsoleDialogStreams(std::FILE* answers, std::FILE* prompts) {
    // A null pointer restores the standard stream for that direction.
    consoleAnswers = answers;
    consolePrompts = prompts;
}

void setConsolePreferred(bool preferred) { consolePreferred = preferred; }

// Decided afresh for each dialog: first KELVOR_DIALOGS, then the console preference, then whether
// a display is set and zenity is found. A forced "zenity" skips the last two tests; if it cannot
// start, the services fall back to the console.
DialogBackend dialogBackend() {
    const char* choice = std::getenv("KELVOR_DIALOGS");
    std::string value = choice ? choice : "";
    if (value == "zenity") return DialogBackend::zenity;
    if (value == "console") return DialogBackend::console;
    if (!value.empty() && value != "auto") {
        // Static, because this function runs for each dialog and the warning should appear once
        // per process.
        static bool warned = false;
        if (!warned) {
            std::fprintf(stderr, "KELVOR_DIALOGS=%s is not one of zenity, console, auto; auto is used\n",
                         value.c_str());
            warned = true;
        }
    }
    if (consolePreferred) return DialogBackend::console;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0' && zenityOnPath()) return DialogBackend::zenity;
    return DialogBackend::console;
}

// The extension is given without its point. With "txt", "map" becomes "map.txt", while "map.v2"
// stays as it is, since any point in the file name counts as an extension.
std::string withDefaultExtension(const std::string& path, const std::string& defaultExtension) {
    if (defaultExtension.empty()) return path;
    if (fileNameOf(path).find('.') != std::string::npos) return path;
    return path + "." + defaultExtension;
}

std::optional<RgbColour> parseConsoleColour(const std::string& answer) {
    std::string a = trimmed(answer);
    std::optional<std::vector<int>> v;
    if (startsWithNoCase(a, "rgb(")) {
        if (a.back() != ')') return std::nullopt;
        // Cuts off the four characters "rgb(" and the closing parenthesis: "rgb(1,2,3)" has 10
        // characters, and the 5 from index 4 are "1,2,3".
        v = byteList(a.substr(4, a.size() - 5), ',');
    } else {
        v = byteList(a, ' ');
    }
    // byteList has already limited the values to 0..255, so the casts below lose nothing.
    if (!v || v->size() != 3) return std::nullopt;
    return RgbColour{static_cast<std::uint8_t>((*v)[0]), static_cast<std::uint8_t>((*v)[1]),
                     static_cast<std::uint8_t>((*v)[2])};
}

// ---- console back end ------------------------------------------------------

namespace console_dialogs {

// Asks until the answer names something that exists and is not a folder; a blank line or the end
// of input leaves the loop. The file is not opened here.
std::optional<std::string> chooseOpenFile(std::FILE* in, std::FILE* prompt, const std::string& title,
                                          const std::vector<FileFilter>& filters) {
    std::fprintf(prompt, "%s\n", title.c_str());
    if (!filters.empty()) std::fprintf(prompt, "  file types: %s\n", filterList(filters).c_str());
    for (;;) {
        auto answer = askLine(in, prompt, "File name (empty line cancels): ");
        if (!answer) return std::nullopt;
        if (isDirectory(*answer)) {
            std::fprintf(prompt, "\"%s\" is a folder\n", answer->c_str());
        } else if (!exists(*answer)) {
            std::fprintf(prompt, "No such file: \"%s\"\n", answer->c_str());
        } else {
            return answer;
        }
    }
}

std::optional<std::string> chooseSaveFile(std::FILE* in, std::FILE* prompt, const std::string& title,
                                          const FileFilter& filter, const std::string& defaultExtension) {
    std::fprintf(prompt, "%s\n", title.c_str());
    std::fprintf(prompt, "  file type: %s\n", filterList({filter}).c_str());
    std::string question = "File name (empty line cancels";
    if (!defaultExtension.empty()) question += "; ." + defaultExtension + " is added when none is typed";
    question += "): ";
    for (;;) {
        auto answer = askLine(in, prompt, question);
        if (!answer) return std::nullopt;
        // Added before the checks, so that the folder test and the question about replacing
        // concern the name that will really be written.
        std::string path = withDefaultExtension(*answer, defaultExtension);
        if (!isDirectory(folderOf(path))) {
            std::fprintf(prompt, "No such folder: \"%s\"\n", folderOf(path).c_str());
            continue;
        }
        if (isDirectory(path)) {
            std::fprintf(prompt, "\"%s\" is a folder\n", path.c_str());
            continue;
        }
        if (exists(path)) {
            std::fprintf(prompt, "\"%s\" already exists. Replace it? [y/N] ", path.c_str());
            std::fflush(prompt);
            auto yes = readAnswerLine(in);
            // End of input cancels the whole dialog; going back to the file name would only meet
            // the same end again.
            if (!yes) return std::nullopt;
            std::string y = trimmed(*yes);
            // Anything not starting with y or Y, a blank line included, counts as no and returns
            // to the file name question.
            if (y.empty() || (y[0] != 'y' && y[0] != 'Y')) continue;
        }
        return path;
    }
}

std::optional<RgbColour> chooseColour(std::FILE* in, std::FILE* prompt, CustomColours& customColours) {
    std::fprintf(prompt, "Choose a colour\n");
    bool anyCustom = false;
    for (std::size_t i = 0; i < customColours.size(); ++i) {
        // 0 marks a free slot. The number shown is the slot's position, so free slots leave gaps
        // in the list.
        if (customColours[i] == 0) continue;
        RgbColour c = fromColorRef(customColours[i]);
        std::fprintf(prompt, "%s c%zu: %d %d %d", anyCustom ? "," : "  custom colours:", i + 1, c.r, c.g,
                     c.b);
        anyCustom = true;
    }
    if (anyCustom) std::fprintf(prompt, "\n");
    std::string question = "Colour as \"r g b\" (0-255) or rgb(r,g,b)";
    if (anyCustom) question += " or a custom colour c1 to c16";
    question += " (empty line cancels): ";
    for (;;) {
        auto answer = askLine(in, prompt, question);
        if (!answer) return std::nullopt;
        std::string a = trimmed(*answer);
        std::optional<RgbColour> colour;
        // A 'c' followed by one or two digits names a slot: "c7" reads customColours[6]. A bare
        // "c" or "c123" goes to the colour parser, which refuses it.
        if (a.size() >= 2 && (a[0] == 'c' || a[0] == 'C') &&
            std::all_of(a.begin() + 1, a.end(), [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }) &&
            a.size() <= 3) {
            int slot = std::atoi(a.c_str() + 1);
            // A slot out of range or free leaves `colour` unset, so the question is asked again.
            if (slot >= 1 && slot <= 16 && customColours[slot - 1] != 0)
                colour = fromColorRef(customColours[slot - 1]);
        } else {
            colour = parseConsoleColour(a);
        }
        if (!colour) {
            std::fprintf(prompt, "Not a colour: \"%s\"\n", a.c_str());
            continue;
        }
        std::uint32_t ref = toColorRef(*colour);
        // Remembers a new colour in the first free slot. Black cannot be kept, as its value means
        // free; a colour already present or a full table changes nothing.
        if (ref != 0 && std::find(customColours.begin(), customColours.end(), ref) == customColours.end()) {
            auto freeSlot = std::find(customColours.begin(), customColours.end(), 0u);
            if (freeSlot != customColours.end()) *freeSlot = ref;
        }
        return colour;
    }
}

void showMessage(std::FILE* out, std::FILE* err, const std::string& title, const std::string& text,
                 MessageKind kind) {
    // Only errors go to `err`; other kinds go to `out`.
    std::FILE* to = kind == MessageKind::error ? err : out;
    std::fprintf(to, "[%s]\n%s\n", title.c_str(), text.c_str());
    std::fflush(to);
}

}  // namespace console_dialogs

// ---- zenity back end -------------------------------------------------------

namespace zenity_dialogs {

// Each entry reaches zenity as one argument without a shell, so titles with blanks or quotes need
// no quoting.
std::vector<std::string> openFileArguments(const std::string& title, const std::vector<FileFilter>& filters) {
    std::vector<std::string> args{"--file-selection", "--title=" + title};
    for (const auto& f : filters) args.push_back(zenityFilter(f));
    return args;
}

std::vector<std::string> saveFileArguments(const std::string& title, const FileFilter& filter) {
    return {"--file-selection", "--save", "--confirm-overwrite", "--title=" + title, zenityFilter(filter)};
}

std::vector<std::string> colourArguments() { return {"--color-selection", "--show-palette"}; }

std::vector<std::string> messageArguments(const std::string& title, const std::string& text, MessageKind kind) {
    // zenity expands backslash escapes in the text; double them so that paths
    // such as C:\new arrive unchanged.
    std::string escaped;
    for (char c : text) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    // Without --no-markup, characters such as '<' and '&' in the text would be read as markup.
    return {kind == MessageKind::error ? "--error" : "--info", "--title=" + title, "--text=" + escaped,
            "--no-markup"};
}

// Accepts the forms rgb(...), rgba(...) and '#' with 6 or 12 hex digits; anything else gives
// nothing.
std::optional<RgbColour> parseColourAnswer(const std::string& answer) {
    std::string a = trimmed(answer);
    if (startsWithNoCase(a, "rgba(") && a.back() == ')') {
        // "rgba(255,0,0,0.5)" leaves "255,0,0,0.5"; the cut at the last comma then drops the
        // opacity, whose fraction byteList would refuse.
        std::string inner = a.substr(5, a.size() - 6);
        auto lastComma = inner.find_last_of(',');
        if (lastComma == std::string::npos) return std::nullopt;
        auto v = byteList(inner.substr(0, lastComma), ',');
        if (!v || v->size() != 3) return std::nullopt;
        return RgbColour{static_cast<std::uint8_t>((*v)[0]), static_cast<std::uint8_t>((*v)[1]),
                         static_cast<std::uint8_t>((*v)[2])};
    }
    if (startsWithNoCase(a, "rgb(")) return parseConsoleColour(a);
    if (!a.empty() && a[0] == '#' && (a.size() == 7 || a.size() == 13) &&
        std::all_of(a.begin() + 1, a.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); })) {
        std::size_t w = (a.size() - 1) / 3;  // 2 or 4 hex digits per channel
        // Takes the first two digits of each channel, which is the high byte when there are four:
        // in "#ffff80000000" channel 1 starts at index 5 and reads "80", that is 128.
        auto channel = [&](std::size_t k) {
            return static_cast<std::uint8_t>(std::strtoul(a.substr(1 + k * w, 2).c_str(), nullptr, 16));
        };
        return RgbColour{channel(0), channel(1), channel(2)};
    }
    return std::nullopt;
}

}  // namespace zenity_dialogs

// ---- services --------------------------------------------------------------

std::optional<std::string> chooseOpenFile(const std::string& title, const std::vector<FileFilter>& filters,
                                          const char* /*mode*/) {
    // The console is used only when zenity could not start. A dialog that ran and was cancelled
    // returns nothing, without a second question there.
    if (dialogBackend() == DialogBackend::zenity) {
        ZenityRun run = runZenity(zenity_dialogs::openFileArguments(title, filters));
        if (run.started) {
            if (run.status != 0 || run.output.empty()) return std::nullopt;
            return run.output;
        }
    }
    return console_dialogs::chooseOpenFile(answersStream(), promptsStream(), title, filters);
}

std::optional<std::string> chooseSaveFile(const std::string& title, const FileFilter& filter,
                                          const std::string& defaultExtension) {
    if (dialogBackend() == DialogBackend::zenity) {
        // Repeats the file dialog when the user declines to replace the extended name; leaving the
        // loop leads to the console prompts.
        for (;;) {
            ZenityRun run = runZenity(zenity_dialogs::saveFileArguments(title, filter));
            if (!run.started) break;
            if (run.status != 0 || run.output.empty()) return std::nullopt;
            std::string path = withDefaultExtension(run.output, defaultExtension);
            // zenity confirmed only the name as typed; the extension may now name
            // another file that exists.
            if (path != run.output && exists(path)) {
                ZenityRun ask = runZenity({"--question", "--title=" + title,
                                           "--text=\"" + path + "\" already exists. Replace it?", "--no-markup"});
                if (!ask.started) break;
                // Any ending other than yes, a killed dialog included, counts as no.
                if (ask.status != 0) continue;
            }
            return path;
        }
    }
    return console_dialogs::chooseSaveFile(answersStream(), promptsStream(), title, filter, defaultExtension);
}

// `customColours` is used and updated only by the console prompts; the zenity path leaves it
// untouched. An unreadable zenity answer is reported and then returned like a cancel.
std::optional<RgbColour> chooseColour(CustomColours& customColours) {
    if (dialogBackend() == DialogBackend::zenity) {
        ZenityRun run = runZenity(zenity_dialogs::colourArguments());
        if (run.started) {
            if (run.status != 0) return std::nullopt;
            auto colour = zenity_dialogs::parseColourAnswer(run.output);
            if (!colour) std::fprintf(stderr, "zenity gave no colour: \"%s\"\n", run.output.c_str());
            return colour;
        }
    }
    return console_dialogs::chooseColour(answersStream(), promptsStream(), customColours);
}

// With zenity this blocks until the user closes the message.
void showMessage(const std::string& title, const std::string& text, MessageKind kind) {
    if (dialogBackend() == DialogBackend::zenity) {
        ZenityRun run = runZenity(zenity_dialogs::messageArguments(title, text, kind));
        if (run.started) return;
    }
    // Errors follow the stream set for prompts, but other messages go to standard output even when
    // such a stream is set.
    console_dialogs::showMessage(stdout, consolePrompts ? consolePrompts : stderr, title, text, kind);
}

}  // namespace kelvor
