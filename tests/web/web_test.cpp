// The web page, main.cpp built with Emscripten, in the desktop browsers
// that learners have: Debian's chromium (software WebGL, SwiftShader) and
// firefox-esr (Mesa's llvmpipe), each started on a private desktop (Xvfb
// with openbox) and driven by drive.mjs through puppeteer-core, while the
// keys are pressed here, through XTest, as the desktop tests press them.
// Every frame the driver captures is held against the picture oracle at
// the angles of the idle calls made before it; the page's console may hold
// only Emscripten's own warnings.  Each test starts its browser once and
// runs several cases in it (Firefox takes seconds to start).

#include "harness/desktops.hpp"
#include "harness/facts.hpp"
#include "harness/folder.hpp"
#include "harness/png.hpp"
#include "harness/process.hpp"
#include "harness/scene.hpp"
#include "harness/x_client.hpp"
#include "window.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace harness;

const std::string title = facts::title;

// The page's own words: its line on the keys, and the one line it says in
// place of the program, or after it.
const std::string keysLine = "Keys, once you have clicked the page: Esc "
                             "quits; F1 switches full screen on and off.";
const std::string closingLine = "The program ended with exit status " +
                                std::to_string(facts::escStatus) +
                                ". Reload the page to start it again.";
const std::string noWebGLLine =
    "This browser gives the page no WebGL, which the program draws with, so "
    "it cannot start. Turn on the browser's hardware acceleration (in "
    "Chromium: Settings, System, \"Use graphics acceleration when "
    "available\") and reload the page, or open the page in Firefox, which "
    "draws in software where it has no graphics card to draw with.";
const std::string fromDiskLine =
    "This page was opened from disk, where the browser does not let it load "
    "the program. Run scripts/web and open the address it prints.";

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
    return knownAs("warn: ") || knownAs("warning: ") || knownAs("error: ");
}

// A browser that the tests start, and what it does where browsers differ.
struct Browser {
    const char* name;
    const char* kind; // for drive.mjs
    const char* path;
    // Keeps a real Esc in full screen to leave it (Firefox), where
    // Chromium lets the page lock it (Keyboard Lock).
    bool keepsEscInFullScreen;
};

void PrintTo(const Browser& b, std::ostream* out) { *out << b.name; }

const std::vector<Browser> browsers{
    {"Chromium", "chromium", CHROMIUM, false},
    {"FirefoxEsr", "firefox", FIREFOX, true},
};

struct Frame {
    std::string file;
    long idles = 0;
    int width = 0;
    int height = 0;
    std::string label;
    Image image;
};

// One case of the driver: what it captured and found out.
struct Seen {
    std::string name;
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
    // The fact, or a word saying that the driver never found it.
    std::string operator[](const std::string& name) const
    {
        const auto found = facts.find(name);
        return found == facts.end() ? "(not found)" : found->second;
    }
};

using Cases = std::map<std::string, Seen>;

// The X keys that the driver may ask for, by name.
unsigned long keysym(const std::string& name)
{
    static const std::map<std::string, unsigned long> keys{
        {"F1", XK_F1},   {"F5", XK_F5},     {"Escape", XK_Escape},
        {"Tab", XK_Tab}, {"Down", XK_Down}, {"Up", XK_Up},
    };
    const auto found = keys.find(name);
    return found == keys.end() ? 0 : found->second;
}

// What the driver asks of the desktop, one command a line (see drive.mjs):
// keys through XTest to the focused window, which must be the page's, and
// a click into it.
class Keyboard {
  public:
    explicit Keyboard(const RunningDesktop& screen)
        : x_(screen.name()), windows_(screen.name())
    {
    }

    // "" once done, else what went wrong.
    std::string obey(const std::string& command)
    {
        const auto space = command.find(' ');
        const std::string verb = command.substr(0, space);
        const std::string arg =
            space == std::string::npos ? "" : command.substr(space + 1);
        if (verb == "release") {
            x_.release();
            return "";
        }
        if (verb == "repeat") {
            x_.keyRepeat(arg == "on");
            return "";
        }
        std::string fault = awaitPage();
        if (!fault.empty()) {
            return fault;
        }
        if (verb == "click") {
            x_.pointAt(page_);
            windows_.click();
            return "";
        }
        const unsigned long key = keysym(arg);
        if (key == 0) {
            return "no key " + arg;
        }
        if (verb == "press") {
            x_.press(key);
        } else if (verb == "tap") {
            x_.tap(key);
        } else {
            return "no command " + verb;
        }
        return "";
    }

  private:
    // Waits until the focused window is the page's (a tab's title reaches
    // its window a moment after the tab has loaded).
    std::string awaitPage()
    {
        std::string t;
        const auto until = Clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::tie(page_, t) = windows_.focused();
            if (t.compare(0, title.size(), title) == 0) {
                return "";
            }
            if (Clock::now() > until) {
                return "the focus is on a window titled \"" + t + "\"";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    XClient x_;
    BrowserWindows windows_;
    Window page_ = 0;
};

// What the driver wrote down in `dir` for the case `name`.
Seen readCase(const fs::path& dir, const std::string& name)
{
    Seen run;
    run.name = name;
    std::ifstream frames(dir / "frames.tsv");
    for (std::string line; std::getline(frames, line);) {
        std::istringstream fields(line);
        Frame f;
        std::getline(fields, f.file, '\t');
        fields >> f.idles >> f.width >> f.height;
        fields.ignore(1);
        std::getline(fields, f.label);
        f.image = readPng((dir / f.file).string());
        run.frames.push_back(std::move(f));
    }
    std::ifstream facts(dir / "facts.txt");
    for (std::string line; std::getline(facts, line);) {
        const auto equals = line.find('=');
        run.facts[line.substr(0, equals)] = line.substr(equals + 1);
    }
    std::ifstream console(dir / "console.txt");
    for (std::string line; std::getline(console, line);) {
        run.console.push_back(line);
    }
    return run;
}

// Runs the driver's cases in one browser, given by kind and path ("none"
// for no browser), on `screen` if there is one, answering its requests for
// keys and clicks.
Cases runDriver(const std::string& kind, const std::string& path,
                const std::string& setting,
                const std::vector<std::string>& cases,
                RunningDesktop* screen = nullptr)
{
    const TempFolder out("web-");
    std::vector<std::string> argv{NODE, DRIVER,   WEB_NODE_MODULES, kind,
                                  path, WEB_PAGE, out.path(),       setting};
    argv.insert(argv.end(), cases.begin(), cases.end());
    // Not the Mesa driver that the sanitizer run preloads into what the
    // tests start: each browser loads its own.
    std::vector<std::string> env{"LD_PRELOAD"};
    std::optional<Keyboard> keyboard;
    if (screen != nullptr) {
        env.push_back("DISPLAY=" + screen->name());
        keyboard.emplace(*screen);
    }
    int channel[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
        ADD_FAILURE() << "no socket pair for the driver";
        return {};
    }
    Process driver(argv, env, channel[1]);
    close(channel[1]);

    const auto deadline = Clock::now() + std::chrono::seconds(100);
    std::string pending;
    while (driver.running() && Clock::now() < deadline) {
        pollfd p{channel[0], POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t got = read(channel[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos;
             end = pending.find('\n')) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            std::string answer =
                keyboard ? keyboard->obey(command) : "no desktop";
            answer = (answer.empty() ? "ok" : answer) + "\n";
            if (write(channel[0], answer.data(), answer.size()) < 0) {
                ADD_FAILURE() << "the driver stopped listening";
            }
        }
    }
    if (Clock::now() >= deadline) {
        ADD_FAILURE() << "the driver ran out of time";
        driver.stop();
    }
    const auto status = driver.wait(std::chrono::seconds(10));
    close(channel[0]);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "the driver " << describeStatus(status) << ":\n"
        << driver.err();

    Cases seen;
    for (const std::string& name : cases) {
        seen[name] = readCase(fs::path(out.path()) / name, name);
    }
    return seen;
}

// The text of the PNG file's "comment" (a tEXt chunk), or "".
std::string pngComment(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in),
                           std::istreambuf_iterator<char>()};
    const std::string keyword("comment\0", 8);
    // After the 8-byte signature, chunks: length, type, data, checksum.
    for (std::size_t at = 8; at + 8 <= data.size();) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            length = (length << 8U) | static_cast<unsigned char>(data[at + i]);
        }
        const std::string body = data.substr(at + 8, length);
        if (data.compare(at + 4, 4, "tEXt") == 0 &&
            body.compare(0, keyword.size(), keyword) == 0) {
            return body.substr(keyword.size());
        }
        at += 12 + length;
    }
    return "";
}

// The console of a case, held by the test that judges the case.
void expectQuiet(const Seen& run)
{
    for (const std::string& line : run.console) {
        EXPECT_TRUE(knownOnConsole(line))
            << run.name << ", on the console: " << line;
    }
}

// Each frame against the oracle at its angles and its size.
void expectScenes(const std::vector<const Frame*>& frames, int width,
                  int height)
{
    for (const Frame* f : frames) {
        const Angles a = facts::anglesAfter(f->idles);
        EXPECT_EQ(f->image.width, width) << f->label << " " << f->file;
        EXPECT_EQ(f->image.height, height) << f->label << " " << f->file;
        const scene::Verdict v = scene::compare(f->image, a);
        EXPECT_TRUE(v) << f->label << " frame " << f->file << " after "
                       << f->idles << " idle calls (" << a.triangle << ", "
                       << a.square << " degrees): " << v.fault;
    }
}

// "1280x1024" as its two numbers.
std::pair<int, int> size(const std::string& text)
{
    int width = 0;
    int height = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &width, &height) != 2) {
        ADD_FAILURE() << "not a size: " << text;
    }
    return {width, height};
}

// The screen of the private desktop, in pixels.
constexpr int screenWidth = 1280;
constexpr int screenHeight = 1024;

// The cases each way of starting a browser runs, in one browser each.
const std::map<std::string, std::vector<std::string>> casesBySetting{
    {"plain",
     {"start", "turn", "fullscreen", "file", "keys", "help", "held", "reload",
      "esc", "escFull"}},
    {"scale2", {"fullscreen"}},
    {"nowebgl", {"noWebgl"}},
};

// The tests of one browser run in one process (see CMakeLists.txt): each
// way of starting it is started once, on a desktop of its own, for all
// its cases, whose findings the tests then judge.
class Web : public ::testing::TestWithParam<Browser> {
  protected:
    // The names are plain strings: a reference that outlives the call's
    // arguments is then not a question (g++ 14 asks it of std::string).
    static const Seen& seen(const char* setting, const char* name)
    {
        const std::string key = std::string(GetParam().name) + " " + setting;
        auto found = runs().find(key);
        if (found == runs().end()) {
            RunningDesktop screen(harness::desktop("Openbox"),
                                  Clock::now() + std::chrono::seconds(20),
                                  screenWidth, screenHeight);
            // Keys held down do not repeat, but where a case asks them to.
            XClient(screen.name()).keyRepeat(false);
            found =
                runs()
                    .emplace(key, runDriver(GetParam().kind, GetParam().path,
                                            setting, casesBySetting.at(setting),
                                            &screen))
                    .first;
        }
        const Seen& run = found->second.at(name);
        expectQuiet(run);
        return run;
    }
    static void TearDownTestSuite() { runs().clear(); }

  private:
    static std::map<std::string, Cases>& runs()
    {
        static std::map<std::string, Cases> all;
        return all;
    }
};

// F1 down and up, twice, at a screen of `ratio` device pixels per CSS
// pixel: the canvas shown at 500 x 500 with a backing store of that times
// the ratio, then filling the screen, then as at first; every frame the
// scene at the backing store's size.
void expectFullScreenAndBack(const Seen& run, int ratio)
{
    const int width = facts::startWidth * ratio;
    const int height = facts::startHeight * ratio;
    for (const char* stage : {"windowed", "back"}) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(run[std::string(stage) + " ratio"], std::to_string(ratio));
        EXPECT_EQ(run[std::string(stage) + " canvas"],
                  std::to_string(width) + "x" + std::to_string(height));
        EXPECT_EQ(run[std::string(stage) + " shown"],
                  std::to_string(facts::startWidth) + "x" +
                      std::to_string(facts::startHeight));
        EXPECT_EQ(run[std::string(stage) + " fullscreen"], "false");
        ASSERT_EQ(run.labelled(stage).size(), 1u);
        expectScenes(run.labelled(stage), width, height);
    }
    const auto [cssWidth, cssHeight] = size(run["full screen"]);
    EXPECT_EQ(cssWidth * ratio, screenWidth);
    EXPECT_EQ(cssHeight * ratio, screenHeight);
    EXPECT_EQ(run["full fullscreen"], "true");
    EXPECT_EQ(run["full shown"], run["full screen"]);
    EXPECT_EQ(run["full canvas"],
              std::to_string(screenWidth) + "x" + std::to_string(screenHeight));
    ASSERT_EQ(run.labelled("full").size(), 1u);
    expectScenes(run.labelled("full"), screenWidth, screenHeight);
}

// The page's title and its words, the first frame, the shapes turning by
// their steps, F1 to full screen and back; and the README's picture of the
// page, whose canvas must show the first frame seen here, and whose comment
// the page's words.
TEST_P(Web, DrawsTheSceneAndSwitchesFullScreenWithF1)
{
    const Seen& start = seen("plain", "start");
    EXPECT_EQ(start["title"], title);
    EXPECT_EQ(start["text"], keysLine);
    const auto first = start.labelled("first");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->idles, 0);
    expectScenes(first, facts::startWidth, facts::startHeight);

    // The README's picture: the page's content with a margin of 16 pixels,
    // the canvas at the top of it; the rest is text, in the machine's fonts.
    const Image page = readPng(fs::path(DOCS) / "web.png");
    constexpr int margin = 16;
    Image canvas;
    canvas.width = facts::startWidth;
    canvas.height = facts::startHeight;
    ASSERT_GE(page.width, canvas.width + (2 * margin))
        << "run scripts/pictures";
    ASSERT_GE(page.height, canvas.height + (2 * margin))
        << "run scripts/pictures";
    canvas.rgb.resize(static_cast<std::size_t>(canvas.width) * canvas.height *
                      3);
    // Rows from the bottom up, as OpenGL reads them.
    const int bottom = page.height - margin - canvas.height;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            canvas.set(x, y, page.at(margin + x, bottom + y));
        }
    }
    EXPECT_LE(countDifferences(canvas, first[0]->image, 8), 100)
        << "docs/web.png: run scripts/pictures";
    // Its words, which the machine's fonts draw, in its comment.
    EXPECT_EQ(pngComment(fs::path(DOCS) / "web.png"), "page text: " + keysLine)
        << "docs/web.png: run scripts/pictures";

    // Held at known numbers of idle calls (past 360 degrees for both
    // shapes), then running by itself, the frames ever further on.
    const Seen& turn = seen("plain", "turn");
    const auto held = turn.labelled("held");
    const auto running = turn.labelled("running");
    ASSERT_GE(held.size(), 5u);
    ASSERT_GE(running.size(), 5u);
    expectScenes(held, facts::startWidth, facts::startHeight);
    expectScenes(running, facts::startWidth, facts::startHeight);
    long last = held.back()->idles;
    for (const Frame* f : running) {
        EXPECT_GT(f->idles, last) << f->file << ": no idle call since";
        last = f->idles;
    }

    expectFullScreenAndBack(seen("plain", "fullscreen"), 1);

    EXPECT_EQ(seen("plain", "file")["text"], fromDiskLine) << "from disk";
}

// At a screen of two device pixels per CSS pixel, the canvas's backing
// store is twice its size, also after F1 twice, and the scene is drawn at
// that size.
TEST_P(Web, CrispAtTwoDevicePixelsPerPixel)
{
    expectFullScreenAndBack(seen("scale2", "fullscreen"), 2);
}

// The keys that are not the program's are the browser's: their keydowns
// not prevented, the arrows scrolling the page, Tab moving on, F5
// reloading; F1 is the program's, and opens no tab of the browser's help;
// held down, F1 toggles on every repeat.
TEST_P(Web, LeavesTheBrowserItsKeys)
{
    const Seen& keys = seen("plain", "keys");
    for (const char* key : {"ArrowDown", "ArrowUp", "Tab"}) {
        EXPECT_EQ(keys[std::string("prevented ") + key], "false") << key;
    }
    EXPECT_EQ(keys["scrolled ArrowDown"], "true");
    EXPECT_EQ(keys["scrolled ArrowUp"], "true");
    EXPECT_EQ(keys["asked for frames"], "0");
    const auto before = keys.labelled("before");
    const auto after = keys.labelled("after");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0]->idles, before[0]->idles + 20);
    expectScenes(before, facts::startWidth, facts::startHeight);
    expectScenes(after, facts::startWidth, facts::startHeight);

    const Seen& help = seen("plain", "help");
    EXPECT_EQ(help["tabs opened"], "0");
    EXPECT_EQ(help["prevented F1"], "true");

    // Every keydown of F1, the first and each repeat, toggles: every other
    // one asks the browser for full screen.
    const Seen& held = seen("plain", "held");
    const long keydowns = std::stol("0" + held["keydowns"]);
    EXPECT_GE(keydowns, 6);
    EXPECT_GE(std::stol("0" + held["repeats"]), 1);
    EXPECT_EQ(held["full screen requests"], std::to_string((keydowns + 1) / 2))
        << keydowns << " keydowns of F1";

    const Seen& reload = seen("plain", "reload");
    EXPECT_EQ(reload["reloaded"], "true");
    EXPECT_EQ(reload["prevented F5"], "false");
}

// Esc in the window ends the program with status 1, and the page itself
// then draws and schedules nothing, the driver's hold on its timers
// released.  Esc in full screen: where the page can lock it, the same;
// where the browser keeps it, it leaves full screen and the program goes
// on, so that the next F1 gives the 500 x 500 window and the one after it
// full screen, the program's rule for a window restored by other means.
TEST_P(Web, EscEndsTheProgramWhereThePageGetsIt)
{
    const Seen& esc = seen("plain", "esc");
    EXPECT_EQ(esc["text"], keysLine + " " + closingLine);
    EXPECT_EQ(esc["frames after"], "0");
    EXPECT_EQ(esc["idle calls asked for after"], "0");
    EXPECT_EQ(esc["animation frames asked for after"], "0");
    EXPECT_EQ(esc["fullscreen"], "false");

    const Seen& full = seen("plain", "escFull");
    ASSERT_EQ(full.labelled("full").size(), 1u);
    expectScenes(full.labelled("full"), screenWidth, screenHeight);
    EXPECT_EQ(full["after Esc fullscreen"], "false");
    if (!GetParam().keepsEscInFullScreen) {
        EXPECT_EQ(full["while down ended"], "true");
        EXPECT_EQ(full["ended"], "true");
        EXPECT_EQ(full["text"], keysLine + " " + closingLine);
        return;
    }
    EXPECT_EQ(full["ended"], "false");
    EXPECT_EQ(full["after Esc canvas"], std::to_string(facts::startWidth) +
                                            "x" +
                                            std::to_string(facts::startHeight));
    for (const char* stage : {"after Esc", "after F1"}) {
        ASSERT_EQ(full.labelled(stage).size(), 1u) << stage;
        expectScenes(full.labelled(stage), facts::startWidth,
                     facts::startHeight);
    }
    EXPECT_EQ(full["after F1 fullscreen"], "false");
    EXPECT_EQ(full["after F1 twice fullscreen"], "true");
    ASSERT_EQ(full.labelled("after F1 twice").size(), 1u);
    expectScenes(full.labelled("after F1 twice"), screenWidth, screenHeight);
}

// With WebGL switched off in the browser, the page says so and what to do,
// and the program is not even fetched: nothing on the console.
TEST_P(Web, SaysWhatToDoWithoutWebGL)
{
    const Seen& run = seen("nowebgl", "noWebgl");
    EXPECT_EQ(run["title"], title);
    EXPECT_EQ(run["text"], noWebGLLine);
    EXPECT_EQ(run["fetched"], "");
    EXPECT_EQ(run["program ran"], "false");
}

INSTANTIATE_TEST_SUITE_P(Browsers, Web, ::testing::ValuesIn(browsers),
                         [](const auto& info) { return info.param.name; });

// The page's server, with no browser: on 127.0.0.1 only, every answer
// marked never to be kept, a malformed address answered with 400 and the
// server going on; a port in use named in one line.
TEST(WebServer, AnswersOn127001OnlyAndNeverToBeKept)
{
    const Cases seen = runDriver("none", "", "plain", {"server"});
    const Seen& run = seen.at("server");
    expectQuiet(run);
    EXPECT_EQ(run["GET /"], "200 no-store");
    EXPECT_EQ(run["GET /index.html"], "200 no-store");
    EXPECT_EQ(run["GET /index.js"], "200 no-store");
    EXPECT_EQ(run["GET /index.wasm"], "200 no-store");
    EXPECT_EQ(run["GET /none.txt"], "404 no-store");
    EXPECT_EQ(run["GET /%E0%A4%A"], "400 no-store");
    EXPECT_EQ(run["after the malformed"], "200 no-store");
    EXPECT_EQ(run["on 127.0.0.2"], "ECONNREFUSED");
    EXPECT_NE(run["port taken status"], "0");
    EXPECT_EQ(run["port taken lines"], "1") << run["port taken says"];
    EXPECT_NE(run["port taken says"].find(run["port"]), std::string::npos)
        << run["port taken says"];
}

} // namespace
