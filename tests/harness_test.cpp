// The harness's own checks of itself: that it ends what it starts, also
// when a display goes away under it, and that it names the X errors it
// meets.

#include "session.hpp"

#include "harness/desktops.hpp"
#include "harness/folder.hpp"
#include "harness/x_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace harness {
// Tests are named after the desktop they run in.
void PrintTo(const Desktop& d, std::ostream* out) { *out << d.name; }
} // namespace harness

namespace {

using harness::Process;
using namespace std::chrono_literals;

// A process as /proc shows it, told from a later one given the same pid by
// its start time.
struct Seen {
    pid_t pid;
    pid_t parent;
    std::string name;
    std::string started;
    bool ended; // a zombie, or gone
};

Seen look(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(file, line);
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) {
        return {pid, 0, "", "", true};
    }
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> f; // from the state on
    for (std::string word; fields >> word;) {
        f.push_back(word);
    }
    if (f.size() < 20) {
        return {pid, 0, "", "", true};
    }
    // Field 22 of stat, the start time, is the 20th from the state.
    return {pid, std::stoi(f[1]), line.substr(open + 1, close - open - 1),
            f[19], f[0] == "Z" || f[0] == "X"};
}

// Every process below this one that has not ended.
std::vector<Seen> descendants()
{
    std::vector<Seen> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            all.push_back(look(std::stoi(name)));
        }
    }
    std::vector<Seen> below;
    std::vector<pid_t> parents{getpid()};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const Seen& p : all) {
            if (p.parent == parent && !p.ended) {
                below.push_back(p);
                parents.push_back(p.pid);
            }
        }
    }
    return below;
}

// Whether `p` still runs: the same process, not yet ended.
bool stillRuns(const Seen& p)
{
    const Seen now = look(p.pid);
    return !now.ended && now.started == p.started;
}

// A group whose leader ends first, leaving a child of its own: ending the
// Process ends the child too.
TEST(Harness, GroupIsEmptiedAlsoWhenItsLeaderEndedFirst)
{
    std::optional<Process> leader;
    leader.emplace(std::vector<std::string>{"sh", "-c", "sleep 30 & echo $!"},
                   std::vector<std::string>{}, -1, harness::Group::own);
    ASSERT_TRUE(leader->wait(5s).has_value());
    const pid_t pid = std::stoi(leader->out());
    ASSERT_TRUE(harness::pollFor([&] { return look(pid).name == "sleep"; }));
    const Seen sleep = look(pid);
    ASSERT_FALSE(sleep.ended);
    leader.reset();
    EXPECT_TRUE(harness::pollFor([&] { return !stillRuns(sleep); }, 1s))
        << "sleep is still running";
}

// The X server dies under a desktop with a window manager in a group of its
// own: the test unwinds, and leaves no process it started and nothing in
// $TMPDIR.
TEST(Harness, LostDisplayLeavesNothingBehind)
{
    const harness::TempFolder tmp("lost-display");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before != nullptr ? before : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    std::vector<Seen> started;
    EXPECT_THROW(
        {
            Session s(harness::desktop("Xfwm4"));
            started = descendants();
            for (const Seen& p : started) {
                if (p.name == "Xvfb") {
                    ::kill(p.pid, SIGKILL);
                }
            }
            // The display's loss unwinds this wait, whatever the program
            // does meanwhile.
            harness::pollFor([&] { return !s.screen.isViewable(s.window); });
        },
        harness::XConnectionLost);
    if (before != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_GE(started.size(), 4U); // Xvfb, the bus, xfwm4, the program
    for (const Seen& p : started) {
        EXPECT_TRUE(harness::pollFor([&] { return !stillRuns(p); }, 1s))
            << p.name << " (" << p.pid << ") is still running";
    }
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// A desktop, once ended, has left nothing in /tmp of the X displays its
// programs or the harness took: no lock file and no socket, with no server
// to hold them (a compositor's own X server, which picks its display number
// itself, too).  A number may have been taken again since, by another
// server, with a lock of its own.
void expectNothingLeftBy(const harness::Desktop& row)
{
    std::set<pid_t> ours{getpid()};
    std::set<int> numbers;
    {
        const harness::RunningDesktop desktop(
            row, harness::Clock::now() + std::chrono::seconds(60));
        const harness::XClient x(desktop.name(), desktop.authority());
        EXPECT_GT(x.width(), 0);
        for (const Seen& p : descendants()) {
            ours.insert(p.pid);
        }
        numbers = harness::displaysLockedBy(ours);
        numbers.insert(std::stoi(desktop.name().substr(1)));
    }
    // Another server may be taking a number meanwhile: its socket comes
    // before its lock.
    std::set<std::string> left;
    harness::pollFor(
        [&] {
            left.clear();
            const std::set<int> stillOurs = harness::displaysLockedBy(ours);
            for (const int n : numbers) {
                const std::string lock =
                    "/tmp/.X" + std::to_string(n) + "-lock";
                const std::string socket =
                    "/tmp/.X11-unix/X" + std::to_string(n);
                if (stillOurs.contains(n)) {
                    left.insert(lock);
                }
                std::error_code error;
                if (std::filesystem::exists(
                        std::filesystem::symlink_status(socket, error)) &&
                    (stillOurs.contains(n) || !std::filesystem::exists(lock))) {
                    left.insert(socket);
                }
            }
            return left.empty();
        },
        10s);
    for (const std::string& path : left) {
        ADD_FAILURE() << path << " is left";
    }
}

class Desktop : public ::testing::TestWithParam<harness::Desktop> {};

TEST_P(Desktop, LeavesNoLockOrSocketOfItsXServersInTmp)
{
    expectNothingLeftBy(GetParam());
}

// The same where the machine gives a compositor no namespaces of its own,
// and it picks its number among the others' here.
class Compositor : public ::testing::TestWithParam<harness::Desktop> {};

TEST_P(Compositor, LeavesNoLockOrSocketInTmpAlsoWithoutNamespaces)
{
    harness::PrivateDisplay::use(false);
    expectNothingLeftBy(GetParam());
    harness::PrivateDisplay::use(true);
}

std::string nameOf(const ::testing::TestParamInfo<harness::Desktop>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Desktops, Desktop,
                         ::testing::ValuesIn(harness::desktops), nameOf);

std::vector<harness::Desktop> compositors()
{
    std::vector<harness::Desktop> chosen;
    std::copy_if(harness::desktops.begin(), harness::desktops.end(),
                 std::back_inserter(chosen),
                 [](const harness::Desktop& d) { return d.onXwayland; });
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Desktops, Compositor,
                         ::testing::ValuesIn(compositors()), nameOf);

// A compositor that a signal ends before it is ready is started again:
// weston, whose first start here ends with SIGSEGV, is ready at its second.
TEST(Harness, CompositorEndedBySignalAsItStartsIsStartedAgain)
{
    static const char* const crashOnce =
        "mkdir \"$HOME/crashed-once\" 2>/dev/null && kill -SEGV $$; exec "
        "\"$@\"";
    harness::Desktop row = harness::desktop("XwaylandOnWeston");
    row.start = [](harness::RunningDesktop& d,
                   harness::Clock::time_point deadline) {
        d.startCompositor(
            {"weston",
             {"sh", "-c", crashOnce, "sh", "weston",
              "--backend=headless-backend.so", "--xwayland", "--no-config",
              "--idle-time=0", "--width=" + std::to_string(d.width()),
              "--height=" + std::to_string(d.height())},
             "xserver listening on display :",
             "",
             "",
             false,
             harness::RunningDesktop::Compositor::Bus::none},
            deadline);
    };
    harness::RunningDesktop desktop(row, harness::Clock::now() +
                                             std::chrono::seconds(60));
    bool crashed = false;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(desktop.folder())) {
        crashed = crashed || entry.path().filename() == "crashed-once";
    }
    EXPECT_TRUE(crashed) << "its first start did not crash";
    EXPECT_NO_THROW(harness::XClient(desktop.name()));
}

// The harness's own X requests: one about a window that has just gone is
// answered as such where that is expected (it is not viewable), and any
// other X error fails with what it was, not a zero.
TEST(Harness, XErrorsAreNamedNotIgnored)
{
    const harness::RunningDesktop desktop(harness::desktop("NoWindowManager"),
                                          harness::Clock::now() +
                                              std::chrono::seconds(30));
    harness::XClient x(desktop.name());
    const harness::Window gone = x.createWindow(0, 0, 10, 10);
    x.destroy(gone);
    EXPECT_FALSE(x.isViewable(gone));
    EXPECT_EQ(x.title(gone), "");
    try {
        x.clientGeometry(gone);
        ADD_FAILURE() << "no error for the geometry of a window that has gone";
    } catch (const harness::XError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("BadWindow"), std::string::npos) << what;
        EXPECT_NE(what.find("X_GetWindowAttributes"), std::string::npos)
            << what;
        char id[24];
        std::snprintf(id, sizeof id, "0x%lx", gone);
        EXPECT_NE(what.find(id), std::string::npos) << what;
    }
}

} // namespace
