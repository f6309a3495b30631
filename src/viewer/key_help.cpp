// The key table of the help text.
#include "viewer/key_help.h"

#include <algorithm>

namespace kelvor {

const std::vector<KeyHelpEntry>& keyHelpTable() {
    static const std::vector<KeyHelpEntry> table = {
        {"h", "print this key table"},
        {"Esc", "quit (the settings are written)"},
        {"q", "quit (the settings are written)"},
        {"o", "release the grid values and the surface (the pictures stay; no rebuild afterwards)"},
        {"E", "write the scene as PDF"},
        {"p", "write the scene as PDF"},
        {"s", "save a screenshot (PPM, or PNG by its name) and the view state"},
        {"m", "colour material on/off"},
        {"C", "cull faces on/off"},
        {"t", "transparency on/off"},
        {"N", "nice (depth-sorted) or fast transparency, used by the next rebuild"},
        {"L", "legend on/off"},
        {"a", "atoms on/off"},
        {"b", "bonds on/off"},
        {"l", "atom labels on/off"},
        {"i", "isosurface on/off"},
        {"e", "thermal ellipsoids and line bonds instead of spheres and cylinders"},
        {"P", "cut plane on/off (not with a stored surface)"},
        {"D", "define the cut plane: click three atoms (not with a stored surface)"},
        {"*", "move the cut plane by +0.01 along its normal"},
        {"/", "move the cut plane by -0.01 along its normal"},
        {"k", "field of view +1 degree"},
        {"K", "field of view -1 degree"},
        {"+", "next label font"},
        {"-", "previous label font"},
        {"1", "ellipsoids at 10 % probability"},
        {"3", "ellipsoids at 30 % probability"},
        {"5", "ellipsoids at 50 % probability"},
        {"7", "ellipsoids at 70 % probability"},
        {"9", "ellipsoids at 90 % probability"},
        {"w", "contour lines farther apart"},
        {"W", "contour lines closer together"},
        {"u", "contour lines thicker"},
        {"U", "contour lines thinner"},
        {"r", "one more smoothing pass, rebuild the surface"},
        {"Q", "quads instead of triangles on/off, rebuild the surface"},
        {"V", "open the iso-value window"},
        {"B", "choose the background colour"},
        {"T", "choose the text colour"},
        {"X", "turn continuously about the screen's X axis"},
        {"Y", "turn continuously about the screen's Y axis"},
        {"Z", "turn continuously about the screen's Z axis"},
        {"space", "stop turning and stop a movie capture"},
        {"f", "record a movie of one full turn"},
        {"F", "record the running rotation as movie on/off"},
        {">", "print the orientation matrix"},
        {"<", "read an orientation matrix from the console"},
        {"=", "load the view state from mconf.dat"},
        {"~", "open the about window"},
        {"x", "show or hide the surface extrema (spheres with their values)"},
        {"H", "write the area histogram picture histogram.png"},
        {"M", "write the coloured surface as mesh (--mesh FILE, else surface.ply)"},
        {"d", "measuring on/off: clicks on atoms give distances, angles, torsions"},
        {"c", "next colour map: classic, viridis, cividis, rwb, coolwarm (kept in the settings)"},
        {"F1", "next lighting and culling state (printed)"},
        {"F2", "line anti-aliasing on/off"},
        {"F3", "wire frame"},
        {"F4", "points"},
        {"F5", "filled polygons"},
        {"F6", "reflection texture (replace) on/off"},
        {"F7", "reflection texture (modulate) on/off"},
        {"F8", "contour line map on/off"},
        {"F9", "draw the cut plane before or after the surface"},
        {"arrows", "turn the model 1 degree (Shift 0.1, Ctrl 5); with Alt move it by 0.5"},
        {"page up", "move the model closer (Shift, Ctrl, Alt scale the step)"},
        {"page down", "move the model farther away (Shift, Ctrl, Alt scale the step)"},
        {"left drag", "turn the model"},
        {"middle drag", "move the model"},
        {"wheel", "move the model closer or farther away"},
        {"click", "pick an atom or bond (while measuring, key M, or while defining the cut plane)"},
        {"right button", "menu"},
    };
    return table;
}

std::string keyHelpText() {
    const auto& table = keyHelpTable();
    std::size_t width = 0;
    for (const KeyHelpEntry& e : table) width = std::max(width, e.keys.size());
    std::string text = "Keys of the main window:\n";
    for (const KeyHelpEntry& e : table) {
        text += "  ";
        text += e.keys;
        text.append(width - e.keys.size() + 2, ' ');
        text += e.description;
        text += '\n';
    }
    return text;
}

void printKeyHelp(std::FILE* out) {
    std::fputs(keyHelpText().c_str(), out);
    std::fflush(out);
}

}  // namespace kelvor
