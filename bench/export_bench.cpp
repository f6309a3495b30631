// Speed of the exports: movie frames at 1024 x 768 (read back, convert, encode; each
// step alone and together) and one 3000 x 2400 offscreen picture. The scene is a
// synthetic lit sphere of many triangles, standing in for a surface.
// Run under Xvfb: xvfb-run -a -s "-screen 0 1280x1024x24" build/release/bench/export_bench
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gl/frame_capture.h"
#include "output/movie_encoder.h"
#include "output/png_image.h"

namespace {

using namespace kelvor;

// Draws a triangle sphere into the back buffer of a hidden GLUT window, reads it back as pixels
// and feeds it to a video encoder, timing drawing, reading and encoding alone and then the chain.
// A last case draws the same sphere offscreen at print size, with or without a PNG. Every case
// calls ensureWindow first, since the GL calls need the window's context. Nothing here swaps the
// buffers, so a drawn picture stays in place for the read-back.
constexpr int kMovieWidth = 1024;
constexpr int kMovieHeight = 768;

// The static handle makes the setup run once per process: the first case to run creates the window
// and its GL context, and later calls return at once.
void ensureWindow() {
    static int window = 0;
    if (window) return;
    static char name[] = "export_bench";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(kMovieWidth, kMovieHeight);
    window = glutCreateWindow("export bench");
    glutDisplayFunc([] {});
    glutHideWindow();
}

// A sphere of 2 * 128 * 128 lit, colour-graded triangles, turned by `degrees`.
void drawScene(int width, int height, float degrees) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double aspect = static_cast<double>(width) / height;
    // Widening x by the aspect ratio keeps the sphere round: 1024 x 768 gives 1.2 * 1.333 = 1.6,
    // so x spans -1.6 to 1.6 while y spans -1.2 to 1.2.
    glOrtho(-1.2 * aspect, 1.2 * aspect, -1.2, 1.2, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(degrees, 0, 1, 0);
    glClearColor(0.2f, 0.2f, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // With lighting on, glColor reaches the material only through this switch; without it the
    // colour grading would not show.
    glEnable(GL_COLOR_MATERIAL);
    constexpr int n = 128;
    for (int i = 0; i < n; ++i) {
        glBegin(GL_TRIANGLE_STRIP);
        // A strip joins ring i to ring i + 1. j runs to n inclusive so that the last vertex pair
        // repeats the first and closes the seam: 129 pairs are 258 vertices, or 256 triangles.
        for (int j = 0; j <= n; ++j) {
            for (int k = 0; k < 2; ++k) {
                const double theta = M_PI * (i + k) / n, phi = 2 * M_PI * j / n;
                const float x = static_cast<float>(std::sin(theta) * std::cos(phi));
                const float y = static_cast<float>(std::cos(theta));
                const float z = static_cast<float>(std::sin(theta) * std::sin(phi));
                glColor3f(0.5f + 0.5f * x, 0.5f + 0.5f * y, 0.5f - 0.5f * x);
                glNormal3f(x, y, z);
                glVertex3f(x, y, z);
            }
        }
        glEnd();
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // GL may queue commands and return early. Waiting here charges the drawing to drawScene and
    // not to the read-back that follows.
    glFinish();
}

std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("kelvor_bench_") + std::to_string(getpid()) + "_" + name))
        .string();
}

void BM_DrawOnly(benchmark::State& state) {
    ensureWindow();
    float degrees = 0;
    for (auto _ : state) drawScene(kMovieWidth, kMovieHeight, degrees += 2);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadBack(benchmark::State& state) {
    ensureWindow();
    drawScene(kMovieWidth, kMovieHeight, 0);
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        readBackBufferRgb(kMovieWidth, kMovieHeight, pixels);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// The benchmark argument indexes this table, so DenseRange(0, 3) on both encoding cases has to
// grow with it or a new entry is not run.
const char* const kCodecs[] = {"flv", "mjpeg", "mpeg4", "libx264"};

// Convert and encode only, from frames read once beforehand.
void BM_EncodeOnly(benchmark::State& state) {
    ensureWindow();
    const char* codec = kCodecs[state.range(0)];
    state.SetLabel(codec);
    // Eight frames 2 degrees apart (0 to 14) are drawn before timing starts. The loop cycles
    // through them, so the encoder sees steady motion and a jump back after every eighth frame.
    std::vector<std::vector<std::uint8_t>> frames(8);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        drawScene(kMovieWidth, kMovieHeight, static_cast<float>(i) * 2);
        readBackBufferRgb(kMovieWidth, kMovieHeight, frames[i]);
    }
    const std::string path = tempPath("encode.avi");
    MovieEncoder movie;
    if (!movie.open({path, codec, kMovieWidth, kMovieHeight, 30})) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    std::size_t i = 0;
    for (auto _ : state)
        if (!movie.writeFrame(frames[i++ % frames.size()])) state.SkipWithError(movie.error().c_str());
    movie.finish();
    state.SetItemsProcessed(state.iterations());
    // Size of the whole file, read after finish. It grows with the number of iterations the
    // library picks, so divide by that before comparing codecs.
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    std::filesystem::remove(path);
}
BENCHMARK(BM_EncodeOnly)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole movie frame: draw, read back, convert, encode.
void BM_MovieFrame(benchmark::State& state) {
    ensureWindow();
    const char* codec = kCodecs[state.range(0)];
    state.SetLabel(codec);
    const std::string path = tempPath("movie.avi");
    MovieEncoder movie;
    if (!movie.open({path, codec, kMovieWidth, kMovieHeight, 30})) {
        state.SkipWithError(movie.error().c_str());
        return;
    }
    std::vector<std::uint8_t> pixels;
    float degrees = 0;
    for (auto _ : state) {
        drawScene(kMovieWidth, kMovieHeight, degrees += 2);
        readBackBufferRgb(kMovieWidth, kMovieHeight, pixels);
        if (!movie.writeFrame(pixels)) state.SkipWithError(movie.error().c_str());
    }
    movie.finish();
    state.SetItemsProcessed(state.iterations());
    std::filesystem::remove(path);
}
BENCHMARK(BM_MovieFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// One print-size picture: framebuffer made, scene drawn, pixels read (and, with
// argument 1, written as PNG).
void BM_OffscreenPicture(benchmark::State& state) {
    ensureWindow();
    const bool png = state.range(0) != 0;
    state.SetLabel(png ? "3000x2400 + PNG" : "3000x2400");
    const std::string path = tempPath("figure.png");
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        std::string error;
        // drawScene sets its own viewport, so the size is given twice and both must agree.
        if (!renderOffscreen(3000, 2400, [] { drawScene(3000, 2400, 30); }, pixels, error)) state.SkipWithError(error.c_str());
        if (png) {
            if (const Expected<void> written = writePng(path, 3000, 2400, pixels.data(), RowOrder::BottomFirst);
                !written)
                state.SkipWithError(written.error().message.c_str());
        }
    }
    // With argument 0 no PNG was written; remove then simply returns false.
    std::filesystem::remove(path);
}
BENCHMARK(BM_OffscreenPicture)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
