// Measures the demo's frame cost against two reference programs, in turn on
// one private Xvfb server, over several rounds: a floor that only clears and
// swaps, and the floor drawing one smooth-shaded triangle.
//
//   bench [--quick] [--rounds N] [--out-dir DIR]
//
// Full run: 3 rounds of 60 s per program; resident memory is compared at
// 10 s and 60 s.  --quick: one round of 4 s, memory at 1 s and 4 s, to show
// that the benchmark runs.  Prints a table of medians with min and max and
// the demo's ratios to the references, and writes the same to a file in DIR.

#include "harness/desktop.hpp"
#include "harness/folder.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

long long monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (t.tv_sec * 1'000'000'000LL) + t.tv_nsec;
}

struct Sample {
    long long at; // monotonic ns
    long frames;
    long long cpu; // ns
    long rss;      // kB
    long hwm;      // kB
};

// The figures of one run of one program.
struct Run {
    double fps = 0;
    double cpuPerFrameUs = 0;
    double cores = 0; // CPU seconds per second, all threads together
    double firstFrameMs = 0;
    double peakMiB = 0;
    double growthKiB = 0;
};

// One of the figures of a run.
using Field = double Run::*;

struct Settings {
    int rounds = 3;
    std::chrono::seconds length = 60s;
    std::chrono::seconds early = 10s; // memory is compared at these two
    std::chrono::seconds late = 60s;  // moments after the process started
    bool quick = false;
};

std::string renderer = "unknown";

// Runs `program` under the frame probe for `s.length` and reads its samples.
Run measure(const harness::Desktop& screen, const std::string& program,
            const Settings& s, const std::string& folder)
{
    const std::string file = folder + "/probe.txt";
    std::remove(file.c_str());
    const long long started = monotonicNs();
    harness::useSoftwareRenderer();
    harness::Process process({program},
                             {"DISPLAY=" + screen.name(),
                              "LD_PRELOAD=" + std::string(HARNESS_PROBE),
                              "HARNESS_PROBE_SAMPLES=" + file});
    // A mark every 10 s of a long run, on the caller's line, shows that
    // the benchmark is at work.
    const std::chrono::seconds mark(10);
    for (std::chrono::seconds done(0); done < s.length;) {
        const auto step = std::min(mark, s.length - done);
        std::this_thread::sleep_for(step);
        done += step;
        if (s.length > mark) {
            std::cerr << " " << done.count() << " s" << std::flush;
        }
    }
    std::this_thread::sleep_for(300ms);
    process.signal(SIGKILL);
    process.wait();

    std::ifstream in(file);
    std::vector<Sample> samples;
    long long first = 0;
    std::string word;
    while (in >> word) {
        if (word == "renderer") {
            std::getline(in >> std::ws, renderer);
        } else if (word == "first") {
            in >> first;
        } else if (word == "sample") {
            Sample x{};
            in >> x.at >> x.frames >> x.cpu >> x.rss >> x.hwm;
            samples.push_back(x);
        }
    }
    std::remove(file.c_str());
    if (first == 0 || samples.size() < 3) {
        throw std::runtime_error(program + " drew no frames: " + process.err());
    }

    // Frame rate and CPU time from one second after the first frame on.
    const auto steady =
        std::find_if(samples.begin(), samples.end(), [&](const Sample& x) {
            return x.at >= first + 1'000'000'000LL;
        });
    const Sample& from = steady != samples.end() ? *steady : samples.front();
    const Sample& to = samples.back();
    const auto frames = static_cast<double>(to.frames - from.frames);
    const auto nearest = [&](std::chrono::seconds after) {
        const long long at = started + (after.count() * 1'000'000'000LL);
        return *std::min_element(samples.begin(), samples.end(),
                                 [&](const Sample& a, const Sample& b) {
                                     return std::llabs(a.at - at) <
                                            std::llabs(b.at - at);
                                 });
    };

    Run r;
    r.fps = frames / (static_cast<double>(to.at - from.at) / 1e9);
    r.cpuPerFrameUs = static_cast<double>(to.cpu - from.cpu) / frames / 1e3;
    r.cores = static_cast<double>(to.cpu - from.cpu) /
              static_cast<double>(to.at - from.at);
    r.firstFrameMs = static_cast<double>(first - started) / 1e6;
    r.peakMiB = static_cast<double>(to.hwm) / 1024.0;
    r.growthKiB =
        static_cast<double>(nearest(s.late).rss - nearest(s.early).rss);
    return r;
}

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median =
        n % 2 == 1 ? v[n / 2] : (v[(n / 2) - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

std::string show(const Spread& s, int decimals)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << s.median << " ["
        << s.min << ", " << s.max << "]";
    return out.str();
}

int run(int argc, char** argv)
{
    Settings s;
    std::string outDir = ".";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            s = {1, 4s, 1s, 4s, true};
        } else if (arg == "--rounds" && i + 1 < argc) {
            s.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--out-dir" && i + 1 < argc) {
            outDir = argv[++i];
        } else {
            std::cerr
                << "usage: bench [--quick] [--rounds N] [--out-dir DIR]\n";
            return 2;
        }
    }

    harness::Desktop screen(harness::WindowManager::none,
                            harness::Clock::now() + std::chrono::seconds(30));
    const harness::TempFolder scratch("bench"); // for the probe's files
    const std::string& folder = scratch.path();
    std::vector<Run> demo;
    std::vector<Run> floor;
    std::vector<Run> triangle;
    for (int round = 1; round <= s.rounds; ++round) {
        std::cerr << "round " << round << " of " << s.rounds << ": demo"
                  << std::flush;
        demo.push_back(measure(screen, DEMO, s, folder));
        std::cerr << "; floor" << std::flush;
        floor.push_back(measure(screen, FLOOR, s, folder));
        std::cerr << "; triangle" << std::flush;
        triangle.push_back(measure(screen, TRIANGLE, s, folder));
        std::cerr << "\n";
    }

    // Each target is a limit on the demo's ratio to one of the references:
    // time against the floor, memory against the triangle, since llvmpipe
    // takes its memory for drawing anything at all.
    enum class Against { none, floor, triangle };
    struct Figure {
        const char* name;
        Field field;
        int decimals;
        Against against;
        double limit;
    };
    const std::vector<Figure> figures{
        {"frames per second", &Run::fps, 0, Against::none, 0},
        {"CPU time per frame (us)", &Run::cpuPerFrameUs, 1, Against::floor,
         1.10},
        {"CPU use (cores)", &Run::cores, 2, Against::none, 0},
        {"start to first frame (ms)", &Run::firstFrameMs, 1, Against::floor,
         1.25},
        {"peak resident memory (MiB)", &Run::peakMiB, 1, Against::triangle,
         1.05},
    };

    std::ostringstream table;
    const auto row = [&](const std::vector<std::string>& cells) {
        const int widths[] = {30, 24, 24, 24, 12, 15};
        for (std::size_t i = 0; i < cells.size(); ++i) {
            table << std::left << std::setw(i < 6 ? widths[i] : 0) << cells[i];
        }
        table << "\n";
    };
    const auto column = [](const std::vector<Run>& runs, Field field) {
        std::vector<double> v(runs.size());
        std::transform(runs.begin(), runs.end(), v.begin(),
                       [field](const Run& r) { return r.*field; });
        return spread(v);
    };
    const auto fixed = [](double value, int decimals) {
        std::ostringstream out;
        out << std::fixed << std::setprecision(decimals) << value;
        return out.str();
    };
    row({"figure (median [min, max])", "demo", "floor", "triangle",
         "demo/floor", "demo/triangle", "target"});
    for (const Figure& f : figures) {
        const Spread d = column(demo, f.field);
        const Spread b = column(floor, f.field);
        const Spread t = column(triangle, f.field);
        const double toFloor = d.median / b.median;
        const double toTriangle = d.median / t.median;
        std::string target;
        if (f.against != Against::none) {
            const double ratio =
                f.against == Against::floor ? toFloor : toTriangle;
            target = std::string(f.against == Against::floor ? "floor"
                                                             : "triangle") +
                     " <= " + fixed(f.limit, 2) +
                     (ratio <= f.limit ? "  met" : "  missed");
        }
        row({f.name, show(d, f.decimals), show(b, f.decimals),
             show(t, f.decimals), fixed(toFloor, 3), fixed(toTriangle, 3),
             target});
    }
    const Spread growth = column(demo, &Run::growthKiB);
    const std::string growthName = "RSS growth " +
                                   std::to_string(s.early.count()) + " s to " +
                                   std::to_string(s.late.count()) + " s (KiB)";
    row({growthName, show(growth, 0), show(column(floor, &Run::growthKiB), 0),
         show(column(triangle, &Run::growthKiB), 0), "", "",
         std::string("demo <= 1024") +
             (growth.max <= 1024 ? "  met" : "  missed")});

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::ostringstream about;
    about << "benchmark: " << (s.quick ? "quick, " : "") << s.rounds
          << " round(s) of " << s.length.count() << " s per program\n"
          << "cores: " << std::thread::hardware_concurrency() << "\n"
          << "llvmpipe threads (LP_NUM_THREADS): "
          << (threads != nullptr ? threads : "unset") << "\n"
          << "renderer: " << renderer << "\n";
    std::cout << about.str() << "\n" << table.str();

    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%SZ", std::gmtime(&now));
    const std::string path =
        outDir + "/" + stamp + (s.quick ? "-quick" : "") + ".txt";
    std::ofstream(path) << about.str() << "\n" << table.str();
    std::cout << "\nwritten to " << path << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "bench: " << e.what() << "\n";
        return 1;
    }
}
