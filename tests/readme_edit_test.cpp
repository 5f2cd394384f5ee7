// The README's tip for holding the program at an angle, made as a reader
// makes it: its edits applied to main.cpp word for word, the result built
// and run on a private X server.  The program must then show the triangle
// held at the tip's angle, and the square at its start: every frame at
// those angles, and the scene's picture for them.

#include "harness/desktops.hpp"
#include "harness/facts.hpp"
#include "harness/folder.hpp"
#include "harness/frames.hpp"
#include "harness/process.hpp"
#include "harness/scene.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string read(const std::string& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// How often `part` occurs in `text`.
int count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos;
         at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// The tip's edits: its first three code spans after the words that start
// it, "to hold it at an angle": the new line, the line it replaces, and the
// line to take out.
struct Tip {
    std::string with;
    std::string replaced;
    std::string removed;
};

Tip tip(const std::string& readme)
{
    auto at = readme.find("to hold it at an angle");
    std::vector<std::string> spans;
    while (at != std::string::npos && spans.size() < 3) {
        const auto from = readme.find('`', at);
        const auto to = readme.find('`', from + 1);
        if (from == std::string::npos || to == std::string::npos) {
            break;
        }
        spans.push_back(readme.substr(from + 1, to - from - 1));
        at = to + 1;
    }
    spans.resize(3);
    return {spans[0], spans[1], spans[2]};
}

TEST(ReadmeEdit, HoldingAtAnAngleHoldsTheTriangleThere)
{
    const Tip edit = tip(read(SOURCE "/README.md"));
    std::string program = read(SOURCE "/main.cpp");
    ASSERT_EQ(count(program, edit.replaced), 1)
        << "the README's tip replaces \"" << edit.replaced
        << "\", which main.cpp must hold once";
    ASSERT_EQ(count(program, edit.removed), 1)
        << "the README's tip takes out \"" << edit.removed
        << "\", which main.cpp must hold once";
    program.replace(program.find(edit.replaced), edit.replaced.size(),
                    edit.with);
    program.erase(program.find(edit.removed), edit.removed.size());
    // The angle the tip names: what follows "=" in its new line.
    const float angle = std::stof(edit.with.substr(edit.with.find('=') + 1));

    const harness::TempFolder dir("held");
    const std::string source = dir.path() + "/held.cpp";
    const std::string built = dir.path() + "/held";
    std::ofstream(source) << program;
    harness::Process compiler({COMPILER, "-std=c++17", source, "-o", built,
                               "-lglut", "-lGLU", "-lGL"});
    ASSERT_EQ(harness::describeStatus(compiler.wait(std::chrono::seconds(120))),
              harness::describeStatus(0))
        << compiler.err();

    const auto deadline = harness::Clock::now() + std::chrono::seconds(60);
    const harness::RunningDesktop desktop(harness::desktop("NoWindowManager"),
                                          deadline);
    harness::FrameLog frames;
    std::vector<std::string> env = frames.environment();
    const std::vector<std::string> client = desktop.clientEnvironment();
    env.insert(env.end(), client.begin(), client.end());
    harness::useSoftwareRenderer();
    harness::Process held({built}, env);

    // Its first frame, then every frame for a second more: none turned.
    long seen = 0;
    auto until = deadline;
    while (harness::Clock::now() < until && held.running()) {
        for (const harness::Frame& frame : frames.fresh()) {
            if (seen++ == 0) {
                until = harness::Clock::now() + std::chrono::seconds(1);
            }
            ASSERT_EQ(frame.rotations, 2) << "frame " << frame.swap;
            EXPECT_EQ(frame.angles[0], angle) << "frame " << frame.swap;
            EXPECT_EQ(frame.angles[1], 0.0f) << "frame " << frame.swap;
            const auto verdict =
                harness::scene::compare(frame.image, {angle, 0.0f});
            EXPECT_TRUE(verdict)
                << "frame " << frame.swap << ": " << verdict.fault;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(seen, 0) << "the held program showed no frame: " << held.err();
    EXPECT_TRUE(held.running()) << held.err();
    held.stop();
}

} // namespace
