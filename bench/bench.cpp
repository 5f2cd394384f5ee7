// Measures the demo's frame cost against two reference programs, in turn on
// one private Xvfb server, over several rounds: a floor that only clears and
// swaps, and the floor drawing one small smooth-shaded triangle, less than
// the demo draws.
//
//   bench [--quick] [--rounds N] [--out-dir DIR]
//
// Full run: 3 rounds of 60 s per program; resident memory is compared at
// 10 s and 60 s.  --quick: one round of 4 s, memory at 1 s and 4 s, to show
// that the benchmark runs.  Prints a table of medians with min and max and
// the demo's ratios to the references, and writes the same to a file in DIR.
//
// The benchmark checks itself, and ends with status 1 naming what failed:
// each run's CPU time, as the table's units give it, against the CPU time
// the kernel counted for the process over the same span, and against its
// wall time times the cores it may use; and, with two rounds or more, that
// no reference costs more than the demo in every round (a reference that
// does bounds nothing).

#include "bench/figures.hpp"
#include "harness/desktops.hpp"
#include "harness/folder.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench::fixed;
using bench::show;
using bench::Spread;
using bench::spread;
using bench::usableCores;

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
    // What the figures above come from, for checking them: the span they
    // cover, and the CPU time the kernel counted for the process over it.
    double frames = 0;
    double wallNs = 0;
    double kernelCpuNs = 0;
};

// The CPU time the kernel has counted for process `pid` (all its threads,
// user and system), in ns, from /proc/PID/stat; -1 if it cannot be read.
long long kernelCpuNs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    // After the command's name in brackets: state, then ten fields before
    // utime and stime, in clock ticks.
    const auto end = text.rfind(')');
    if (end == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(end + 1));
    std::string skip;
    for (int i = 0; i < 11; ++i) {
        fields >> skip;
    }
    long long user = 0;
    long long system = 0;
    if (!(fields >> user >> system)) {
        return -1;
    }
    return (user + system) * 1'000'000'000LL / sysconf(_SC_CLK_TCK);
}

// A reading of the kernel's count: when, and how much.
struct KernelSample {
    long long at;  // monotonic ns
    long long cpu; // ns
};

// The kernel's count at `at`, between the readings on either side of it.
double kernelCpuAt(const std::vector<KernelSample>& readings, long long at)
{
    const auto after =
        std::find_if(readings.begin(), readings.end(),
                     [at](const KernelSample& k) { return k.at >= at; });
    if (after == readings.begin() || after == readings.end()) {
        return static_cast<double>(after == readings.end()
                                       ? readings.back().cpu
                                       : readings.front().cpu);
    }
    const KernelSample& a = *(after - 1);
    const KernelSample& b = *after;
    return static_cast<double>(a.cpu) +
           (static_cast<double>(b.cpu - a.cpu) *
            static_cast<double>(at - a.at) / static_cast<double>(b.at - a.at));
}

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
Run measure(const harness::RunningDesktop& screen, const std::string& program,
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
    // The kernel's count of the process's CPU time, read every 50 ms; and a
    // mark every 10 s of a long run, on the caller's line, shows that the
    // benchmark is at work.
    std::vector<KernelSample> kernel;
    const long long end =
        started + std::chrono::nanoseconds(s.length).count() + 300'000'000LL;
    const std::chrono::seconds mark(10);
    long long nextMark = started + std::chrono::nanoseconds(mark).count();
    for (long long now = started; now < end; now = monotonicNs()) {
        const long long cpu = kernelCpuNs(process.pid());
        if (cpu >= 0) {
            kernel.push_back({monotonicNs(), cpu});
        }
        if (now >= nextMark && s.length > mark) {
            std::cerr << " " << (nextMark - started) / 1'000'000'000LL << " s"
                      << std::flush;
            nextMark += std::chrono::nanoseconds(mark).count();
        }
        std::this_thread::sleep_for(50ms);
    }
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
    if (first == 0 || samples.size() < 3 || kernel.size() < 2) {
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
    r.frames = frames;
    r.wallNs = static_cast<double>(to.at - from.at);
    r.kernelCpuNs = kernelCpuAt(kernel, to.at) - kernelCpuAt(kernel, from.at);
    return r;
}

// What does not add up in the figures of `r`, a run of `name`: its CPU time
// as the table gives it (per frame in us, times the frames; its use in
// cores, times the wall time) against the kernel's count for the same span,
// which the readings every 50 ms and its 10 ms clock ticks know to within
// some 20 ms at either end, and against the wall time times the cores.
std::vector<std::string> unitFaults(const Run& r, const std::string& name)
{
    std::vector<std::string> faults;
    const double perFrame = r.cpuPerFrameUs * 1e3 * r.frames;
    const double perSecond = r.cores * r.wallNs;
    const double room = r.wallNs * usableCores();
    const double slack = (0.03 * r.kernelCpuNs) + 40e6;
    const auto ms = [](double ns) {
        std::ostringstream out;
        out << std::fixed << std::setprecision(1) << ns / 1e6 << " ms";
        return out.str();
    };
    const auto check = [&](double cpu, const std::string& figure) {
        if (std::abs(cpu - r.kernelCpuNs) > slack) {
            faults.push_back(name + "'s " + figure + " makes " + ms(cpu) +
                             " of CPU time, the kernel counted " +
                             ms(r.kernelCpuNs));
        }
        if (cpu > room * 1.01) {
            faults.push_back(name + "'s " + figure + " makes " + ms(cpu) +
                             " of CPU time, more than its " + ms(r.wallNs) +
                             " on " + std::to_string(usableCores()) +
                             " cores allow");
        }
    };
    check(perFrame, "CPU time per frame");
    check(perSecond, "CPU use");
    return faults;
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

    const harness::RunningDesktop screen(harness::desktop("NoWindowManager"),
                                         harness::Clock::now() +
                                             std::chrono::seconds(30));
    const harness::TempFolder scratch("bench"); // for the probe's files
    const std::string& folder = scratch.path();
    std::vector<Run> demo;
    std::vector<Run> floor;
    std::vector<Run> small;
    std::vector<std::string> faults;
    const auto measured = [&](std::vector<Run>& runs, const char* program,
                              const std::string& name) {
        runs.push_back(measure(screen, program, s, folder));
        const std::vector<std::string> found = unitFaults(runs.back(), name);
        faults.insert(faults.end(), found.begin(), found.end());
    };
    for (int round = 1; round <= s.rounds; ++round) {
        std::cerr << "round " << round << " of " << s.rounds << ": demo"
                  << std::flush;
        measured(demo, DEMO, "demo");
        std::cerr << "; floor" << std::flush;
        measured(floor, FLOOR, "floor");
        std::cerr << "; small triangle" << std::flush;
        measured(small, SMALL_TRIANGLE, "small triangle");
        std::cerr << "\n";
    }

    // Each target is a limit on the demo's ratio to one of the references:
    // time against the floor, memory against the small triangle, since
    // llvmpipe takes its memory for drawing anything at all.  The figures
    // marked `bounded` are ones where both references draw less than the
    // demo, so cost less.
    enum class Against { none, floor, small };
    struct Figure {
        const char* name;
        Field field;
        int decimals;
        Against against;
        double limit;
        bool bounded;
    };
    const std::vector<Figure> figures{
        {"frames per second", &Run::fps, 0, Against::none, 0, false},
        {"CPU time per frame (us)", &Run::cpuPerFrameUs, 1, Against::floor,
         1.10, true},
        {"CPU use (cores)", &Run::cores, 2, Against::none, 0, false},
        {"start to first frame (ms)", &Run::firstFrameMs, 1, Against::floor,
         1.25, false},
        {"peak resident memory (MiB)", &Run::peakMiB, 1, Against::small, 1.05,
         true},
    };

    std::ostringstream table;
    const auto row = [&](const std::vector<std::string>& cells) {
        bench::row(table, cells, {30, 24, 24, 24, 12, 15});
    };
    const auto column = [](const std::vector<Run>& runs, Field field) {
        std::vector<double> v(runs.size());
        std::transform(runs.begin(), runs.end(), v.begin(),
                       [field](const Run& r) { return r.*field; });
        return spread(v);
    };
    row({"figure (median [min, max])", "demo", "floor", "small triangle",
         "demo/floor", "demo/small", "target"});
    for (const Figure& f : figures) {
        const Spread d = column(demo, f.field);
        const Spread b = column(floor, f.field);
        const Spread t = column(small, f.field);
        const double toFloor = d.median / b.median;
        const double toSmall = d.median / t.median;
        std::string target;
        if (f.against != Against::none) {
            const double ratio =
                f.against == Against::floor ? toFloor : toSmall;
            target =
                std::string(f.against == Against::floor ? "floor" : "small") +
                " <= " + fixed(f.limit, 2) +
                (ratio <= f.limit ? "  met" : "  missed");
        }
        row({f.name, show(d, f.decimals), show(b, f.decimals),
             show(t, f.decimals), fixed(toFloor, 3), fixed(toSmall, 3),
             target});
        // A ratio below 1 beyond the rounds' spread: the reference cost
        // more than the demo in every round.  One round has no spread.
        const auto bound = [&](const Spread& reference, const char* name) {
            if (f.bounded && s.rounds > 1 && d.max < reference.min) {
                faults.push_back(std::string("the ") + name +
                                 " does not bound the demo: its " + f.name +
                                 " is above the demo's in every round");
            }
        };
        bound(b, "floor");
        bound(t, "small triangle");
    }
    const Spread growth = column(demo, &Run::growthKiB);
    const std::string growthName = "RSS growth " +
                                   std::to_string(s.early.count()) + " s to " +
                                   std::to_string(s.late.count()) + " s (KiB)";
    row({growthName, show(growth, 0), show(column(floor, &Run::growthKiB), 0),
         show(column(small, &Run::growthKiB), 0), "", "",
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
    std::ostringstream checks;
    for (const std::string& fault : faults) {
        checks << "fault of the benchmark: " << fault << "\n";
    }
    if (faults.empty()) {
        checks << "units checked: each run's CPU time per frame and CPU use "
                  "agree with the kernel's count and stay within its wall "
                  "time times "
               << usableCores() << " cores\n";
        if (s.rounds == 1) {
            checks << "one round: no spread, so the references' bound on the "
                      "demo is not judged\n";
        }
    }
    std::cout << about.str() << "\n" << table.str() << "\n" << checks.str();

    const std::string path = bench::writeResults(
        outDir, s.quick ? "-quick" : "",
        about.str() + "\n" + table.str() + "\n" + checks.str());
    std::cout << "\nwritten to " << path << "\n";
    return faults.empty() ? 0 : 1;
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
