// The README's pictures are the program's own: rendered afresh, each one
// matches the committed file, so a change to what the program draws cannot
// leave the README showing an old picture.  (Refresh them: scripts/pictures.)

#include "harness/png.hpp"
#include "harness/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using harness::readPng;

class Pictures : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        fresh = fs::temp_directory_path() /
                ("pictures-" + std::to_string(getpid()));
        harness::Process tool({PICTURES, fresh.string()});
        const auto status = tool.wait(60s);
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << tool.err();
    }
    static void TearDownTestSuite() { fs::remove_all(fresh); }

    static fs::path fresh;
};

fs::path Pictures::fresh;

// Exact on the machine that made them; another Mesa may round a few edge
// pixels differently, so up to 100 pixels (0.04 %) may differ by more than
// 8 in a channel.  Moving a shape by one pixel changes over 200.
TEST_F(Pictures, CommittedPicturesMatchTheProgram)
{
    for (const char* name :
         {"start.png", "triangle-60.png", "triangle-90.png", "triangle-180.png",
          "square-60.png", "square-90.png", "stage-1-rotate.png",
          "stage-2-scale.png", "stage-3-translate.png", "reversed.png"}) {
        const auto committed = readPng(fs::path(DOCS) / name);
        const auto rendered = readPng(fresh / name);
        ASSERT_GT(committed.width, 0) << name << " is missing from docs/";
        ASSERT_GT(rendered.width, 0) << name << " was not rendered";
        ASSERT_EQ(committed.width, rendered.width) << name;
        ASSERT_EQ(committed.height, rendered.height) << name;
        EXPECT_LE(harness::countDifferences(committed, rendered, 8), 100)
            << name << ": run scripts/pictures";
    }
}

TEST_F(Pictures, AnimationIsSmallEnoughForTheReadme)
{
    const fs::path gif = fs::path(DOCS) / "turn.gif";
    ASSERT_TRUE(fs::exists(gif));
    EXPECT_LE(fs::file_size(gif), 1u << 20);
}

} // namespace
