// The statistics of N small grid pairs, each a separate `kelvor --batch --quiet --stats`
// process without a display, as a script over a folder of molecules runs them: the time
// per pair from process start to exit, and the share of it spent outside computing,
// taken as the time of a process that only starts, loads its libraries and ends
// (`kelvor --version`). Each pair is a copy of the bundled example in a folder of its own.
//
//   batch_stats_bench [N]     N pairs (default 20); KELVOR_BINARY=path picks the program
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    double wallMs = 0, cpuMs = 0;
    int status = -1;
};

// Runs `args` in `dir` without DISPLAY, standard output and error to /dev/null.
Run runProcess(const std::vector<std::string>& args, const fs::path& dir) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        unsetenv("DISPLAY");
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    run.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const char* fromEnv = std::getenv("KELVOR_BINARY");
    const std::string kelvor = fromEnv ? fromEnv : KELVOR_BINARY;
    char pattern[] = "/tmp/kelvor_batch_stats_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path root = pattern;
    for (int p = 0; p < pairs; ++p) {
        const fs::path dir = root / ("molecule" + std::to_string(p));
        fs::create_directories(dir);
        fs::copy_file(std::string(KELVOR_EXAMPLES) + "/formamide_rho.grd", dir / "rho.grd");
        fs::copy_file(std::string(KELVOR_EXAMPLES) + "/formamide_esp.grd", dir / "esp.grd");
    }
    // One warm-up of each kind, so that the program and the files are in the page cache.
    runProcess({kelvor, "--version"}, root);
    runProcess({kelvor, "--batch", "--quiet", "--stats", "stats.json", "rho.grd", "esp.grd"}, root / "molecule0");

    std::vector<double> wall, cpu, startWall;
    int failures = 0;
    for (int p = 0; p < pairs; ++p) {
        const Run r = runProcess({kelvor, "--batch", "--quiet", "--stats", "stats.json", "rho.grd", "esp.grd"},
                                 root / ("molecule" + std::to_string(p)));
        if (r.status != 0 || !fs::exists(root / ("molecule" + std::to_string(p)) / "stats.json")) ++failures;
        wall.push_back(r.wallMs);
        cpu.push_back(r.cpuMs);
        startWall.push_back(runProcess({kelvor, "--version"}, root).wallMs);
    }
    const double perPair = median(wall), floor = median(startWall);
    std::printf("kelvor: %s\n", kelvor.c_str());
    std::printf("pairs: %d copies of the bundled example (formamide, 66 x 57 x 53 points), no display\n", pairs);
    std::printf("per pair, process start to exit: median %.1f ms (min %.1f, max %.1f); cpu median %.1f ms\n", perPair,
                *std::min_element(wall.begin(), wall.end()), *std::max_element(wall.begin(), wall.end()), median(cpu));
    std::printf("a process that only starts and ends (kelvor --version): median %.1f ms\n", floor);
    std::printf("share outside computing: %.0f %%\n", perPair > 0 ? 100.0 * floor / perPair : 0.0);
    std::printf("goal: <= 60 ms per pair end to end\n");
    if (failures) std::printf("%d runs failed (status or no stats.json)\n", failures);
    fs::remove_all(root);
    return failures ? 1 : 0;
}
