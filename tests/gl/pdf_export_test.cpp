// PDF pages through gl2ps, checked with poppler's tools: the page holds the scene's
// colours where the window has them, labels are searchable text, a scene larger than
// one feedback buffer is written after retries, and failures write nothing.
#include "gl/pdf_export.h"

#include <gtest/gtest.h>

#include <gl2ps.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "output/png_image.h"

#include "support/external_tools.h"
#include "gl/frame_capture.h"
#include "support/export_gl_window.h"

namespace kelvor {
namespace {

using namespace testing_gl_export;
using testing_tools::runCommand;
using testing_tools::shellQuote;
using testing_tools::TempFolder;

// The page rendered by pdftoppm at one pixel per point (the page is the viewport in
// points), RGB top row first.
struct RenderedPage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
};
RenderedPage renderPage(const std::string& pdf) {
    RenderedPage page;
    const auto r = runCommand("pdftoppm -r 72 -singlefile " + shellQuote(pdf));
    std::istringstream in(r.output);
    std::string magic;
    int maxValue = 0;
    in >> magic >> page.width >> page.height >> maxValue;
    in.get();
    if (magic != "P6" || maxValue != 255) return {};
    page.pixels.resize(static_cast<std::size_t>(page.width) * page.height * 3);
    in.read(reinterpret_cast<char*>(page.pixels.data()), static_cast<std::streamsize>(page.pixels.size()));
    return page;
}

void expectColour(const std::array<int, 3>& got, const std::array<int, 3>& want, const char* where) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 12) << where << " channel " << c;
}

PdfExportRequest requestFor(const std::string& path, std::function<void()> draw) {
    PdfExportRequest r;
    r.path = path;
    r.viewport = {0, 0, kWidth, kHeight};
    r.drawScene = std::move(draw);
    return r;
}

void labelledScene() {
    drawFlatScene(kWidth, kHeight);
    glColor3f(1, 1, 1);
    glRasterPos2f(150, 200);
    pdfText("C1", 4);
    glRasterPos2f(150, 40);
    pdfText("O12", 6);
}

class PdfExport : public ::testing::Test {
protected:
    void SetUp() override {
        ensureWindow();
        glClearColor(0.1f, 0.1f, 0.4f, 1.0f);  // the page background is the clear colour
    }
    TempFolder dir;
};

TEST_F(PdfExport, PageShowsTheScreenPictureAndSearchableLabels) {
    const std::string path = dir.file("scene.pdf");
    int drawn = 0;
    const PdfExportResult result = exportPdf(requestFor(path, [&] {
        ++drawn;
        labelledScene();
    }));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.attempts, 1);
    EXPECT_EQ(drawn, 1);
    EXPECT_EQ(dir.listing(), "scene.pdf");

    const auto info = testing_tools::keyValues(runCommand("pdfinfo " + shellQuote(path) + " | sed 's/: */=/'").output);
    EXPECT_EQ(info.at("Pages"), "1");
    EXPECT_EQ(info.at("Title"), "Kelvor EPS file ");  // the trailing blank is part of the title
    EXPECT_EQ(info.at("Producer").rfind("KELVOR by ", 0), 0u) << info.at("Producer");

    const std::string text = runCommand("pdftotext " + shellQuote(path) + " -").output;
    EXPECT_NE(text.find("C1"), std::string::npos) << text;
    EXPECT_NE(text.find("O12"), std::string::npos) << text;

    // Same colours in the same places as the window shows for the same drawing.
    labelledScene();
    std::vector<std::uint8_t> screen;
    readBackBufferRgb(kWidth, kHeight, screen);
    const RenderedPage page = renderPage(path);
    ASSERT_EQ(page.width, kWidth);
    ASSERT_EQ(page.height, kHeight);
    for (const Probe& p : kFlatSceneProbes) {
        const auto onScreen = rgbAt(screen, kWidth, kHeight, p.x, p.y);
        const auto onPage = rgbAt(page.pixels, page.width, page.height, p.x, p.y, true);
        expectColour(onScreen, p.rgb, "screen");
        expectColour(onPage, onScreen, "page");
    }
}

// Drawn texts are UTF-8; the page's standard fonts are MacRoman: the letters a legend
// or a label uses come out of pdftotext as they were drawn, a superscript 3 (which
// MacRoman lacks) as ^3.
TEST_F(PdfExport, LettersBeyondAsciiAreSearchableAsDrawn) {
    struct Case {
        const char* drawn;
        const char* searched;
    };
    const Case cases[] = {
        {"0.127 e/\xC3\x85\xC2\xB3", "0.127 e/\xC3\x85^3"},
        {"C\xC3\xA4\xC3\xB6\xC3\xBC 25\xC2\xB0", "C\xC3\xA4\xC3\xB6\xC3\xBC 25\xC2\xB0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.searched);
        const std::string path = dir.file("letters.pdf");
        const PdfExportResult result = exportPdf(requestFor(path, [&] {
            drawFlatScene(kWidth, kHeight);
            glColor3f(1, 1, 1);
            glRasterPos2f(150, 200);
            pdfText(c.drawn, 5);
        }));
        ASSERT_TRUE(result.ok) << result.error;
        const std::string text = runCommand("pdftotext " + shellQuote(path) + " -").output;
        EXPECT_NE(text.find(c.searched), std::string::npos) << text;
    }
}

TEST_F(PdfExport, SceneLargerThanOneBufferIsWrittenAfterRetries) {
    // 47000 triangles need about 1.08 million feedback values (23 per triangle): the
    // first buffer overflows, the second holds them. Kept near the limit because
    // gl2ps is slow per primitive under the sanitizers.
    constexpr int kTriangles = 47000;
    const std::string path = dir.file("big.pdf");
    int drawn = 0;
    const PdfExportResult result = exportPdf(requestFor(path, [&] {
        ++drawn;
        drawFlatScene(kWidth, kHeight);
        glBegin(GL_TRIANGLES);
        glColor3f(0.9f, 0.8f, 0.1f);  // a yellow band along the middle third
        for (int i = 0; i < kTriangles; ++i) {
            const float x = 0.4f * kWidth + static_cast<float>(i % 250) * 0.25f;
            const float y = 0.2f * kHeight + static_cast<float>(i / 250) * 0.75f;
            glVertex2f(x, y);
            glVertex2f(x + 4, y);
            glVertex2f(x + 4, y + 4);
        }
        glEnd();
    }));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.attempts, 2);
    EXPECT_EQ(result.bufferSize, 2 * kPdfBufferStep);
    EXPECT_EQ(drawn, 2);
    EXPECT_EQ(runCommand("pdfinfo " + shellQuote(path) + " >/dev/null 2>&1").status, 0);
    const RenderedPage page = renderPage(path);
    ASSERT_EQ(page.width, kWidth);
    expectColour(rgbAt(page.pixels, page.width, page.height, 0.17f, 0.5f, true), {230, 26, 26}, "red");
    expectColour(rgbAt(page.pixels, page.width, page.height, 0.5f, 0.5f, true), {230, 204, 26}, "yellow");
}

TEST_F(PdfExport, SceneThatNeverFitsGivesUpWithoutAFile) {
    const std::string path = dir.file("never.pdf");
    PdfExportRequest request = requestFor(path, [] {
        drawFlatScene(kWidth, kHeight);
        glBegin(GL_POINTS);
        for (int i = 0; i < 200000; ++i) glVertex2f(static_cast<float>(i % 300), static_cast<float>(i / 1000));
        glEnd();
    });
    request.maxAttempts = 1;
    const PdfExportResult result = exportPdf(request);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    EXPECT_EQ(dir.listing(), "");
}

TEST_F(PdfExport, UnwritablePathsWriteNothing) {
    std::filesystem::create_directory(dir.path() / "taken.pdf");
    const std::string paths[] = {dir.file("missing/scene.pdf"), dir.file("taken.pdf")};
    for (const auto& path : paths) {
        int drawn = 0;
        const PdfExportResult result = exportPdf(requestFor(path, [&] {
            ++drawn;
            labelledScene();
        }));
        EXPECT_FALSE(result.ok) << path;
        EXPECT_NE(result.error.find(path), std::string::npos) << result.error;
    }
    EXPECT_EQ(dir.listing(), "taken.pdf");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "taken.pdf"));
}

// The flat scene with a half-transparent blue square over the middle of the red
// rectangle and the background beside it, blended as the display blends the surface.
void sceneWithTransparentSquare() {
    drawFlatScene(kWidth, kHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl2psEnable(GL2PS_BLEND);
    glColor4f(0.1f, 0.2f, 0.9f, 0.5f);
    const float w = kWidth, h = kHeight;
    glBegin(GL_QUADS);
    glVertex2f(0.1f * w, 0.3f * h);
    glVertex2f(0.5f * w, 0.3f * h);
    glVertex2f(0.5f * w, 0.7f * h);
    glVertex2f(0.1f * w, 0.7f * h);
    glEnd();
    gl2psDisable(GL2PS_BLEND);
}

RenderedPage renderPageWithCairo(const std::string& pdf, const std::string& stem) {
    RenderedPage page;
    if (runCommand("pdftocairo -png -r 72 -singlefile " + shellQuote(pdf) + " " + shellQuote(stem)).status != 0)
        return page;
    RgbImage image;
    std::string error;
    if (!readPng(stem + ".png", image, error)) return page;
    page.width = image.width;
    page.height = image.height;
    page.pixels = image.pixels;
    return page;
}

TEST_F(PdfExport, TransparentPartsShowWhatLiesBehindInEveryRenderer) {
    const std::string path = dir.file("blend.pdf");
    // The viewer's blending, in force as the page begins.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const PdfExportResult result = exportPdf(requestFor(path, sceneWithTransparentSquare));
    ASSERT_TRUE(result.ok) << result.error;
    sceneWithTransparentSquare();
    std::vector<std::uint8_t> screen;
    readBackBufferRgb(kWidth, kHeight, screen);
    // poppler's two back ends: Splash (pdftoppm) and cairo (pdftocairo, as in most viewers).
    const RenderedPage pages[] = {renderPage(path), renderPageWithCairo(path, dir.file("cairo"))};
    const Probe probes[] = {{0.2f, 0.5f, {128, 38, 128}},   // blue over red: between the two
                            {0.4f, 0.5f, {26, 38, 166}},    // blue over the background
                            {0.17f, 0.2f, {230, 26, 26}},   // red beside the square
                            {0.6f, 0.5f, {26, 26, 102}}};   // background
    for (const RenderedPage& page : pages) {
        ASSERT_EQ(page.width, kWidth);
        ASSERT_EQ(page.height, kHeight);
        for (const Probe& p : probes) {
            const auto onScreen = rgbAt(screen, kWidth, kHeight, p.x, p.y);
            expectColour(onScreen, p.rgb, "screen");
            expectColour(rgbAt(page.pixels, page.width, page.height, p.x, p.y, true), onScreen, "page");
        }
    }
    const std::string errors = runCommand("pdftoppm -r 10 " + shellQuote(path) + " 2>&1 >/dev/null").output;
    EXPECT_EQ(errors, "");
}

TEST_F(PdfExport, FilesNotLaidOutAsGl2psWritesThemStayAsTheyAre) {
    const std::string texts[] = {"", "%PDF-1.4\n", "%PDF-1.4\n1 0 obj\n<<>>\nendobj\nstartxref\n999\n%%EOF\n",
                                 "%PDF-1.4\nxref\n0 2\n0000000000 65535 f \ntrailer\n<<>>\nstartxref\n9\n%%EOF\n"};
    for (const std::string& text : texts) EXPECT_EQ(withTransparentShadingGroups(text), text);
    // A page without transparent parts is left byte for byte as gl2ps wrote it.
    const std::string path = dir.file("opaque.pdf");
    ASSERT_TRUE(exportPdf(requestFor(path, labelledScene)).ok);
    std::ifstream in(path, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(withTransparentShadingGroups(written), written);
    EXPECT_EQ(written.find("/KTr"), std::string::npos);
}

TEST_F(PdfExport, TextOutsideAPageIsIgnored) {
    // The bitmap text routine calls pdfText for every text; on screen it must do nothing.
    glRasterPos2f(10, 10);
    pdfText("C1", 0);
    pdfText("C1", -1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace kelvor
