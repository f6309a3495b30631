// Modal dialog services: choose a file to open or to save, choose a colour, show
// a message. Two back ends: zenity (a separate process, started without a shell)
// and the console (prompt on standard error, one answer line from standard input).
// Every service blocks until the user answers.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kelvor {

// One entry of a file-type filter list, Windows style: a description shown to the
// user and a pattern such as "*.grd" (several patterns separated by ';').
struct FileFilter {
    std::string description;
    std::string pattern;
};

struct RgbColour {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const RgbColour&, const RgbColour&) = default;
};

// The 16 custom colours a caller keeps for the whole run, as 0x00BBGGRR values
// (0: unused slot).
using CustomColours = std::array<std::uint32_t, 16>;

enum class MessageKind { information, error };

// Asks for an existing file to open. `filters` is shown in order, the first entry
// preselected; `mode` is the mode the caller will open the file in. Returns the
// chosen path, or nothing when the user cancels (or the dialog cannot be shown).
std::optional<std::string> chooseOpenFile(const std::string& title,
                                          const std::vector<FileFilter>& filters,
                                          const char* mode);

// Asks for a file to write. `defaultExtension` (without the point, e.g. "ppm") is
// added when the typed name has none. The folder must exist; replacing an existing
// file is confirmed first. Returns the path, or nothing on cancel.
std::optional<std::string> chooseSaveFile(const std::string& title, const FileFilter& filter,
                                          const std::string& defaultExtension);

// Asks for a colour. `customColours` is offered and may be changed by the user
// (the console back end keeps each chosen colour in the first free slot).
// Returns the colour, or nothing on cancel.
std::optional<RgbColour> chooseColour(CustomColours& customColours);

// Shows a message and returns once it has been dismissed (the console back end
// prints it and returns at once: information on standard output, errors on
// standard error).
void showMessage(const std::string& title, const std::string& text, MessageKind kind);

// ---------------------------------------------------------------------------
// Back end selection: KELVOR_DIALOGS = "zenity" | "console" | "auto" (default;
// zenity when DISPLAY is set and zenity is on PATH, else console). Read at every
// call, so a test may change the variable between calls.
// A batch run asks for the console in place of "auto" (nobody would click a window).
enum class DialogBackend { zenity, console };
DialogBackend dialogBackend();
void setConsolePreferred(bool preferred);

// Where the console back end reads answers and writes prompts (and error
// messages); standard input and standard error unless changed (tests).
void setConsoleDialogStreams(std::FILE* answers, std::FILE* prompts);

// ---------------------------------------------------------------------------
// Pieces of the back ends, exposed for tests.
namespace console_dialogs {
std::optional<std::string> chooseOpenFile(std::FILE* in, std::FILE* prompt,
                                          const std::string& title,
                                          const std::vector<FileFilter>& filters);
std::optional<std::string> chooseSaveFile(std::FILE* in, std::FILE* prompt,
                                          const std::string& title, const FileFilter& filter,
                                          const std::string& defaultExtension);
std::optional<RgbColour> chooseColour(std::FILE* in, std::FILE* prompt,
                                      CustomColours& customColours);
// Prints "[title]" and the text; information to `out`, errors to `err`.
void showMessage(std::FILE* out, std::FILE* err, const std::string& title,
                 const std::string& text, MessageKind kind);
}  // namespace console_dialogs

namespace zenity_dialogs {
// Argument vectors (without the program name) for the four services.
std::vector<std::string> openFileArguments(const std::string& title,
                                           const std::vector<FileFilter>& filters);
std::vector<std::string> saveFileArguments(const std::string& title, const FileFilter& filter);
std::vector<std::string> colourArguments();
std::vector<std::string> messageArguments(const std::string& title, const std::string& text,
                                          MessageKind kind);
// "rgb(r,g,b)", "rgba(r,g,b,a)" or "#rrggbb" (what zenity versions print).
std::optional<RgbColour> parseColourAnswer(const std::string& answer);
}  // namespace zenity_dialogs

// Console colour answers: "r g b" (0-255 each) or "rgb(r,g,b)".
std::optional<RgbColour> parseConsoleColour(const std::string& answer);

// `path` with ".<defaultExtension>" appended when its file name has no point.
std::string withDefaultExtension(const std::string& path, const std::string& defaultExtension);

}  // namespace kelvor
