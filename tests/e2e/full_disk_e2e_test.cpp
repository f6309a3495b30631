// Every writer on a full disk: the run is given a file-size limit (ulimit -f), so that
// each file it writes stops part way, as on a full disk. Whatever the writer, no broken
// file may stand under the final name (an earlier file stays as it was), no temporary
// file may be left, and the run names the file and ends with a non-zero status.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "support/e2e_util.h"

namespace kelvor::e2e {
namespace {

#define NEEDS_DISPLAY() \
    if (!haveDisplay()) GTEST_SKIP() << "needs an X display (run under xvfb-run)"

struct LimitedRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs kelvor in `dir` with writes to regular files limited to `limitBytes` (standard
// output and error are pipes, which the limit does not touch, so every message gets
// through).
LimitedRun runWithFileSizeLimit(const fs::path& dir, const std::vector<std::string>& args, rlim_t limitBytes,
                                bool withoutDisplay = false) {
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argStrings{KELVOR_BINARY};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string home = "HOME=" + dir.string();
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{limitBytes, limitBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, 0);
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("KELVOR_DIALOGS", "console", 1);
        if (withoutDisplay) unsetenv("DISPLAY");
        putenv(const_cast<char*>(home.c_str()));
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    LimitedRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, 300000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return run;
}

std::vector<std::string> temporaryFiles(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".kelvor-", 0) == 0 || name.find(".part") != std::string::npos) names.push_back(name);
    }
    return names;
}

TEST(FullDisk, EveryWriterReportsAndLeavesNoBrokenFile) {
    NEEDS_DISPLAY();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> settings;
        const char* file;  // the file that must not be broken
        bool earlier;      // an earlier file of that name must stay as it was
        const char* message;
        rlim_t limit;
    };
    const Case cases[] = {
        {"stored surface", {"--batch"}, {{"Store_Surface=", "stored.surf"}}, "stored.surf", false,
         "Can not write the stored surface stored.surf", 4096},
        {"statistics", {"--batch", "--stats", "stats.json"}, {}, "stats.json", true,
         "can't write statistics file stats.json", 4096},
        {"PPM screenshot", {"--batch", "--screenshot", "shot.ppm"}, {}, "shot.ppm", true,
         "Can not write the screenshot shot.ppm", 4096},
        {"PNG screenshot", {"--batch", "--screenshot", "shot.png"}, {}, "shot.png", true,
         "Can not write the screenshot shot.png", 4096},
        {"PDF", {"--batch", "--pdf", "page.pdf"}, {}, "page.pdf", true, "Can not write the PDF page.pdf", 4096},
        {"histogram", {"--batch", "--histogram", "hist.png"}, {}, "hist.png", true,
         "Can not write the histogram hist.png", 4096},
        {"movie", {"--batch", "--movie", "turn.mp4"}, {{"MoviStepSize[degree]=", "60"}}, "turn.mp4", true,
         "turn.mp4", 4096},
        {"range file", {"--batch"}, {}, "minmax.out", true, "can't open minmax.out for writing", 16},
    };
    const std::string earlierText = "an earlier file\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        writeFile(work / "kelvor.ini", exampleSettings(c.settings));
        if (c.earlier) writeFile(work / c.file, earlierText);
        const LimitedRun r = runWithFileSizeLimit(work.path(), c.args, c.limit);
        const std::string both = "status " + std::to_string(r.status) + "\n--- stdout ---\n" + r.out +
                                 "\n--- stderr ---\n" + r.err;
        EXPECT_NE(r.status, 0) << both;
        EXPECT_LT(r.status, 128) << "killed by a signal\n" << both;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << both;
        if (c.earlier)
            EXPECT_EQ(readFile(work / c.file), earlierText);
        else
            EXPECT_FALSE(fs::exists(work / c.file));
        EXPECT_EQ(temporaryFiles(work.path()), std::vector<std::string>());
        EXPECT_EQ(r.out.find("PDF_OUTPUT_READY"), std::string::npos);
    }
}

// The settings file written at exit and the bond list written while the molecule is
// prepared: a batch run that cannot write them ends with status 1 (and keeps the earlier
// settings file), with a window and without a display alike.
TEST(FullDisk, SettingsFileAndBondListFailuresEndWithStatusOne) {
    NEEDS_DISPLAY();
    struct Case {
        const char* name;
        bool bondListFolder;  // bondlist.out is a folder, which is never replaced
        rlim_t limit;         // room for minmax.out, not for kelvor.ini
        const char* message;
    };
    const Case cases[] = {
        {"settings file", false, 200, "kelvor.ini could not be saved"},
        {"bond list", true, RLIM_INFINITY, "Can not write bondlist.out: it is a folder."},
    };
    for (const Case& c : cases)
        for (bool withoutDisplay : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withoutDisplay ? " without a display" : " with a window"));
            TempDir work;
            const std::string settings = exampleSettings();
            writeFile(work / "kelvor.ini", settings);
            if (c.bondListFolder) {
                fs::create_directory(work / "bondlist.out");
            } else {
                // Bonds from a list: no bondlist.out, so the settings file is the one file too large.
                writeFile(work / "bondlist.in", "header\n N1 C1 0 1 1\n");
            }
            const LimitedRun r = runWithFileSizeLimit(work.path(), {"--batch"}, c.limit, withoutDisplay);
            const std::string both = "status " + std::to_string(r.status) + "\n--- stdout ---\n" + r.out +
                                     "\n--- stderr ---\n" + r.err;
            EXPECT_EQ(r.status, 1) << both;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << both;
            if (!c.bondListFolder) {
                EXPECT_EQ(readFile(work / "kelvor.ini"), settings);
            }
            EXPECT_EQ(temporaryFiles(work.path()), std::vector<std::string>());
        }
}

// An output named like one of the run's inputs is refused: the grid stays as it was.
TEST(OutputsAndInputs, AnOutputThatIsAnInputIsRefused) {
    NEEDS_DISPLAY();
    TempDir work;
    const std::string grid = readFile(examplePath("formamide_rho.grd"));
    writeFile(work / "rho.grd", grid);
    writeFile(work / "kelvor.ini", exampleSettings({{"Iso_Grid=", (work / "rho.grd").string()},
                                                    {"Store_Surface=", "./rho.grd"}}));
    const RunResult r = runKelvor(work.path(), {"--batch", "--stats", "rho.grd"});
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("can't write statistics file rho.grd: it is the IsoGrid file of this run"), std::string::npos)
        << describe(r);
    EXPECT_NE(r.err.find("Can not write the stored surface ./rho.grd: it is the IsoGrid file"), std::string::npos)
        << describe(r);
    EXPECT_EQ(readFile(work / "rho.grd"), grid);
}

// "-" sends the statistics to standard output, after what the run printed.
TEST(OutputsAndInputs, StatisticsGoToStandardOutputForADash) {
    NEEDS_DISPLAY();
    TempDir work;
    writeFile(work / "kelvor.ini", exampleSettings());
    const RunResult r = runKelvor(work.path(), {"--batch", "--stats", "-"});
    EXPECT_EQ(r.status, 0) << describe(r);
    const std::size_t json = r.out.find("{\n  \"");
    ASSERT_NE(json, std::string::npos) << describe(r);
    EXPECT_NE(r.out.find("\"iso_value\"", json), std::string::npos);
    EXPECT_FALSE(fs::exists(work / "-"));
}

}  // namespace
}  // namespace kelvor::e2e
