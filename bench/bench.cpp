// Measures the demo's frame cost against two reference programs, in turn on
// one private Xvfb server, over several rounds: a floor that only clears and
// swaps, and the floor drawing one small smooth-shaded triangle, less than
// the demo draws.  The demo runs windowed and, after F1, in full screen.
//
//   bench [--quick] [--rounds N] [--out-dir DIR]
//
// Full run: 3 rounds of 60 s a run, each counted from the program's first
// frame; resident memory is compared at 10 s and 60 s.  --quick: one round
// of 4 s, memory at 1 s and 4 s, to show that the benchmark runs.  Prints a
// table of medians with min and max and the demo's ratios to the
// references, and writes the same to a file in DIR.
//
// The benchmark checks itself, and ends with status 1 naming what failed:
// each figure of each run, in the table's unit, against a count of its own
// (CPU time against the kernel's count over the same span and the wall
// time times the cores it may use; frames a second against the probe's
// count of frames; the first frame against the process's start as the
// kernel has it; memory against /proc); and, with two rounds or more, that
// no reference costs more than the demo in every round (a reference that
// does bounds nothing).

#include "bench/figures.hpp"
#include "harness/desktops.hpp"
#include "harness/facts.hpp"
#include "harness/folder.hpp"
#include "harness/x_client.hpp"

#include <X11/keysym.h>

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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bench::fixed;
using bench::show;
using bench::Spread;
using bench::spread;
using bench::usableCores;
namespace facts = harness::facts;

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
    // What the figures above are checked against, each counted apart from
    // the probe's clock where it can be: the span the frame figures cover
    // and the probe's count of frames over it; the CPU time the kernel
    // counted over the span; the time from the process's start, as the
    // kernel has it, to the end of its first swap; and what /proc said of
    // its memory near the moments the memory figures come from.
    double frames = 0;
    double wallNs = 0;
    double kernelCpuNs = 0;
    double kernelFirstFrameNs = 0;
    std::pair<long, long> kernelHwm;    // kB, the readings either side
    std::pair<long, long> kernelGrowth; // kB, least and most
};

// A reading of what the kernel counts for a process: when, its CPU time
// (all its threads, user and system) and its memory.
struct KernelSample {
    long long at;  // monotonic ns
    long long cpu; // ns
    long rss;      // kB
    long hwm;      // kB
};

// /proc/PID/stat's fields after the command's name in brackets, from its
// state on; empty if it cannot be read.
std::vector<long long> statFields(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)),
                     std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    std::vector<long long> fields;
    if (end == std::string::npos) {
        return fields;
    }
    std::istringstream words(text.substr(end + 1));
    std::string state;
    words >> state;
    fields.push_back(0); // the state, as a number would not say it
    long long value = 0;
    while (words >> value) {
        fields.push_back(value);
    }
    return fields;
}

// Fields of /proc/PID/stat, counted from 3 (the state) as proc(5) counts.
constexpr std::size_t utimeField = 14 - 3;
constexpr std::size_t stimeField = 15 - 3;
constexpr std::size_t starttimeField = 22 - 3;

long long ticksToNs(long long ticks)
{
    return ticks * 1'000'000'000LL / sysconf(_SC_CLK_TCK);
}

// What the kernel counts for process `pid` now; nothing once it has gone.
std::optional<KernelSample> kernelSample(pid_t pid)
{
    const std::vector<long long> stat = statFields(pid);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (stat.size() <= stimeField || !status) {
        return std::nullopt;
    }
    KernelSample k{monotonicNs(),
                   ticksToNs(stat[utimeField] + stat[stimeField]), -1, -1};
    std::string line;
    while (std::getline(status, line)) {
        std::sscanf(line.c_str(), "VmRSS: %ld", &k.rss);
        std::sscanf(line.c_str(), "VmHWM: %ld", &k.hwm);
    }
    if (k.rss < 0 || k.hwm < 0) {
        return std::nullopt;
    }
    return k;
}

// When process `pid` started, as the kernel has it, on the monotonic clock;
// -1 if it cannot be read.  The kernel counts from the boot, in clock
// ticks; the two clocks differ by the time the machine was suspended.
long long kernelStartNs(pid_t pid)
{
    const std::vector<long long> stat = statFields(pid);
    if (stat.size() <= starttimeField) {
        return -1;
    }
    timespec boot{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const long long sinceBoot = (boot.tv_sec * 1'000'000'000LL) + boot.tv_nsec;
    return ticksToNs(stat[starttimeField]) - (sinceBoot - monotonicNs());
}

// What the kernel says process `pid` is doing, for a message: its state
// and where it waits.
std::string processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string text;
    std::getline(stat, text);
    const auto end = text.rfind(')');
    if (end == std::string::npos || end + 2 >= text.size()) {
        return "gone";
    }
    std::string waits;
    std::getline(wchan, waits);
    return "state " + text.substr(end + 2, 1) +
           (waits.empty() || waits == "0" ? "" : ", waiting in " + waits);
}

// The kernel's count of CPU time at `at`, between the readings on either
// side of it.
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

// The readings of `readings` within `reach` of `at`, and the one on either
// side of it.
std::vector<KernelSample>
readingsAround(const std::vector<KernelSample>& readings, long long at,
               long long reach)
{
    const auto firstAfter =
        std::find_if(readings.begin(), readings.end(),
                     [at](const KernelSample& k) { return k.at >= at; });
    std::vector<KernelSample> near;
    for (auto k = readings.begin(); k != readings.end(); ++k) {
        if (k == firstAfter || k + 1 == firstAfter ||
            std::llabs(k->at - at) <= reach) {
            near.push_back(*k);
        }
    }
    return near;
}

// One of the figures of a run.
using Field = double Run::*;

struct Settings {
    int rounds = 3;
    std::chrono::seconds length = 60s;
    std::chrono::seconds early = 10s; // memory is compared at these two
    std::chrono::seconds late = 60s;  // moments after the first frame
    bool quick = false;
};

std::string renderer = "unknown";

// What the probe has written so far: its first frame's time (0 before it)
// and its samples.
struct ProbeLog {
    long long first = 0;
    std::vector<Sample> samples;
};

ProbeLog readProbe(const std::string& file)
{
    std::ifstream in(file);
    ProbeLog log;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        Sample x{};
        if (word == "renderer") {
            std::getline(words >> std::ws, renderer);
        } else if (word == "first") {
            words >> log.first;
        } else if (word == "sample" &&
                   (words >> x.at >> x.frames >> x.cpu >> x.rss >> x.hwm)) {
            log.samples.push_back(x); // a line not yet written whole is not
        }
    }
    return log;
}

// How a run shows the demo: windowed as it starts, or in full screen,
// which F1 gives it.
enum class View { windowed, fullScreen };

// Runs `program` under the frame probe and reads its samples: from its
// first frame (or, in full screen, from when it covers the screen) for
// `s.length`, as the program's own samples count it, however long the
// program takes to start on a busy machine.
Run measure(const harness::RunningDesktop& screen, harness::XClient& x,
            const std::string& program, const Settings& s,
            const std::string& folder, View view = View::windowed)
{
    const std::string file = folder + "/probe.txt";
    std::remove(file.c_str());
    const long long started = monotonicNs();
    harness::useSoftwareRenderer();
    harness::Process process({program},
                             {"DISPLAY=" + screen.name(),
                              "LD_PRELOAD=" + std::string(HARNESS_PROBE),
                              "HARNESS_PROBE_SAMPLES=" + file});
    const long long kernelStart = kernelStartNs(process.pid());
    harness::Window window = 0;
    bool pressed = false;
    // The kernel's count of the process's CPU time and memory, read every
    // 50 ms; and a mark every 10 s of a long run, on the caller's line,
    // shows that the benchmark is at work.
    std::vector<KernelSample> kernel;
    const auto ns = [](std::chrono::nanoseconds d) { return d.count(); };
    constexpr long long second = 1'000'000'000LL;
    const long long length = ns(s.length);
    long long from = 0; // when the measured run began; 0: not yet
    const auto failed = [&](const std::string& what) {
        return std::runtime_error(program + " " + what + " (" +
                                  processState(process.pid()) +
                                  "): " + process.err());
    };
    ProbeLog log;
    for (long long mark = 10 * second;; std::this_thread::sleep_for(50ms)) {
        const long long now = monotonicNs();
        if (const auto k = kernelSample(process.pid())) {
            kernel.push_back(*k);
        }
        log = readProbe(file);
        if (log.first == 0) {
            if (now - started > 60 * second || !process.running()) {
                throw failed("drew no frame within 60 s");
            }
            continue;
        }
        if (from == 0 && view == View::windowed) {
            from = log.first;
        } else if (from == 0) {
            // F1 once the keys reach the window (no window manager here:
            // the focus follows the pointer); full screen once it is the
            // screen's size.  (Where it is, the toolkit decides: with no
            // window manager, at minus the place it had.)
            window = window != 0 ? window : x.windowOf(process.pid());
            const harness::Geometry g =
                window != 0 ? x.clientGeometry(window) : harness::Geometry{};
            if (pressed && g.width == x.width() && g.height == x.height()) {
                from = now;
            } else if (window != 0 && !pressed && x.keysReach(window)) {
                x.tap(XK_F1);
                pressed = true;
            } else if (window != 0 && !pressed) {
                x.pointAt(window);
            }
            if (from == 0 && now - log.first > 30 * second) {
                throw failed("did not go full screen within 30 s of its "
                             "first frame");
            }
            continue;
        }
        if (!log.samples.empty() && log.samples.back().at >= from + length) {
            break;
        }
        if (now - from > length + 60 * second || !process.running()) {
            throw failed("stopped drawing before the end of its run");
        }
        if (now - from >= mark && length > 10 * second) {
            std::cerr << " " << mark / second << " s" << std::flush;
            mark += 10 * second;
        }
    }
    process.signal(SIGKILL);
    process.wait();
    std::remove(file.c_str());
    if (log.samples.size() < 3 || kernel.size() < 2 || kernelStart < 0) {
        throw failed("left too few samples");
    }

    // Frame rate and CPU time from one second after the run began on.
    const std::vector<Sample>& samples = log.samples;
    const auto steady =
        std::find_if(samples.begin(), samples.end(),
                     [&](const Sample& x) { return x.at >= from + second; });
    const Sample& first = steady != samples.end() ? *steady : samples.front();
    const Sample& last = samples.back();
    const auto frames = static_cast<double>(last.frames - first.frames);
    const auto nearest = [&](std::chrono::seconds after) {
        const long long at = from + ns(after);
        return *std::min_element(samples.begin(), samples.end(),
                                 [&](const Sample& a, const Sample& b) {
                                     return std::llabs(a.at - at) <
                                            std::llabs(b.at - at);
                                 });
    };
    // What /proc said near a sample: the least and most of `field`.
    const auto around = [&](const Sample& x,
                            long (*field)(const KernelSample& reading)) {
        const std::vector<KernelSample> near =
            readingsAround(kernel, x.at, 100'000'000LL);
        const auto [low, high] = std::minmax_element(
            near.begin(), near.end(),
            [field](const KernelSample& a, const KernelSample& b) {
                return field(a) < field(b);
            });
        return std::pair{field(*low), field(*high)};
    };
    const auto rss = [](const KernelSample& k) { return k.rss; };
    const auto hwm = [](const KernelSample& k) { return k.hwm; };
    const Sample early = nearest(s.early);
    const Sample late = nearest(s.late);
    const auto rssEarly = around(early, rss);
    const auto rssLate = around(late, rss);

    Run r;
    r.fps = frames / (static_cast<double>(last.at - first.at) / 1e9);
    r.cpuPerFrameUs = static_cast<double>(last.cpu - first.cpu) / frames / 1e3;
    r.cores = static_cast<double>(last.cpu - first.cpu) /
              static_cast<double>(last.at - first.at);
    r.firstFrameMs = static_cast<double>(log.first - started) / 1e6;
    r.peakMiB = static_cast<double>(last.hwm) / 1024.0;
    r.growthKiB = static_cast<double>(late.rss - early.rss);
    r.frames = frames;
    r.wallNs = static_cast<double>(last.at - first.at);
    r.kernelCpuNs =
        kernelCpuAt(kernel, last.at) - kernelCpuAt(kernel, first.at);
    r.kernelFirstFrameNs = static_cast<double>(log.first - kernelStart);
    r.kernelHwm = around(last, hwm);
    r.kernelGrowth = {rssLate.first - rssEarly.second,
                      rssLate.second - rssEarly.first};
    return r;
}

// "12.3 ms", of a time in ns.
std::string ms(double ns) { return fixed(ns / 1e6, 1) + " ms"; }

// What does not add up in the figures of `r`, a run of `name`, each as the
// table gives it in its unit, against a count of its own:
// - its CPU time (per frame in us, times the frames; its use in cores,
//   times the wall time) against the kernel's count for the same span,
//   which the readings every 50 ms and its 10 ms clock ticks know to within
//   some 20 ms at either end, and against the wall time times the cores;
// - its frames a second, times the span, against the probe's count of
//   frames over it;
// - its start to first frame against the time from the process's start, as
//   the kernel counts it (in 10 ms ticks), to the probe's first frame;
// - its peak and its growth of memory against what /proc said of the
//   process near the same moments (the readings up to 100 ms either side).
std::vector<std::string> unitFaults(const Run& r, const std::string& name)
{
    std::vector<std::string> faults;
    const auto fault = [&](const std::string& figure, const std::string& makes,
                           const std::string& counted) {
        faults.push_back(name + "'s " + figure + " makes " + makes + ", " +
                         counted);
    };
    const double room = r.wallNs * usableCores();
    const double slack = (0.03 * r.kernelCpuNs) + 40e6;
    const auto cpuTime = [&](double cpu, const std::string& figure) {
        if (std::abs(cpu - r.kernelCpuNs) > slack) {
            fault(figure, ms(cpu) + " of CPU time",
                  "the kernel counted " + ms(r.kernelCpuNs));
        }
        if (cpu > room * 1.01) {
            fault(figure, ms(cpu) + " of CPU time",
                  "more than its " + ms(r.wallNs) + " on " +
                      std::to_string(usableCores()) + " cores allow");
        }
    };
    cpuTime(r.cpuPerFrameUs * 1e3 * r.frames, "CPU time per frame");
    cpuTime(r.cores * r.wallNs, "CPU use");

    const double frames = r.fps * r.wallNs / 1e9;
    if (std::abs(frames - r.frames) > (0.01 * r.frames) + 2) {
        fault("frames per second",
              fixed(frames, 0) + " frames in its " + ms(r.wallNs),
              "the probe counted " + fixed(r.frames, 0));
    }
    // The benchmark reads its clock just before it starts the process, so
    // its figure may be later by what a busy machine delays it there; the
    // kernel's start is at most a tick (10 ms) early.
    const double first = r.firstFrameMs * 1e6;
    const double late = first - r.kernelFirstFrameNs;
    if (late < -((0.05 * r.kernelFirstFrameNs) + 15e6) ||
        late > (0.10 * r.kernelFirstFrameNs) + 50e6) {
        fault("start to first frame", ms(first),
              "from the process's start as the kernel has it " +
                  ms(r.kernelFirstFrameNs));
    }
    const auto kib = [](double kB) { return fixed(kB, 0) + " KiB"; };
    const auto within = [&](double kB, std::pair<long, long> counted,
                            const std::string& figure) {
        constexpr double allowance = 256; // kB: a few pages either way
        if (kB < static_cast<double>(counted.first) - allowance ||
            kB > static_cast<double>(counted.second) + allowance) {
            fault(figure, kib(kB),
                  "/proc said " + kib(static_cast<double>(counted.first)) +
                      " to " + kib(static_cast<double>(counted.second)));
        }
    };
    within(r.peakMiB * 1024, r.kernelHwm, "peak resident memory");
    within(r.growthKiB, r.kernelGrowth, "RSS growth");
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
    // A client of the server's from start to end, to type F1 and see the
    // window go full screen.  (The desktop's Xvfb runs with -noreset, so a
    // program that connects as the last one leaves is answered.)
    harness::XClient x(screen.name());
    const harness::TempFolder scratch("bench"); // for the probe's files
    const std::string& folder = scratch.path();
    std::vector<Run> demo;
    std::vector<Run> demoFullScreen;
    std::vector<Run> floor;
    std::vector<Run> small;
    std::vector<std::string> faults;
    const auto measured = [&](std::vector<Run>& runs, const char* program,
                              const std::string& name,
                              View view = View::windowed) {
        runs.push_back(measure(screen, x, program, s, folder, view));
        const std::vector<std::string> found = unitFaults(runs.back(), name);
        faults.insert(faults.end(), found.begin(), found.end());
    };
    for (int round = 1; round <= s.rounds; ++round) {
        std::cerr << "round " << round << " of " << s.rounds << ": demo"
                  << std::flush;
        measured(demo, DEMO, "demo");
        std::cerr << "; demo in full screen" << std::flush;
        measured(demoFullScreen, DEMO, "demo in full screen", View::fullScreen);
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
        bench::row(table, cells, {32, 24, 24, 24, 12, 15});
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
    // Full screen has more pixels to clear and show each frame, so it may
    // show fewer frames a second, but a frame should cost no more for each
    // pixel than in the window: the frame rate at least the windowed one's
    // times the window's share of the screen's pixels.
    const Spread full = column(demoFullScreen, &Run::fps);
    const double toWindowed = full.median / column(demo, &Run::fps).median;
    const double fullScreenLimit =
        static_cast<double>(facts::startWidth * facts::startHeight) /
        (screen.width() * screen.height());
    row({"frames per second, full screen", show(full, 0), "", "", "", "",
         "windowed: " + fixed(toWindowed, 3) +
             " >= " + fixed(fullScreenLimit, 3) +
             (toWindowed >= fullScreenLimit ? "  met" : "  missed")});

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::ostringstream about;
    about << "benchmark: " << (s.quick ? "quick, " : "") << s.rounds
          << " round(s) of " << s.length.count() << " s per program\n"
          << "cores: " << std::thread::hardware_concurrency() << "\n"
          << "screen: " << screen.width() << " x " << screen.height()
          << " (the demo's full screen)\n"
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
               << usableCores()
               << " cores; its frames a second with the probe's count of "
                  "frames; its start to first frame with the process's "
                  "start as the kernel has it; its memory with /proc\n";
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
