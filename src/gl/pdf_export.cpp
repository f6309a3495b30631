#include "gl/pdf_export.h"

#include <GL/gl.h>
#include <gl2ps.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kelvor {

namespace {

const char* gl2psResultText(GLint result) {
    switch (result) {
        case GL2PS_SUCCESS: return "success";
        case GL2PS_INFO: return "information";
        case GL2PS_WARNING: return "warning";
        case GL2PS_ERROR: return "gl2ps error";
        case GL2PS_NO_FEEDBACK: return "nothing was drawn";
        case GL2PS_OVERFLOW: return "feedback buffer overflow";
        case GL2PS_UNINITIALIZED: return "gl2ps not initialised";
        default: return "unknown gl2ps result";
    }
}

}  // namespace

PdfExportResult exportPdf(const PdfExportRequest& request) {
    PdfExportResult result;
    if (!request.drawScene) {
        result.error = "Can not write the PDF " + request.path + ": there is no scene to draw.";
        return result;
    }
    std::string temp = request.path + ".part-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        result.error = "Can not write the PDF " + request.path + ": " + std::strerror(errno) + ".";
        return result;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        result.error = "Can not write the PDF " + request.path + ": " + std::strerror(errno) + ".";
        close(fd);
        std::remove(temp.c_str());
        return result;
    }

    GLint viewport[4] = {request.viewport[0], request.viewport[1], request.viewport[2], request.viewport[3]};
    GLint state = GL2PS_OVERFLOW;
    while (state == GL2PS_OVERFLOW && result.attempts < request.maxAttempts) {
        // gl2ps drops an overflowing page before writing it; start from an empty file
        // all the same, so that a retry can never follow stray bytes.
        std::fflush(file);
        std::rewind(file);
        if (ftruncate(fileno(file), 0) != 0) break;
        result.bufferSize += kPdfBufferStep;
        ++result.attempts;
        gl2psBeginPage(kPdfTitle, kPdfProducer, viewport, GL2PS_PDF, GL2PS_NO_SORT,
                       GL2PS_DRAW_BACKGROUND | GL2PS_SIMPLE_LINE_OFFSET | GL2PS_OCCLUSION_CULL, GL_RGBA, 0, nullptr, 0,
                       0, 0, result.bufferSize, file, request.path.c_str());
        request.drawScene();
        state = gl2psEndPage();
    }
    const bool closed = std::fclose(file) == 0;
    // An empty scene still gives a page with its background.
    const bool pageWritten = state == GL2PS_SUCCESS || state == GL2PS_NO_FEEDBACK;
    if (!pageWritten || !closed) {
        std::remove(temp.c_str());
        if (state == GL2PS_OVERFLOW)
            result.error = "The PDF " + request.path + " was not written: the scene did not fit into " +
                           std::to_string(result.bufferSize) + " feedback values.";
        else if (!pageWritten)
            result.error = std::string("The PDF ") + request.path + " was not written (" + gl2psResultText(state) + ").";
        else
            result.error = "Can not write the PDF " + request.path + ": " + std::strerror(errno) + ".";
        return result;
    }
    if (std::rename(temp.c_str(), request.path.c_str()) != 0) {
        result.error = "Can not move the PDF into " + request.path + ": " + std::strerror(errno) + ".";
        std::remove(temp.c_str());
        return result;
    }
    result.ok = true;
    return result;
}

void pdfText(const char* text, int fontIndex) {
    struct Face {
        const char* name;
        int size;
    };
    // The PDF faces closest to the GLUT bitmap fonts, in the GLUT table's order.
    static constexpr Face faces[7] = {{"Times-Roman", 10}, {"Helvetica", 10}, {"Courier", 10},    {"Helvetica", 12},
                                      {"Courier", 12},     {"Helvetica", 18}, {"Times-Roman", 24}};
    const Face& f = faces[((fontIndex % 7) + 7) % 7];
    gl2psText(text, f.name, static_cast<GLshort>(f.size));
}

}  // namespace kelvor
