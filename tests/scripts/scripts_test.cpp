// The scripts as a contributor runs them: scripts/run ends with the
// program's status and, with no display, says what to do; every script
// names the option it does not take; scripts/test -R runs only the tests it
// names.  scripts/run builds the demo as it always does (build-scripts/demo).

#include "harness/desktop.hpp"
#include "harness/facts.hpp"
#include "harness/process.hpp"
#include "harness/x_client.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using harness::Clock;
using harness::Desktop;
using harness::Group;
using harness::Process;
using harness::WindowManager;
using harness::XClient;
using namespace std::chrono_literals;

const std::string scripts = SOURCE_DIR "/scripts/";

// What ends the program, as a user ends it, and the status scripts/run
// must then end with.
struct Ending {
    const char* name;
    void (*end)(XClient& x, harness::Window window);
    int status;
};

void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

class RunScript : public ::testing::TestWithParam<Ending> {};

TEST_P(RunScript, EndsWithTheProgramsStatus)
{
    const Ending& e = GetParam();
    // The first run builds the demo.
    const auto deadline = Clock::now() + 100s;
    Desktop desktop(WindowManager::none, deadline);
    harness::useSoftwareRenderer();
    XClient x(desktop.name());
    Process run({scripts + "run"}, {"DISPLAY=" + desktop.name()}, -1,
                Group::own);
    harness::Window window = 0;
    harness::pollUntil(
        [&] {
            window = x.findWindow(harness::facts::title);
            return (window != 0 && x.isViewable(window)) || !run.running();
        },
        deadline);
    ASSERT_NE(window, 0U) << "no window; scripts/run "
                          << harness::describeStatus(run.wait(0ms)) << ":\n"
                          << run.out() << run.err();
    x.pointAt(window); // no window manager: the focus follows it
    ASSERT_TRUE(
        harness::pollUntil([&] { return x.keysReach(window); }, deadline));
    e.end(x, window);
    EXPECT_EQ(harness::describeStatus(run.wait(10s)),
              "exited with status " + std::to_string(e.status))
        << run.out() << run.err();
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RunScript,
    ::testing::Values(
        Ending{"Esc", [](XClient& x, harness::Window) { x.tap(XK_Escape); },
               harness::facts::escStatus},
        Ending{"WindowClosed",
               [](XClient& x, harness::Window window) {
                   x.sendDeleteWindow(window);
               },
               0}),
    [](const auto& info) { return std::string(info.param.name); });

// A display name that no X server here answers to.
std::string absentDisplay()
{
    for (int n = 999;; --n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock")) {
            return ":" + number;
        }
    }
}

// With no display to open, the toolkit ends the program with status 1,
// and scripts/run adds a word on what to do after its line.
struct NoDisplay {
    const char* name;
    std::string display; // DISPLAY's value, or a bare DISPLAY to unset it
};

void PrintTo(const NoDisplay& d, std::ostream* out) { *out << d.name; }

class RunScriptWithout : public ::testing::TestWithParam<NoDisplay> {};

TEST_P(RunScriptWithout, SaysWhatToDo)
{
    Process run({scripts + "run"}, {GetParam().display}, -1, Group::own);
    EXPECT_EQ(harness::describeStatus(run.wait(100s)), "exited with status 1");
    const std::string err = run.err();
    EXPECT_NE(err.find("failed to open display"), std::string::npos) << err;
    EXPECT_NE(err.find("There is no display to show the window on here"),
              std::string::npos)
        << err;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RunScriptWithout,
    ::testing::Values(NoDisplay{"DisplayUnset", "DISPLAY"},
                      NoDisplay{"DisplayNamingNone",
                                "DISPLAY=" + absentDisplay()}),
    [](const auto& info) { return std::string(info.param.name); });

// Every script but run (whose arguments are the program's) and web names
// an option it does not take, and ends with status 2 before it installs or
// builds anything.
class UnknownOption : public ::testing::TestWithParam<const char*> {};

TEST_P(UnknownOption, IsNamed)
{
    const std::string script = GetParam();
    Process run({scripts + script, "--frobnicate"}, {}, -1, Group::own);
    EXPECT_EQ(harness::describeStatus(run.wait(10s)), "exited with status 2");
    EXPECT_NE(
        run.err().find("scripts/" + script + ": unknown option --frobnicate"),
        std::string::npos)
        << run.err();
    EXPECT_EQ(run.out(), "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, UnknownOption,
                         ::testing::Values("test", "lint", "bench", "pictures",
                                           "ci-in-root", "lesson"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The tests that a ctest run's output says it starts ("Start 12: NAME").
std::vector<std::string> started(const std::string& out)
{
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto start = line.find("Start ");
        const auto colon = line.find(": ", start);
        if (start != std::string::npos && colon != std::string::npos) {
            names.push_back(line.substr(colon + 2));
        }
    }
    return names;
}

// scripts/test -R NAME, run again on this same build with this run's own
// options (scripts/test says them in SCRIPTS_TEST_OPTIONS), runs that test
// alone.  It is ended as soon as it starts any other: this one among them,
// which would then run itself again.
TEST(ScriptsTest, RunsOnlyTheTestsMinusRNames)
{
    const char* options = std::getenv("SCRIPTS_TEST_OPTIONS");
    if (options == nullptr) {
        GTEST_SKIP() << "not run by scripts/test, so not run again by it";
    }
    if (std::getenv("SCRIPTS_TEST_AGAIN") != nullptr) {
        FAIL() << "scripts/test -R ran this test, which it does not name";
    }
    const std::string only = "Scripts/UnknownOption.IsNamed/lint";
    std::vector<std::string> argv{scripts + "test"};
    std::istringstream words(options);
    for (std::string word; words >> word;) {
        argv.push_back(word);
    }
    argv.insert(argv.end(), {"-R", "^Scripts/UnknownOption\\.IsNamed/lint$"});
    Process again(argv, {"SCRIPTS_TEST_AGAIN=1"}, -1, Group::own);
    const auto others = [&] {
        const std::vector<std::string> names = started(again.out());
        return std::any_of(
            names.begin(), names.end(),
            [&](const std::string& name) { return name.find(only) != 0; });
    };
    harness::pollFor([&] { return others() || !again.running(); }, 100s);
    const bool ranOthers = others();
    again.stop();
    const std::string out = again.out();
    EXPECT_FALSE(ranOthers) << "it started other tests";
    EXPECT_EQ(harness::describeStatus(again.wait(0ms)), "exited with status 0")
        << out << again.err();
    // (its output is shown above, with the status)
    EXPECT_NE(out.find("tests passed, 0 tests failed out of 1\n"),
              std::string::npos);
    EXPECT_NE(out.find("Test #"), std::string::npos);
    EXPECT_NE(out.find(only), std::string::npos);
}

} // namespace
