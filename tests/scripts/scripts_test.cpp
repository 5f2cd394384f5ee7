// The scripts as a contributor types them: each answers -h and --help with
// its usage, says in a line what is wrong with an option or its value (and
// ends with status 2 before it installs or builds anything); scripts/run
// passes its arguments to the program and ends with the program's status,
// and with no display says what to do; a failed build shows what CMake or
// the compiler said; scripts/test -R runs only the tests it names, and says
// so when it names none; scripts/web serves on the port it is given.
// scripts/run builds the demo as it always does (build-scripts/demo).

#include "harness/desktops.hpp"
#include "harness/facts.hpp"
#include "harness/folder.hpp"
#include "harness/process.hpp"
#include "harness/x_client.hpp"
#include "tests/scripts/http.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using harness::Clock;
using harness::Group;
using harness::Process;
using harness::RunningDesktop;
using harness::XClient;
using namespace std::chrono_literals;

const std::string scripts = SOURCE_DIR "/scripts/";

// What ends the program, as a user ends it, and the status scripts/run
// must then end with; and how the display is named: in DISPLAY, or, with
// DISPLAY unset, by an argument that scripts/run passes to the program
// (and so to the toolkit).
struct Ending {
    const char* name;
    void (*end)(XClient& x, harness::Window window);
    int status;
    bool displayAsArgument = false;
};

void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

class RunScript : public ::testing::TestWithParam<Ending> {};

TEST_P(RunScript, EndsWithTheProgramsStatus)
{
    const Ending& e = GetParam();
    // The first run builds the demo.
    const auto deadline = Clock::now() + 100s;
    const RunningDesktop desktop(harness::desktop("NoWindowManager"), deadline);
    harness::useSoftwareRenderer();
    XClient x(desktop.name());
    std::vector<std::string> argv{scripts + "run"};
    std::vector<std::string> env{"DISPLAY=" + desktop.name()};
    if (e.displayAsArgument) {
        argv.insert(argv.end(), {"-display", desktop.name()});
        env = {"DISPLAY"};
    }
    Process run(argv, env, -1, Group::own);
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
               0},
        Ending{"EscOnTheDisplayItsArgumentsName",
               [](XClient& x, harness::Window) { x.tap(XK_Escape); },
               harness::facts::escStatus, true}),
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

// A script typed with these arguments: the status it ends with, and a line
// it says: with status 0, its usage on stdout, and nothing on stderr; else
// a line on stderr, and nothing on stdout, as it has installed and built
// nothing.
struct Typed {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string says;
    // Set by its table; the braces keep g++'s -Wmissing-field-initializers
    // quiet for the rows that leave it out.
    std::string script{}; // NOLINT(readability-redundant-member-init)
};

void PrintTo(const Typed& t, std::ostream* out)
{
    *out << t.script << " " << t.name;
}

// A script's table: what every script answers alike (-h and --help with
// its usage, which names it; an option it does not take), then its own.
std::vector<Typed> table(const std::string& script, std::vector<Typed> own)
{
    const std::string usage = "\n  scripts/" + script;
    std::vector<Typed> all{{"Help", {"--help"}, 0, usage},
                           {"H", {"-h"}, 0, usage}};
    if (script != "run") { // whose arguments are the program's
        all.push_back({"UnknownOption",
                       {"--frobnicate"},
                       2,
                       "scripts/" + script + ": unknown option --frobnicate"});
    }
    all.insert(all.end(), own.begin(), own.end());
    for (Typed& t : all) {
        t.script = script;
    }
    return all;
}

std::vector<Typed> typedCases()
{
    const std::vector<std::vector<Typed>> tables{
        table("run", {{"HelpAfterArguments",
                       {"-display", ":0", "--help"},
                       0,
                       "\n  scripts/run"}}),
        table("test",
              {{"HelpAfterOptions",
                {"--werror", "--help"},
                0,
                "\n  scripts/test"},
               {"MinusRWithoutName",
                {"-R"},
                2,
                "scripts/test: -R needs a test name (a regular expression)\n"},
               {"MinusREmpty",
                {"--werror", "-R", ""},
                2,
                "scripts/test: -R needs a test name (a regular expression)\n"},
               {"UnknownArgument",
                {"frobnicate"},
                2,
                "scripts/test: unknown argument frobnicate"}}),
        table("bench",
              {{"RoundsWithoutNumber",
                {"--rounds"},
                2,
                "scripts/bench: --rounds needs a number of rounds, 1 or "
                "more\n"},
               {"RoundsNotANumber",
                {"--rounds", "three"},
                2,
                "scripts/bench: --rounds needs a number of rounds, 1 or "
                "more, not: three\n"},
               {"RoundsZero",
                {"--rounds", "0"},
                2,
                "scripts/bench: --rounds needs a number of rounds, 1 or "
                "more, not: 0\n"},
               {"RoundsThenAnOption",
                {"--rounds", "--quick"},
                2,
                "scripts/bench: --rounds needs a number of rounds, 1 or "
                "more, not: --quick\n"},
               {"UnknownArgument",
                {"frobnicate"},
                2,
                "scripts/bench: unknown argument frobnicate"}}),
        table("web",
              {{"PortNotANumber",
                {"eighty"},
                2,
                "scripts/web: the port is a number from 1 to 65535, not: "
                "eighty\n"},
               {"PortZero",
                {"0"},
                2,
                "scripts/web: the port is a number from 1 to 65535, not: 0\n"},
               {"PortTooHigh",
                {"65536"},
                2,
                "scripts/web: the port is a number from 1 to 65535, not: "
                "65536\n"},
               {"PortEmpty",
                {""},
                2,
                "scripts/web: the port is a number from 1 to 65535, not: \n"},
               {"TwoPorts",
                {"8000", "8001"},
                2,
                "scripts/web: one argument at most, the port; not also: "
                "8001\n"}}),
        table("lesson",
              {{"TwoFolders",
                {"a", "b"},
                2,
                "scripts/lesson: one argument at most, the folder; not also: "
                "b\n"},
               // A folder of other files is not replaced.
               {"FolderOfOtherFiles",
                {SOURCE_DIR "/docs"},
                2,
                "holds files, and no lesson made before"}}),
        table("pictures", {{"UnknownArgument",
                            {"frobnicate"},
                            2,
                            "scripts/pictures: unknown argument frobnicate"}}),
        table("lint", {{"UnknownArgument",
                        {"frobnicate"},
                        2,
                        "scripts/lint: unknown argument frobnicate"}}),
        table("under-load",
              {{"NoCommand",
                {"--per-core", "1"},
                2,
                "scripts/under-load: which command?\n"},
               {"RunsZero",
                {"--runs", "0", "true"},
                2,
                "scripts/under-load: --runs needs a whole number from 1 to "
                "999, not: 0\n"},
               {"PerCoreWithoutNumber",
                {"--per-core"},
                2,
                "scripts/under-load: --per-core needs a whole number from 1 "
                "to 999\n"},
               // The command's own status, and how many runs passed.
               {"CommandsStatus",
                {"--per-core", "1", "--runs", "2", "sh", "-c", "exit 3"},
                3,
                "under-load: 0 of 2 runs passed\n"}}),
        // Each before it needs root, or starts a root's making.
        table("ci-in-root",
              {{"NoRelease",
                {},
                2,
                "scripts/ci-in-root: which Debian release? trixie or "
                "bookworm\n"},
               {"UnknownRelease",
                {"frobnicate"},
                2,
                "scripts/ci-in-root: which Debian release? trixie or "
                "bookworm, not: frobnicate\n"},
               {"TwoReleases",
                {"trixie", "bookworm"},
                2,
                "scripts/ci-in-root: one release at a time, not trixie and "
                "bookworm\n"},
               {"DesktopWithoutRelease",
                {"--desktop"},
                2,
                "scripts/ci-in-root: which Debian release? trixie or "
                "bookworm\n"},
               {"CheckoutWithoutFolder",
                {"--checkout"},
                2,
                "scripts/ci-in-root: --checkout needs a folder\n"},
               {"CheckoutOfNoFolder",
                {"--checkout", "/nonexistent/checkout", "trixie"},
                2,
                "scripts/ci-in-root: --checkout needs a folder, not: "
                "/nonexistent/checkout\n"},
               {"CoresWithoutList",
                {"--desktop", "--cores"},
                2,
                "scripts/ci-in-root: --cores needs two different cores as "
                "A,B (this machine's are 0 to "},
               {"CoresOne",
                {"--desktop", "--cores", "4", "trixie"},
                2,
                "scripts/ci-in-root: --cores needs two different cores as "
                "A,B, not: 4 ("},
               {"CoresTheSameTwice",
                {"--desktop", "--cores", "4,4", "trixie"},
                2,
                "scripts/ci-in-root: --cores needs two different cores as "
                "A,B, not: 4,4 ("},
               {"CoresThree",
                {"--desktop", "--cores", "4,5,6", "trixie"},
                2,
                "scripts/ci-in-root: --cores needs two different cores as "
                "A,B, not: 4,5,6 ("},
               {"CoresBeyondTheMachines",
                {"--desktop", "--cores", "4,99999", "trixie"},
                2,
                "scripts/ci-in-root: --cores needs two different cores as "
                "A,B, not: 4,99999 ("}}),
    };
    std::vector<Typed> all;
    for (const auto& t : tables) {
        all.insert(all.end(), t.begin(), t.end());
    }
    return all;
}

class Options : public ::testing::TestWithParam<Typed> {};

TEST_P(Options, AsTyped)
{
    const Typed& t = GetParam();
    std::vector<std::string> argv{scripts + t.script};
    argv.insert(argv.end(), t.args.begin(), t.args.end());
    Process run(argv, {}, -1, Group::own);
    EXPECT_EQ(harness::describeStatus(run.wait(30s)),
              "exited with status " + std::to_string(t.status));
    const std::string said = t.status == 0 ? run.out() : run.err();
    const std::string other = t.status == 0 ? run.err() : run.out();
    EXPECT_NE(said.find(t.says), std::string::npos) << said;
    EXPECT_EQ(other, "");
}

INSTANTIATE_TEST_SUITE_P(Scripts, Options, ::testing::ValuesIn(typedCases()),
                         [](const auto& info) {
                             std::string name =
                                 info.param.script + "_" + info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A tree whose build fails, built by the scripts as they are (a link to
// them in its scripts/): what CMake or the compiler says of it is shown.
struct BrokenBuild {
    const char* name;
    const char* cmakeLists;
    const char* source;
    // What CMake, the compiler or the linker says (in words apart, as its
    // quotes follow the locale).
    std::vector<std::string> words;
};

void PrintTo(const BrokenBuild& b, std::ostream* out) { *out << b.name; }

class FailedBuild : public ::testing::TestWithParam<BrokenBuild> {};

TEST_P(FailedBuild, ShowsWhatFailed)
{
    const BrokenBuild& b = GetParam();
    const harness::TempFolder tree("broken-tree-");
    const std::filesystem::path root = tree.path();
    std::filesystem::create_directory_symlink(SOURCE_DIR "/scripts",
                                              root / "scripts");
    std::ofstream(root / "CMakeLists.txt") << b.cmakeLists;
    std::ofstream(root / "main.cpp") << b.source;
    Process run({(root / "scripts" / "run").string()}, {}, -1, Group::own);
    EXPECT_EQ(harness::describeStatus(run.wait(100s)), "exited with status 1");
    for (const std::string& words : b.words) {
        EXPECT_NE(run.err().find(words), std::string::npos) << run.err();
    }
}

const char* const project = "cmake_minimum_required(VERSION 3.13)\n"
                            "project(broken CXX)\n"
                            "add_executable(transformations main.cpp)\n";

INSTANTIATE_TEST_SUITE_P(
    Scripts, FailedBuild,
    ::testing::Values(
        BrokenBuild{"Configuring",
                    "cmake_minimum_required(VERSION 3.13)\n"
                    "project(broken CXX)\n"
                    "message(FATAL_ERROR \"this tree cannot be configured\")\n",
                    "",
                    {"this tree cannot be configured"}},
        BrokenBuild{"Compiling",
                    project,
                    "int main() { return undeclared_here(); }\n",
                    {"undeclared_here", "was not declared in this scope"}},
        BrokenBuild{"Linking",
                    project,
                    "int defined_nowhere();\n"
                    "int main() { return defined_nowhere(); }\n",
                    {"defined_nowhere", "undefined reference to"}}),
    [](const auto& info) { return std::string(info.param.name); });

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

// scripts/test, run again on this same build with this run's own options
// (scripts/test says them in SCRIPTS_TEST_OPTIONS).  A test that it runs
// again fails at once, which it would if -R did not keep to its name.
class ScriptsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (std::getenv("SCRIPTS_TEST_OPTIONS") == nullptr) {
            GTEST_SKIP() << "not run by scripts/test, so not run again by it";
        }
        if (std::getenv("SCRIPTS_TEST_AGAIN") != nullptr) {
            FAIL() << "scripts/test -R ran this test, which it does not name";
        }
    }

    // scripts/test with this run's options and -R filter.
    static std::unique_ptr<Process> again(const std::string& filter)
    {
        std::vector<std::string> argv{scripts + "test"};
        const char* options = std::getenv("SCRIPTS_TEST_OPTIONS");
        std::istringstream words(options != nullptr ? options : "");
        for (std::string word; words >> word;) {
            argv.push_back(word);
        }
        argv.insert(argv.end(), {"-R", filter});
        return std::make_unique<Process>(
            argv, std::vector<std::string>{"SCRIPTS_TEST_AGAIN=1"}, -1,
            Group::own);
    }
};

// scripts/test -R NAME runs that test alone.  It is ended as soon as it
// starts any other.
TEST_F(ScriptsTest, RunsOnlyTheTestsMinusRNames)
{
    const std::string only = "Scripts/Options.AsTyped/lint_UnknownOption";
    const auto run = again("^Scripts/Options\\.AsTyped/lint_UnknownOption$");
    const auto others = [&] {
        const std::vector<std::string> names = started(run->out());
        return std::any_of(
            names.begin(), names.end(),
            [&](const std::string& name) { return name.find(only) != 0; });
    };
    harness::pollFor([&] { return others() || !run->running(); }, 100s);
    const bool ranOthers = others();
    run->stop();
    const std::string out = run->out();
    EXPECT_FALSE(ranOthers) << "it started other tests";
    EXPECT_EQ(harness::describeStatus(run->wait(0ms)), "exited with status 0")
        << out << run->err();
    // (its output is shown above, with the status)
    EXPECT_NE(out.find("tests passed, 0 tests failed out of 1\n"),
              std::string::npos);
    EXPECT_NE(out.find("Test #"), std::string::npos);
    EXPECT_NE(out.find(only), std::string::npos);
}

// scripts/test -R NAME that names no test fails, saying so, and runs none.
TEST_F(ScriptsTest, SaysWhenMinusRNamesNoTest)
{
    const auto run = again("^NoTestIsNamedSo$");
    EXPECT_EQ(harness::describeStatus(run->wait(100s)), "exited with status 2")
        << run->out() << run->err();
    EXPECT_NE(
        run->err().find(
            "scripts/test: no test's name matches -R ^NoTestIsNamedSo$\n"),
        std::string::npos)
        << run->err();
    EXPECT_EQ(started(run->out()), std::vector<std::string>{});
}

// scripts/web PORT serves the page on that port, and ends with status 0 on
// Ctrl+C; a second one on the same port ends at once, naming it in one
// line.
TEST(WebScript, ServesOnThePortItIsGiven)
{
    const std::string port = std::to_string(http::freePort());
    const std::string address = "http://127.0.0.1:" + port + "/";
    Process web({scripts + "web", port}, {}, -1, Group::own);
    // The first run builds the page.
    harness::pollFor(
        [&] {
            return web.out().find("Open " + address) != std::string::npos ||
                   !web.running();
        },
        100s);
    ASSERT_NE(web.out().find("Open " + address), std::string::npos)
        << harness::describeStatus(web.wait(0ms)) << ":\n"
        << web.out() << web.err();
    const http::Answer page = http::get(std::stoi(port), "/");
    EXPECT_EQ(page.status, 200) << page.head;
    EXPECT_NE(page.head.find("Content-Type: text/html"), std::string::npos)
        << page.head;

    Process second({scripts + "web", port}, {}, -1, Group::own);
    EXPECT_EQ(harness::describeStatus(second.wait(100s)),
              "exited with status 1");
    EXPECT_NE(second.err().find("Port " + port + " is in use on 127.0.0.1"),
              std::string::npos)
        << second.err();

    web.signal(SIGINT);
    EXPECT_EQ(harness::describeStatus(web.wait(10s)), "exited with status 0")
        << web.err();
}

} // namespace
