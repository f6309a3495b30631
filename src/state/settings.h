// The settings file "kelvor.ini" (key=value lines, read once at start, written at
// exit) and the atom appearance table "Atomcolors.dat" (colours and display
// radii per element, optional covalent radii in Angstrom).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_chooser.h"
#include "state/scene_state.h"

namespace kelvor {

// Longest settings line taken into account; a longer line is skipped with a message.
inline constexpr std::size_t kMaxSettingsLine = 4095;

// Asks the user for a settings file that neither place holds; the file it gives
// may be absent (none opened).
using LocateSettingsFile = std::function<LocatedFile(const std::string& path, const char* mode)>;

// Finds and reads the settings file into `scene` (asking `locate` for it when
// neither kelvor.ini nor $HOME/.kelvor/kelvor.ini opens), then the atom appearance
// table, and prints the paths in use. Returns the exit status 9 when no settings
// file opens, nothing when the run can go on.
std::optional<int> readSettings(const LocateSettingsFile& locate);

// Writes `scene` to scene.settingsPath ("Saving %s ..."); silent when the file
// cannot be created.
void writeSettings();

// The key search over settings text: fills the settings members of `state` and
// isoValueCount, empties storedSurfacePath when its file does not open, then
// applies the Iso_Value and Sphere_Detail rules. `fileName` names the file in
// messages (on `err`).
void parseSettings(std::string_view text, SceneState& state, const std::string& fileName, std::FILE* err);

// The 20 lines written at exit, in their fixed order.
std::string formatSettings(const SceneState& state);

// How table entries are reported: entries from the working directory and from the
// user's folder print the radius with "%f", those from the programs folder with "%4.2f".
enum class AppearanceReport { local, installed };

// Parses an atom appearance table. Valid lines (at least six numbers, no leading
// "!") become entries of `styles` (at most kMaxAtomStyles); a seventh number > 0
// replaces covalentRadii[atomicNumber - 1] (hundredths of an Angstrom, truncated).
// Entries are reported on `out`; ignored lines and values on `err` with the file
// name and line number.
void parseAtomAppearance(std::string_view text, AppearanceReport report, std::vector<AtomTypeStyle>& styles,
                         std::span<std::uint16_t> covalentRadii, const std::string& fileName, std::FILE* out,
                         std::FILE* err);

// The three places searched for Atomcolors.dat, in order.
std::vector<std::string> atomAppearancePlaces();

// Searches the three places and reads the first table that opens into `styles`;
// prints the search and the "not found" message as the program always has.
void readAtomAppearanceTable(std::vector<AtomTypeStyle>& styles, std::span<std::uint16_t> covalentRadii);

}  // namespace kelvor
