// The histogram picture: read back with cairo's PNG reader (size, bars in the colours
// given for their values, not blank), the SVG's declared size and bars, and the failures.
#include "output/histogram_picture.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

// Fontconfig, which cairo's text goes through, keeps its font caches for the life of the
// process on purpose; the leak checker of sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace kelvor {
namespace {

namespace fs = std::filesystem;

class HistogramPicture : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelvor_histogram_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Bins from -0.03 to +0.04 with areas rising towards 0.
        histogram_.binWidth = histogram_.requestedBinWidth = 0.01;
        histogram_.firstBin = -3;
        histogram_.areas = {2.0, 5.0, 9.0, 12.0, 6.0, 3.0, 1.0};
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Pure red for positive values, pure blue for negative ones: easy to find in pixels.
    static GradientRgba signColour(double v) { return v > 0 ? GradientRgba{1, 0, 0, 0.5} : GradientRgba{0, 0, 1, 0.5}; }

    fs::path dir_;
    AreaHistogram histogram_;
};

TEST_F(HistogramPicture, PngHasTheSizeAskedForAndBarsInTheirColours) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{800, 500}, Case{320, 240}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const fs::path path = dir_ / "histogram.PNG";
        std::string error;
        ASSERT_TRUE(writeHistogramPicture(path.string(), histogram_, "e/Ang", signColour, &error, {c.width, c.height}))
            << error;
        cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(image), c.width);
        EXPECT_EQ(cairo_image_surface_get_height(image), c.height);
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        std::set<std::uint32_t> colours;
        long red = 0, blue = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const std::uint32_t p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + 4 * x) & 0xFFFFFF;
                colours.insert(p);
                red += p == 0xFF0000;
                blue += p == 0x0000FF;
            }
        cairo_surface_destroy(image);
        EXPECT_GT(colours.size(), 4u);  // background, axes, text, two bar colours
        // Positive bins hold 22 of 38 A^2, negative ones 16: more red than blue.
        EXPECT_GT(blue, c.width * c.height / 100);
        EXPECT_GT(red, blue);
        EXPECT_FALSE(fs::exists(dir_ / "histogram.PNG.part"));
    }
}

TEST_F(HistogramPicture, SvgDeclaresItsSizeAndHoldsOneBarPerBin) {
    const fs::path path = dir_ / "histogram.svg";
    std::string error;
    ASSERT_TRUE(writeHistogramPicture(path.string(), histogram_, "kcal/mol", signColour, &error, {640, 400})) << error;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string svg = text.str();
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("width=\"640"), std::string::npos);
    EXPECT_NE(svg.find("height=\"400"), std::string::npos);
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        for (auto at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("rgb(100%,0%,0%)"), 4u);  // the positive bins
    EXPECT_EQ(count("rgb(0%,0%,100%)"), 3u);  // the negative bins
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST_F(HistogramPicture, FailuresNameTheFileAndLeaveNothing) {
    struct Case {
        const char* name;
        fs::path path;
        bool emptyHistogram;
        HistogramPictureSize size;
    };
    const Case cases[] = {
        {"unknown extension", dir_ / "histogram.gif", false, {}},
        {"no extension", dir_ / "histogram", false, {}},
        {"empty surface", dir_ / "histogram.png", true, {}},
        {"too small", dir_ / "histogram.png", false, {10, 10}},
        {"missing directory png", dir_ / "no" / "histogram.png", false, {}},
        {"missing directory svg", dir_ / "no" / "histogram.svg", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const AreaHistogram h = c.emptyHistogram ? AreaHistogram{} : histogram_;
        EXPECT_FALSE(writeHistogramPicture(c.path.string(), h, "e/Ang", signColour, &error, c.size));
        EXPECT_NE(error.find(c.path.string()), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(c.path));
        EXPECT_FALSE(fs::exists(c.path.string() + ".part"));
    }
}

}  // namespace
}  // namespace kelvor
