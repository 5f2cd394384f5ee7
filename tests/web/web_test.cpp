// The web page, main.cpp built with Emscripten, in a real browser: Debian's
// chromium, headless, drawing with software WebGL (SwiftShader), driven by
// drive.mjs through puppeteer-core.  Every frame the driver captures is
// held against the picture oracle at the angles of the idle calls made
// before it; the page's console may hold only Emscripten's own warnings.

#include "harness/png.hpp"
#include "harness/process.hpp"
#include "harness/scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace harness;

// The angles after `idles` calls of the program's idle(): its steps, in
// single precision, each angle brought back below 360 as it passes it.
scene::Angles anglesAfter(long idles)
{
    scene::Angles a{0.0f, 0.0f};
    for (long i = 0; i < idles; ++i) {
        a.triangle += 0.2f;
        if (a.triangle >= 360.0f) {
            a.triangle -= 360.0f;
        }
        a.square += 0.3f;
        if (a.square >= 360.0f) {
            a.square -= 360.0f;
        }
    }
    return a;
}

// What the page writes on the console at start, all of it Emscripten's
// own, from its legacy GL emulation (-sLEGACY_GL_EMULATION, which the
// program's OpenGL 1.1 needs): that the emulation is in use, that its
// unsafe optimisations are on (the default; 3.1.6 and 3.1.69 name the
// setting to turn them off in two ways), and that immediate mode (glBegin
// ... glEnd) is emulated.  Emscripten 3.1.6 (Debian 12) writes them as
// warnings, 3.1.69 (Debian 13) as errors.  Anything else fails the test:
// a print by the program, an error, an uncaught ExitStatus.
bool knownOnConsole(const std::string& line)
{
    static const std::vector<std::string> known{
        "WARNING: using emscripten GL emulation. This is a collection of "
        "limited workarounds, do not expect it to work.",
        "WARNING: using emscripten GL emulation unsafe opts. If weirdness "
        "happens, try -s GL_UNSAFE_OPTS=0",
        "WARNING: using emscripten GL emulation unsafe opts. If weirdness "
        "happens, try -sGL_UNSAFE_OPTS=0",
        "WARNING: using emscripten GL immediate mode emulation. This is very "
        "limited in what it supports",
    };
    const auto knownAs = [&](const std::string& type) {
        return line.compare(0, type.size(), type) == 0 &&
               std::find(known.begin(), known.end(),
                         line.substr(type.size())) != known.end();
    };
    return knownAs("warn: ") || knownAs("error: ");
}

struct Frame {
    std::string file;
    long idles = 0;
    int width = 0;
    int height = 0;
    std::string label;
    Image image;
};

// One run of the driver: what it captured and found out.
struct Seen {
    std::vector<Frame> frames;
    std::map<std::string, std::string> facts;
    std::vector<std::string> console;

    std::vector<const Frame*> labelled(const std::string& label) const
    {
        std::vector<const Frame*> found;
        for (const Frame& f : frames) {
            if (f.label == label) {
                found.push_back(&f);
            }
        }
        return found;
    }
};

class Web : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "web-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        out_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(out_, ignored);
    }

    // Runs a scenario of the driver; its console is checked here, for all.
    Seen drive(const std::string& scenario)
    {
        Seen run;
        // Not the Mesa driver that the sanitizer run preloads into what the
        // tests start: the browser draws with its own.
        Process driver({NODE, DRIVER, WEB_NODE_MODULES, CHROMIUM, WEB_PAGE,
                        out_.string(), scenario},
                       {"LD_PRELOAD"});
        const auto status = driver.wait(std::chrono::seconds(90));
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "the driver " << describeStatus(status) << ":\n"
            << driver.err();

        std::ifstream frames(out_ / "frames.tsv");
        for (std::string line; std::getline(frames, line);) {
            std::istringstream fields(line);
            Frame f;
            std::getline(fields, f.file, '\t');
            fields >> f.idles >> f.width >> f.height;
            fields.ignore(1);
            std::getline(fields, f.label);
            f.image = readPng((out_ / f.file).string());
            run.frames.push_back(std::move(f));
        }
        std::ifstream facts(out_ / "facts.txt");
        for (std::string line; std::getline(facts, line);) {
            const auto equals = line.find('=');
            run.facts[line.substr(0, equals)] = line.substr(equals + 1);
        }
        std::ifstream console(out_ / "console.txt");
        for (std::string line; std::getline(console, line);) {
            run.console.push_back(line);
            EXPECT_TRUE(knownOnConsole(line)) << "on the console: " << line;
        }
        return run;
    }

    // Each frame against the oracle at its angles and its size.
    static void expectScenes(const std::vector<const Frame*>& frames, int width,
                             int height)
    {
        for (const Frame* f : frames) {
            const scene::Angles a = anglesAfter(f->idles);
            EXPECT_EQ(f->image.width, width) << f->file;
            EXPECT_EQ(f->image.height, height) << f->file;
            const scene::Verdict v = scene::compare(f->image, a);
            EXPECT_TRUE(v) << f->label << " frame " << f->file << " after "
                           << f->idles << " idle calls (" << a.triangle << ", "
                           << a.square << " degrees): " << v.fault;
        }
    }

    fs::path out_;
};

TEST_F(Web, FirstFrameShowsBothShapesFaceOn)
{
    const Seen run = drive("start");
    const auto first = run.labelled("first");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->idles, 0);
    expectScenes(first, 500, 500);
}

// Held at known numbers of idle calls (past 360 degrees for both shapes),
// then running by itself: every frame at the angles of its idle calls, and
// the running frames ever further on.
TEST_F(Web, ShapesTurnByTheirStepsPerIdleCall)
{
    const Seen run = drive("turn");
    const auto held = run.labelled("held");
    const auto running = run.labelled("running");
    ASSERT_GE(held.size(), 5u);
    ASSERT_GE(running.size(), 5u);
    expectScenes(held, 500, 500);
    expectScenes(running, 500, 500);
    long last = held.back()->idles;
    for (const Frame* f : running) {
        EXPECT_GT(f->idles, last) << f->file << ": no idle call since";
        last = f->idles;
    }
}

TEST_F(Web, F1SwitchesToFullScreenAndBackTo500x500)
{
    const Seen run = drive("fullscreen");
    int width = 0;
    int height = 0;
    ASSERT_EQ(
        std::sscanf(run.facts.at("screen").c_str(), "%dx%d", &width, &height),
        2);
    ASSERT_NE(width, 500);
    const auto windowed = run.labelled("windowed");
    const auto full = run.labelled("full");
    const auto back = run.labelled("back");
    ASSERT_EQ(windowed.size(), 1u);
    ASSERT_EQ(full.size(), 1u);
    ASSERT_EQ(back.size(), 1u);
    expectScenes(windowed, 500, 500);
    expectScenes(full, width, height);
    expectScenes(back, 500, 500);
}

// The keys reach the program, which ignores them: no frame is asked for,
// the angles go on from where they were; and the browser's own action for
// each is prevented: no reload (F5), no focus moved (Tab), no scrolling of
// a page taller than its window (Space, Page Down, Down, End).
TEST_F(Web, OtherKeysAreIgnoredByTheProgramAndTheBrowser)
{
    const Seen run = drive("keys");
    for (const char* key :
         {"F5", "Tab", "Space", "PageDown", "ArrowDown", "End", "Home", "F2",
          "F12", "a", "Enter", "Backspace"}) {
        const auto fact = run.facts.find(std::string("prevented ") + key);
        ASSERT_NE(fact, run.facts.end()) << key << " never arrived";
        EXPECT_EQ(fact->second, "true") << key;
    }
    EXPECT_EQ(run.facts.at("asked for frames"), "0");
    EXPECT_EQ(run.facts.at("marker"), "unchanged") << "the page was reloaded";
    EXPECT_EQ(run.facts.at("scrollable"), "true");
    EXPECT_EQ(run.facts.at("scrolled"), "0,0");
    EXPECT_EQ(run.facts.at("focus"), "BODY");
    EXPECT_EQ(run.facts.at("fullscreen"), "false");
    const auto before = run.labelled("before");
    const auto after = run.labelled("after");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]->idles, before[0]->idles + 20);
    expectScenes(before, 500, 500);
    expectScenes(after, 500, 500);
}

// Esc while the shapes turn: the page says the program ended with status 1,
// and from then on it is still: no frame drawn, no idle call asked for, F1
// not taking it to full screen.
TEST_F(Web, EscEndsTheProgramWithStatus1AndThePageIsStill)
{
    Seen run = drive("esc");
    EXPECT_NE(run.facts["status"].find("ended with exit status 1."),
              std::string::npos)
        << run.facts["status"];
    EXPECT_EQ(run.facts["frames after"], "0");
    EXPECT_EQ(run.facts["idle calls asked for after"], "0");
    EXPECT_EQ(run.facts["fullscreen"], "false");
}

} // namespace
