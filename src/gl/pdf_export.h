// The scene as a vector PDF through gl2ps: the scene is drawn once more while gl2ps
// records it in feedback mode, with a larger feedback buffer after every overflow.
#pragma once

#include <array>
#include <functional>
#include <string>

namespace kelvor {

inline constexpr int kPdfBufferStep = 1048576;  // feedback floats added per attempt
inline constexpr const char* kPdfTitle = "Kelvor EPS file ";
inline constexpr const char* kPdfProducer = "KELVOR by the Kelvor developers";

struct PdfExportRequest {
    // The file to write; it is created whole beside the target and renamed into place.
    std::string path;
    // The viewport the page covers (x, y, width, height), as glGetIntegerv(GL_VIEWPORT).
    std::array<int, 4> viewport{};
    // Draws the complete scene with the current projection and model-view matrix. The
    // caller sets its "PDF output active" state inside, so that text is drawn directly
    // (through pdfText) rather than from display lists. Called once per attempt.
    std::function<void()> drawScene;
    // Attempts before giving up on a scene that never fits (the last buffer then holds
    // maxAttempts * kPdfBufferStep floats).
    int maxAttempts = 256;
};

struct PdfExportResult {
    bool ok = false;
    int attempts = 0;    // pages begun
    int bufferSize = 0;  // feedback floats of the last attempt
    std::string error;   // names the path on failure
};

// Writes the page. Nothing is written when the file cannot be created, and a failed
// page leaves no file behind.
PdfExportResult exportPdf(const PdfExportRequest& request);

// gl2ps paints the triangles of one alpha as one smooth shading under a constant fill
// alpha ("q /GSn gs /Shm sh Q"). Common renderers disagree on that: poppler's cairo
// back end (behind most Linux viewers) ignores the alpha and shows a transparent
// surface opaque, others blend every triangle of the shading on its own. Returns the
// page with each such shading painted inside a transparency group form instead, the
// alpha applied to the group, which all of them read as the screen shows it. A file
// not laid out as gl2ps writes it (no cross-reference table, compressed content) comes
// back unchanged.
std::string withTransparentShadingGroups(const std::string& pdf);

// Records `text` at the current raster position as PDF text in the face and size that
// match bitmap font `fontIndex` (modulo 7) of the label font table: Times 10,
// Helvetica 10, 8x13, Helvetica 12, 9x15, Helvetica 18, Times 24. Does nothing outside a PDF page, so the bitmap text
// routine can call it for every text it draws.
void pdfText(const char* text, int fontIndex);

}  // namespace kelvor
