// The README's pictures are the program's own: rendered afresh, each one
// matches the committed file, so a change to what the program draws cannot
// leave the README showing an old picture.  (Refresh them: scripts/pictures.)

#include "harness/png.hpp"
#include "tests/gif.hpp"
#include "tools/orders.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

using harness::countDifferences;
using harness::Image;
using harness::readPng;

class Pictures : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(fs::is_directory(fresh))
            << fresh << " is missing: ctest renders it (PictureTool.Render)";
    }

    // The names of the pictures the tool renders: its PNG files as they
    // are, and each folder of frames as one GIF.
    static std::set<std::string> rendered()
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(fresh)) {
            const fs::path name = entry.path().filename();
            names.insert(entry.is_directory() ? name.string() + ".gif"
                                              : name.string());
        }
        return names;
    }

    // The tool's pictures, rendered once for the test run (see
    // tests/CMakeLists.txt).
    static inline const fs::path fresh = RENDERED;
};

const fs::path docs = DOCS;

// What to do when docs/ and the program differ: the pictures are drawn
// from main.cpp as this test was last built.
const char* const hint =
    ": docs/ no longer shows what main.cpp draws. After an exercise's edit, "
    "`git checkout main.cpp` puts the program back; for a change that is "
    "meant, run scripts/pictures to draw docs/ afresh";

TEST_F(Pictures, DocsHoldEveryRenderedPictureAndNoOther)
{
    // The pictures, not the pages, nor the folder of measured figures.
    std::set<std::string> committed;
    for (const auto& entry : fs::directory_iterator(docs)) {
        if (entry.is_regular_file() && entry.path().extension() != ".md") {
            committed.insert(entry.path().filename().string());
        }
    }
    std::set<std::string> expected = rendered();
    expected.insert("web.png"); // made in the browser, checked by the web tests
    EXPECT_EQ(committed, expected) << hint;
}

// Exact on the machine that made them; another Mesa may round a few edge
// pixels differently, so up to 100 pixels (0.04 % of a 500 x 500 picture)
// may differ by more than 8 in a channel.  Moving a shape by one pixel
// changes over 200.
TEST_F(Pictures, CommittedPicturesMatchTheProgram)
{
    for (const std::string& name : rendered()) {
        if (fs::path(name).extension() != ".png") {
            continue;
        }
        const Image committed = readPng(docs / name);
        EXPECT_FALSE(committed.empty()) << name << " is missing from docs/";
        // Pictures of different sizes differ everywhere.
        EXPECT_LE(countDifferences(committed, readPng(fresh / name), 8), 100)
            << name << hint;
    }
}

// Every frame of each animation, against the frame rendered afresh.  A
// GIF holds at most 256 colours a frame, so the colours of the triangle's
// blend come out up to about 25 away: here a pixel differs when a channel
// is off by more than 40, and a frame when over 0.04 % of its pixels do,
// as for the stills.  Moving the red corner by 0.02 changes over 30 of
// the 62 500 pixels in most frames of the turn, over 300 of the 250 000 in
// every frame of the stages.
TEST_F(Pictures, AnimationsMatchTheProgram)
{
    for (const std::string& name : rendered()) {
        const fs::path gif = docs / name;
        if (gif.extension() != ".gif") {
            continue;
        }
        EXPECT_LE(fs::file_size(gif), 1u << 20) << name;
        const fs::path frames = fresh / gif.stem();
        std::ifstream delays(frames / "delays");
        const std::vector<gif::Frame> shown = gif::read(gif.string());
        ASSERT_FALSE(shown.empty()) << name << " cannot be read";
        int stale = 0;  // frames that differ from the program's
        int first = -1; // the first of them
        int i = 0;
        for (int delay = 0; delays >> delay; ++i) {
            ASSERT_LT(i, static_cast<int>(shown.size()))
                << name << " has too few frames" << hint;
            char frame[16];
            std::snprintf(frame, sizeof frame, "%03d.png", i);
            EXPECT_EQ(shown[i].delay, delay) << name << ", frame " << i;
            const Image& image = shown[i].image;
            if (countDifferences(image, readPng(frames / frame), 40) >
                image.width * image.height / 2500) {
                first = stale == 0 ? i : first;
                ++stale;
            }
        }
        EXPECT_EQ(static_cast<int>(shown.size()), i) << name;
        EXPECT_EQ(stale, 0)
            << name << " differs from the program in " << stale << " of " << i
            << " frames, the first " << first << hint;
    }
}

// The README says of the six-order figures (the program's calls, and the
// same with the translation moved) that the scale, being uniform, commutes
// with the turn, so that these orders draw the same picture, and that
// every other pair of orders differs.
TEST_F(Pictures, OrdersCalledEqualAreEqualAndNoOthers)
{
    const std::set<std::pair<std::string, std::string>> equal{{"TSR", "TRS"},
                                                              {"SRT", "RST"}};
    for (const char* name : {"orders.png", "orders-moved.png"}) {
        const Image figure = readPng(docs / name);
        ASSERT_EQ(figure.width, orders::width) << name;
        ASSERT_EQ(figure.height, orders::height) << name;
        const auto panel = [&](int i) {
            const orders::Rect r = orders::drawing(i);
            Image part;
            part.width = r.width;
            part.height = r.height;
            part.rgb.resize(static_cast<std::size_t>(r.width) * r.height * 3);
            for (int y = 0; y < r.height; ++y) {
                for (int x = 0; x < r.width; ++x) {
                    part.set(x, y, figure.at(r.x + x, r.y + y));
                }
            }
            return part;
        };
        for (int i = 0; i < orders::count; ++i) {
            for (int j = i + 1; j < orders::count; ++j) {
                const std::string a = orders::names[i];
                const std::string b = orders::names[j];
                const long differing = countDifferences(panel(i), panel(j));
                if (equal.contains({a, b})) {
                    EXPECT_EQ(differing, 0) << name << ": " << a << ", " << b;
                } else {
                    EXPECT_GT(differing, 100) << name << ": " << a << ", " << b;
                }
            }
        }
    }
}

} // namespace
