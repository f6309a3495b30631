#include "gl/pdf_export.h"

#include <GL/gl.h>
#include <gl2ps.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/replace_file.h"
#include "platform/text_format.h"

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

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "prefix<digits>suffix": the digits, or "" when the line has another form.
std::string_view numberBetween(std::string_view line, std::string_view prefix, std::string_view suffix) {
    if (line.size() <= prefix.size() + suffix.size() || line.substr(0, prefix.size()) != prefix ||
        line.substr(line.size() - suffix.size()) != suffix)
        return {};
    std::string_view digits = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    return isDigits(digits) ? digits : std::string_view{};
}

struct PdfObject {
    int number = 0;
    std::size_t begin = 0, end = 0;  // bytes of "N 0 obj" up to the next object or the table
};

// The objects of the file by its cross-reference table, in file order; empty when the
// table is not the single plain one gl2ps writes.
std::vector<PdfObject> objectsByTable(const std::string& pdf, std::size_t& tableStart, std::size_t& trailerStart) {
    std::vector<PdfObject> objects;
    const std::size_t start = pdf.rfind("startxref\n");
    if (start == std::string::npos) return {};
    tableStart = std::strtoul(pdf.c_str() + start + 10, nullptr, 10);
    if (tableStart >= start || pdf.compare(tableStart, 5, "xref\n") != 0) return {};
    std::istringstream table(pdf.substr(tableStart + 5, start - tableStart - 5));
    int first = -1, count = 0;
    if (!(table >> first >> count) || first != 0 || count < 2) return {};
    std::string offset, generation, kind;
    table >> offset >> generation >> kind;  // entry 0, the head of the free list
    for (int n = 1; n < count; ++n) {
        if (!(table >> offset >> generation >> kind) || kind != "n" || !isDigits(offset) || offset.size() > 10)
            return {};
        objects.push_back({n, std::stoul(offset), 0});
    }
    std::string word;
    if (!(table >> word) || word != "trailer") return {};
    trailerStart = pdf.find("trailer", tableStart);
    std::sort(objects.begin(), objects.end(), [](const PdfObject& a, const PdfObject& b) { return a.begin < b.begin; });
    for (std::size_t i = 0; i < objects.size(); ++i) {
        objects[i].end = i + 1 < objects.size() ? objects[i + 1].begin : tableStart;
        const std::string head = std::to_string(objects[i].number) + " 0 obj";
        if (objects[i].begin >= objects[i].end || pdf.compare(objects[i].begin, head.size(), head) != 0) return {};
    }
    return objects;
}

// What the rewrite needs of the page: its object, its content stream (uncompressed),
// its shadings by name and its media box.
struct PageParts {
    const PdfObject* page = nullptr;
    std::string_view pageText;
    int contentsNumber = 0;
    std::string_view stream;
    std::map<std::string, std::string, std::less<>> shadingObjects;  // "Sh3" -> "11"
    std::string mediaBox = "[0 0 1 1]";
};

std::string_view objectText(const std::string& pdf, const PdfObject& o) {
    return std::string_view(pdf).substr(o.begin, o.end - o.begin);
}

// The page (the one object of type Page), its content stream and its shadings; nothing
// when the page is not laid out as gl2ps writes it.
std::optional<PageParts> findPageParts(const std::string& pdf, const std::vector<PdfObject>& objects) {
    PageParts parts;
    for (const PdfObject& o : objects)
        if (objectText(pdf, o).find("/Type /Page\n") != std::string_view::npos) parts.page = &o;
    if (!parts.page) return std::nullopt;
    parts.pageText = objectText(pdf, *parts.page);
    const std::size_t contentsAt = parts.pageText.find("/Contents ");
    if (contentsAt == std::string_view::npos) return std::nullopt;
    parts.contentsNumber = std::atoi(pdf.c_str() + parts.page->begin + contentsAt + 10);
    const auto contents = std::find_if(objects.begin(), objects.end(),
                                       [&](const PdfObject& o) { return o.number == parts.contentsNumber; });
    if (contents == objects.end()) return std::nullopt;
    const std::string_view contentsText = objectText(pdf, *contents);
    const std::size_t streamAt = contentsText.find("stream\n");
    const std::size_t streamEnd = contentsText.rfind("endstream");
    if (streamAt == std::string_view::npos || streamEnd == std::string_view::npos || streamEnd < streamAt + 7 ||
        contentsText.substr(0, streamAt).find("/Filter") != std::string_view::npos)
        return std::nullopt;
    parts.stream = contentsText.substr(streamAt + 7, streamEnd - streamAt - 7);

    std::istringstream words{std::string(parts.pageText)};
    std::string name, number;
    while (words >> name)
        if (numberBetween(name, "/Sh", "").size() && words >> number && isDigits(number))
            parts.shadingObjects[name.substr(1)] = number;
    if (const std::size_t box = parts.pageText.find("/MediaBox ["); box != std::string_view::npos)
        parts.mediaBox = std::string(parts.pageText.substr(box + 10, parts.pageText.find(']', box) + 1 - box - 10));
    return parts;
}

// The content stream with each "q /GSn gs /Shm sh Q" painting a group form instead,
// the new form objects (numbered from firstNumber on) and their entries for the page's
// XObject resources.
struct GroupedContent {
    std::string stream;
    std::vector<std::string> forms;
    std::string formNames;
};

GroupedContent groupShadings(const PageParts& parts, int firstNumber) {
    const std::string_view stream = parts.stream;
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t end = std::min(stream.find('\n', at), stream.size());
        lines.push_back(stream.substr(at, end - at));
        at = end + 1;
    }
    GroupedContent out;
    int nextNumber = firstNumber;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i + 3 < lines.size() && lines[i] == "q" && !numberBetween(lines[i + 1], "/GS", " gs").empty() &&
            lines[i + 3] == "Q") {
            const std::string_view sh = numberBetween(lines[i + 2], "/Sh", " sh");
            const auto shading = parts.shadingObjects.find("Sh" + std::string(sh));
            if (!sh.empty() && shading != parts.shadingObjects.end()) {
                const std::string formName = "KTr" + std::string(sh);
                const std::string body = "/Sh" + std::string(sh) + " sh\n";
                out.forms.push_back(std::to_string(nextNumber) + " 0 obj\n<<\n/Type /XObject\n/Subtype /Form\n/BBox " +
                                    parts.mediaBox + "\n/Group << /S /Transparency >>\n/Resources << /Shading << /Sh" +
                                    std::string(sh) + " " + shading->second + " 0 R >> >>\n/Length " +
                                    std::to_string(body.size()) + "\n>>\nstream\n" + body + "endstream\nendobj\n");
                out.formNames += "/" + formName + " " + std::to_string(nextNumber) + " 0 R\n";
                ++nextNumber;
                out.stream += "q\n";
                out.stream += lines[i + 1];
                out.stream += "\n/" + formName + " Do\nQ\n";
                i += 3;
                continue;
            }
        }
        out.stream += lines[i];
        if (i + 1 < lines.size() || stream.back() == '\n') out.stream += '\n';
    }
    return out;
}

// The page object with the forms among its XObject resources; nothing when it has no
// resources to add them to.
std::optional<std::string> pageWithForms(std::string_view pageText, const std::string& formNames) {
    std::string page(pageText);
    if (const std::size_t xobjects = page.find("/XObject\n<<\n"); xobjects != std::string::npos)
        page.insert(xobjects + 12, formNames);
    else if (const std::size_t resources = page.find("/Resources\n<<\n"); resources != std::string::npos)
        page.insert(resources + 14, "/XObject\n<<\n" + formNames + ">>\n");
    else
        return std::nullopt;
    return page;
}

}  // namespace

// The file is taken apart by its cross-reference table, the page's content rewritten
// with the shadings in group forms, and the file written again: the objects in their
// order (the page and its content replaced), the forms after them, a new table and
// the trailer with the new object count.
std::string withTransparentShadingGroups(const std::string& pdf) {
    std::size_t tableStart = 0, trailerStart = 0;
    const std::vector<PdfObject> objects = objectsByTable(pdf, tableStart, trailerStart);
    if (objects.empty() || trailerStart == std::string::npos) return pdf;
    const std::optional<PageParts> parts = findPageParts(pdf, objects);
    if (!parts) return pdf;
    // The table numbers the objects 1 .. count - 1 without gaps.
    const int firstForm = static_cast<int>(objects.size()) + 1;
    const GroupedContent content = groupShadings(*parts, firstForm);
    if (content.forms.empty()) return pdf;
    const std::optional<std::string> newPage = pageWithForms(parts->pageText, content.formNames);
    if (!newPage) return pdf;
    const int nextNumber = firstForm + static_cast<int>(content.forms.size());

    std::string out = pdf.substr(0, objects.front().begin);
    std::map<int, std::size_t> offsets;
    for (const PdfObject& o : objects) {
        offsets[o.number] = out.size();
        if (&o == parts->page)
            out += *newPage;
        else if (o.number == parts->contentsNumber)
            out += std::to_string(o.number) + " 0 obj\n<<\n/Length " + std::to_string(content.stream.size()) +
                   "\n>>\nstream\n" + content.stream + "endstream\nendobj\n";
        else
            out += objectText(pdf, o);
    }
    for (int n = firstForm; n < nextNumber; ++n) {
        offsets[n] = out.size();
        out += content.forms[static_cast<std::size_t>(n - firstForm)];
    }
    const std::size_t table = out.size();
    char entry[32];
    out += "xref\n0 " + std::to_string(nextNumber) + "\n0000000000 65535 f \n";
    for (int n = 1; n < nextNumber; ++n) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[n]);
        out += entry;
    }
    std::string trailer = pdf.substr(trailerStart, pdf.rfind("startxref\n") - trailerStart);
    const std::size_t size = trailer.find("/Size ");
    if (size == std::string::npos) return pdf;
    const std::size_t sizeEnd = trailer.find_first_not_of("0123456789", size + 6);
    trailer.replace(size + 6, sizeEnd - size - 6, std::to_string(nextNumber));
    out += trailer + "startxref\n" + std::to_string(table) + "\n%%EOF\n";
    return out;
}

PdfExportResult exportPdf(const PdfExportRequest& request) {
    PdfExportResult result;
    if (!request.drawScene) {
        result.error = "Can not write the PDF " + request.path + ": there is no scene to draw.";
        return result;
    }
    // gl2ps writes the page into memory; the page is then grouped and goes to the disk
    // in one checked write, so that a full disk or a failed write can never leave a
    // broken page under the final name nor pass for a written one.
    GLint viewport[4] = {request.viewport[0], request.viewport[1], request.viewport[2], request.viewport[3]};
    GLint state = GL2PS_OVERFLOW;
    std::string page;
    while (state == GL2PS_OVERFLOW && result.attempts < request.maxAttempts) {
        char* bytes = nullptr;
        std::size_t size = 0;
        FILE* memory = open_memstream(&bytes, &size);
        if (!memory) {
            result.error = "Can not write the PDF " + request.path + ": " + std::strerror(errno) + ".";
            return result;
        }
        result.bufferSize += kPdfBufferStep;
        ++result.attempts;
        gl2psBeginPage(kPdfTitle, kPdfProducer, viewport, GL2PS_PDF, GL2PS_NO_SORT,
                       GL2PS_DRAW_BACKGROUND | GL2PS_SIMPLE_LINE_OFFSET | GL2PS_OCCLUSION_CULL, GL_RGBA, 0, nullptr, 0,
                       0, 0, result.bufferSize, memory, request.path.c_str());
        request.drawScene();
        state = gl2psEndPage();
        const bool written = std::ferror(memory) == 0;
        const bool closed = std::fclose(memory) == 0;
        if (written && closed && bytes) page.assign(bytes, size);
        std::free(bytes);
        if (!written || !closed) {
            result.error = "Can not write the PDF " + request.path + ": out of memory.";
            return result;
        }
    }
    // An empty scene still gives a page with its background.
    const bool pageWritten = state == GL2PS_SUCCESS || state == GL2PS_NO_FEEDBACK;
    if (!pageWritten) {
        if (state == GL2PS_OVERFLOW)
            result.error = "The PDF " + request.path + " was not written: the scene did not fit into " +
                           std::to_string(result.bufferSize) + " feedback values.";
        else
            result.error =
                std::string("The PDF ") + request.path + " was not written (" + gl2psResultText(state) + ").";
        return result;
    }
    if (std::optional<std::string> failure = replaceFileWithText(request.path, withTransparentShadingGroups(page))) {
        result.error = "Can not write the PDF " + request.path + ": " + *failure + ".";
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
    // gl2ps declares the standard fonts in MacRoman encoding and writes the bytes as given.
    gl2psText(macRomanFromUtf8(text).c_str(), f.name, static_cast<GLshort>(f.size));
}

}  // namespace kelvor
