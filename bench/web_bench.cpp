// The benchmark's web row: the web page's cost per drawn frame against the
// web floor's (floor.cpp built with Emscripten, web/CMakeLists.txt here), in
// desktop Chromium and Firefox ESR, each headful on a private desktop (Xvfb
// with openbox) of its own, where web/bench.mjs loads them in turn in the
// browser's foreground tab and measures each load.  Two more programs say
// where the page's cost goes: the program in the floor's bare page
// (bare-page), and the floor without its idle function (no-idle).
//
//   web_bench --page DIR --floors DIR --modules DIR [--lesson DIR]
//             [--rounds N] [--seconds S] [--out-dir DIR]
//
// With --lesson, the lesson's folder too, twice: at its top, the program in
// view (lesson), and scrolled to its six panels, each started (panels),
// each against the page (lesson/page, panels/page).
//
// DIR: the built page; bench/web's build tree (bare-page/, floor/ and
// no-idle/); the node_modules folder with puppeteer-core.  Default: 3
// rounds (loads of each), 10 s measured in each.  Prints a table per browser of
// medians with min and max and the ratios, and writes the same to
// DIR/<time>-web.txt. Ends with status 1, naming what failed, when a load's CPU
// time exceeds its wall time times the cores the browser may use.

#include "bench/figures.hpp"
#include "harness/desktops.hpp"
#include "harness/folder.hpp"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using bench::fixed;
using bench::show;
using bench::spread;

// One load of the page or the floor, as bench.mjs measured it.
struct Load {
    double fps = 0;
    double cpuPerFrameUs = 0;
    double cores = 0; // CPU seconds per second, the whole process tree
    double idlesPerSecond = 0;
    double scriptPerFrameUs = -1; // the page's scripts, where the browser says
    double firstFrameMs = 0;
    double allInViewMs = 0; // to the last first frame of the canvases in view
    // CPU time per frame by kind of process (the browser's main process,
    // its GPU process, the page's renderer or content process, ...).
    std::map<std::string, double> partPerFrameUs;
};

using Field = double Load::*;

// What bench.mjs found in one browser.
struct Measured {
    std::string version;
    std::string renderer;
    std::map<std::string, double> size; // bytes, by program
    std::map<std::string, std::vector<Load>> loads;
};

struct Settings {
    std::string page, floors, modules, lesson, outDir = ".";
    int rounds = 3;
    int seconds = 10;
};

// Runs bench.mjs in `browser` on a desktop of its own; appends to `faults`
// what does not add up.
Measured measure(const std::string& browser, const Settings& s,
                 std::vector<std::string>& faults)
{
    const harness::RunningDesktop screen(
        harness::desktop("Openbox"),
        harness::Clock::now() + std::chrono::seconds(30), 1280, 1024);
    // The browser's home and session bus are bench.mjs's to give it.
    std::vector<std::string> argv{"node",
                                  BENCH_WEB_DRIVER,
                                  s.modules,
                                  browser,
                                  std::to_string(s.rounds),
                                  std::to_string(s.seconds),
                                  "page=" + s.page,
                                  "bare-page=" + s.floors + "/bare-page",
                                  "floor=" + s.floors + "/floor",
                                  "no-idle=" + s.floors + "/no-idle"};
    if (!s.lesson.empty()) {
        argv.push_back("lesson=" + s.lesson);
        argv.push_back("lesson-panels=" + s.lesson);
    }
    harness::Process node(argv, {"DISPLAY=" + screen.name(), "LD_PRELOAD"}, -1,
                          harness::Group::own);
    // Each load: up to its first frame, a second, the span measured.
    const auto limit =
        std::chrono::seconds(60 + ((s.rounds + 1) * 6 * (s.seconds + 20)));
    const auto status = node.wait(limit);
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        node.stop();
        throw std::runtime_error(browser + ": bench.mjs " +
                                 harness::describeStatus(status) + ": " +
                                 node.err());
    }

    Measured m;
    std::istringstream lines(node.out());
    std::string line;
    const int cores = bench::usableCores();
    std::map<std::string, double> parts; // ns, of the load that follows
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        std::string which;
        in >> word;
        if (word == "browser") {
            std::getline(in >> std::ws, m.version);
        } else if (word == "renderer") {
            std::getline(in >> std::ws, m.renderer);
        } else if (word == "size") {
            in >> which >> m.size[which];
        } else if (word == "part") {
            int round = 0;
            std::string kind;
            double ns = 0;
            in >> which >> round >> kind >> ns;
            parts[kind] = ns;
        } else if (word == "load") {
            int round = 0;
            double frames = 0;
            double cpuNs = 0;
            double wallNs = 0;
            double idles = 0;
            double scriptMs = 0;
            Load l;
            in >> which >> round >> frames >> cpuNs >> wallNs >>
                l.firstFrameMs >> idles >> scriptMs >> l.allInViewMs;
            const std::string load = std::string(browser).append("'s ") +
                                     which + " load " + std::to_string(round);
            if (!in || frames <= 0 || wallNs <= 0) {
                throw std::runtime_error(
                    load + " drew no frames: " + std::string(line));
            }
            l.fps = frames / (wallNs / 1e9);
            l.cpuPerFrameUs = cpuNs / frames / 1e3;
            l.cores = cpuNs / wallNs;
            l.idlesPerSecond = idles / (wallNs / 1e9);
            if (scriptMs >= 0) {
                l.scriptPerFrameUs = scriptMs * 1e3 / frames;
            }
            for (const auto& [kind, ns] : parts) {
                l.partPerFrameUs[kind] = ns / frames / 1e3;
            }
            parts.clear();
            // The table's CPU time, in its own units, against the wall time
            // times the cores.
            if (l.cpuPerFrameUs * 1e3 * frames > wallNs * cores * 1.01) {
                faults.push_back(load + ": CPU time per frame times frames, " +
                                 fixed(l.cpuPerFrameUs * frames / 1e3, 1) +
                                 " ms, is more than its " +
                                 fixed(wallNs / 1e6, 1) + " ms on " +
                                 std::to_string(cores) + " cores allow");
            }
            m.loads[which].push_back(l);
        }
    }
    if (m.loads.size() != (s.lesson.empty() ? 4U : 6U)) {
        throw std::runtime_error(browser +
                                 ": no loads measured: " + node.out());
    }
    return m;
}

int run(int argc, char** argv)
{
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const char* value = argv[i + 1];
        if (arg == "--page") {
            s.page = value;
        } else if (arg == "--floors") {
            s.floors = value;
        } else if (arg == "--modules") {
            s.modules = value;
        } else if (arg == "--lesson") {
            s.lesson = value;
        } else if (arg == "--rounds") {
            s.rounds = std::max(1, std::atoi(value));
        } else if (arg == "--seconds") {
            s.seconds = std::max(1, std::atoi(value));
        } else if (arg == "--out-dir") {
            s.outDir = value;
        } else {
            s.page.clear();
            break;
        }
    }
    if (argc % 2 == 0 || s.page.empty() || s.floors.empty() ||
        s.modules.empty()) {
        std::cerr << "usage: web_bench --page DIR --floors DIR --modules DIR "
                     "[--lesson DIR] [--rounds N] [--seconds S] "
                     "[--out-dir DIR]\n";
        return 2;
    }

    struct Figure {
        const char* name;
        Field field;
        int decimals;
    };
    const std::vector<Figure> figures{
        {"frames per second", &Load::fps, 1},
        {"CPU time per frame (us)", &Load::cpuPerFrameUs, 0},
        {"CPU use (cores)", &Load::cores, 2},
        {"idle calls per second", &Load::idlesPerSecond, 0},
        {"script time per frame (us)", &Load::scriptPerFrameUs, 0},
        {"start to first frame (ms)", &Load::firstFrameMs, 1},
        {"start to all in view drawn (ms)", &Load::allInViewMs, 1},
    };
    // The browsers' table's names, one a line.
    harness::Process table({"node", BROWSERS});
    const auto listed = table.wait(std::chrono::seconds(10));
    if (!listed || !WIFEXITED(*listed) || WEXITSTATUS(*listed) != 0) {
        std::cerr << "web_bench: node " << BROWSERS << " "
                  << harness::describeStatus(listed) << ": " << table.err();
        return 1;
    }
    std::vector<std::string> browsers;
    std::istringstream names(table.out());
    for (std::string name; std::getline(names, name);) {
        browsers.push_back(name);
    }
    std::vector<std::string> programs{"page", "bare-page", "floor", "no-idle"};
    std::vector<int> widths{32, 22, 22, 22, 22, 12, 12, 12, 14};
    if (!s.lesson.empty()) {
        programs.insert(programs.end(), {"lesson", "lesson-panels"});
        widths.insert(widths.begin() + 5, {22, 22});
        widths.insert(widths.end(), {12, 12});
    }

    std::vector<std::string> faults;
    std::ostringstream text;
    text << "web benchmark: " << s.rounds
         << " load(s) of each of page, bare-page, floor and no-idle"
         << (s.lesson.empty() ? "" : ", lesson and lesson-panels")
         << ", in turn, " << s.seconds << " s measured in each\n"
         << "cores: " << bench::usableCores() << "\n";
    for (const std::string& browser : browsers) {
        std::cerr << browser << ": a first load of each, then " << s.rounds
                  << " rounds of " << 4 * (s.seconds + 2) << " s or so\n";
        Measured m = measure(browser, s, faults);
        text << "\n"
             << browser << ": " << m.version
             << "\nWebGL renderer: " << m.renderer << "\n\n";
        // A figure's row: its spread for each program, then the page's
        // ratio to the floor and to the bare page, the bare page's to the
        // floor, and the floor's to the floor without idle.
        const auto row = [&](const std::string& name, int decimals,
                             const std::function<double(const Load&)>& value) {
            std::map<std::string, bench::Spread> spreads;
            for (const std::string& which : programs) {
                const std::vector<Load>& loads = m.loads[which];
                std::vector<double> v(loads.size());
                std::transform(loads.begin(), loads.end(), v.begin(), value);
                spreads[which] = spread(v);
            }
            if (spreads["page"].median < 0) {
                return; // not said by this browser
            }
            if (std::all_of(spreads.begin(), spreads.end(),
                            [](const auto& x) { return x.second.max == 0; })) {
                return; // a kind of process that did nothing
            }
            const auto ratio = [&](const char* a, const char* b) {
                return spreads[b].median > 0
                           ? fixed(spreads[a].median / spreads[b].median, 3)
                           : std::string();
            };
            std::vector<std::string> cells{name};
            std::transform(programs.begin(), programs.end(),
                           std::back_inserter(cells),
                           [&](const std::string& which) {
                               return show(spreads[which], decimals);
                           });
            cells.insert(cells.end(),
                         {ratio("page", "floor"), ratio("page", "bare-page"),
                          ratio("bare-page", "floor"),
                          ratio("floor", "no-idle")});
            if (!s.lesson.empty()) {
                cells.insert(cells.end(), {ratio("lesson", "page"),
                                           ratio("lesson-panels", "page")});
            }
            bench::row(text, cells, widths);
        };
        std::vector<std::string> heads{"figure (median [min, max])"};
        heads.insert(heads.end(), programs.begin(), programs.end());
        heads.insert(heads.end(), {"page/floor", "page/bare", "bare/floor",
                                   "floor/no-idle"});
        if (!s.lesson.empty()) {
            heads.insert(heads.end(), {"lesson/page", "panels/page"});
        }
        bench::row(text, heads, widths);
        for (const Figure& f : figures) {
            row(f.name, f.decimals, [&f](const Load& l) { return l.*f.field; });
        }
        // Where the CPU time goes: each kind of process, per frame.
        std::set<std::string> kinds;
        for (const auto& [which, loads] : m.loads) {
            for (const Load& l : loads) {
                for (const auto& part : l.partPerFrameUs) {
                    kinds.insert(part.first);
                }
            }
        }
        for (const std::string& kind : kinds) {
            row("CPU/frame, " + kind + " (us)", 0, [&kind](const Load& l) {
                const auto part = l.partPerFrameUs.find(kind);
                return part != l.partPerFrameUs.end() ? part->second : 0.0;
            });
        }
        std::vector<std::string> sizes{"size (bytes)"};
        std::transform(
            programs.begin(), programs.end(), std::back_inserter(sizes),
            [&](const std::string& which) { return fixed(m.size[which], 0); });
        sizes.insert(sizes.end(),
                     {fixed(m.size["page"] / m.size["floor"], 3),
                      fixed(m.size["page"] / m.size["bare-page"], 3),
                      fixed(m.size["bare-page"] / m.size["floor"], 3), ""});
        if (!s.lesson.empty()) {
            sizes.insert(sizes.end(),
                         {fixed(m.size["lesson"] / m.size["page"], 3), ""});
        }
        bench::row(text, sizes, widths);
    }
    text << "\n";
    for (const std::string& fault : faults) {
        text << "fault of the benchmark: " << fault << "\n";
    }
    if (faults.empty()) {
        text << "units checked: each load's CPU time stays within its wall "
                "time times "
             << bench::usableCores() << " cores\n";
    }
    std::cout << text.str();
    std::cout << "\nwritten to "
              << bench::writeResults(s.outDir, "-web", text.str()) << "\n";
    return faults.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "web_bench: " << e.what() << "\n";
        return 1;
    }
}
