// The pages against what the tests know: each part of the README and the
// developing page that is made from the desktops' table or the program's
// facts (harness/docs.hpp) is as made afresh, and the rest of the page
// around it unchanged; every link between the pages leads somewhere; and
// each exercise's link opens the picture its words name.  Needs no X
// server.

#include "harness/docs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source = SOURCE;

std::string read(const fs::path& path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A Markdown link: its text and its target, as written.
struct Link {
    std::string text;
    std::string target;
};

std::vector<Link> links(const std::string& text)
{
    std::vector<Link> found;
    for (auto close = text.find("]("); close != std::string::npos;
         close = text.find("](", close + 1)) {
        const auto open = text.rfind('[', close);
        const auto end = text.find_first_of(") \n", close + 2);
        if (open == std::string::npos || end == std::string::npos ||
            text[end] != ')' ||
            text.find(']', open) != close) { // not one link's words
            continue;
        }
        found.push_back({text.substr(open + 1, close - open - 1),
                         text.substr(close + 2, end - close - 2)});
    }
    return found;
}

// The text's lines, each without its end.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        found.push_back(line);
    }
    return found;
}

// The anchors of a page's headings, as GitHub makes them: lower case,
// spaces to hyphens, other punctuation dropped.
std::set<std::string> anchors(const std::string& text)
{
    std::set<std::string> found;
    for (const std::string& line : lines(text)) {
        const auto hashes = line.find_first_not_of('#');
        if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') {
            continue;
        }
        std::string anchor;
        for (const char c : line.substr(hashes + 1)) {
            const auto u = static_cast<unsigned char>(c);
            if (c == ' ') {
                anchor += '-';
            } else if (std::isalnum(u) != 0 || c == '-' || c == '_' ||
                       u >= 0x80) {
                anchor += static_cast<char>(std::tolower(u));
            }
        }
        found.insert(anchor);
    }
    return found;
}

// The project's own pages: every Markdown file outside build trees and
// installed packages.
std::vector<fs::path> pages()
{
    std::vector<fs::path> found;
    for (auto at = fs::recursive_directory_iterator(source);
         at != fs::recursive_directory_iterator(); ++at) {
        const std::string name = at->path().filename().string();
        if (at->is_directory() && (name.rfind("build", 0) == 0 ||
                                   name == "node_modules" || name[0] == '.')) {
            at.disable_recursion_pending();
        } else if (at->path().extension() == ".md") {
            found.push_back(at->path());
        }
    }
    return found;
}

// Every link from one page to another file of the tree leads to one that
// is there, and to a heading of it that is there.
TEST(Links, LeadToFilesAndHeadingsThatExist)
{
    const auto all = pages();
    ASSERT_FALSE(all.empty());
    for (const fs::path& page : all) {
        for (const Link& link : links(read(page))) {
            if (link.target.find("://") != std::string::npos) {
                continue;
            }
            const std::string file =
                link.target.substr(0, link.target.find('#'));
            const fs::path to =
                file.empty() ? page : (page.parent_path() / file);
            const std::string where =
                fs::relative(page, source).string() + ": " + link.target;
            ASSERT_TRUE(fs::exists(to)) << where;
            if (const auto hash = link.target.find('#');
                hash != std::string::npos && to.extension() == ".md") {
                EXPECT_EQ(anchors(read(to)).count(link.target.substr(hash + 1)),
                          1U)
                    << where << ": no such heading";
            }
        }
    }
}

// The README's exercises each send the reader to a picture: the link's
// words name it.  A still (SHAPE-ANGLE.png) is named by its angle in the
// link's words, and by its shape, the last one named in the exercise up
// to the link; the six-order figures by "six orders", and the moved one
// by "moved" as well.
TEST(Readme, ExerciseLinksOpenThePictureTheirWordsName)
{
    const std::string readme = read(source / "README.md");
    const auto from = readme.find("\n## Try it yourself\n");
    ASSERT_NE(from, std::string::npos);
    const std::string section =
        readme.substr(from, readme.find("\n## ", from + 1) - from);
    // Each exercise, from its number to the next one's.
    std::vector<std::size_t> starts;
    std::size_t at = 0;
    for (const std::string& line : lines(section)) {
        const auto digits = line.find_first_not_of("0123456789");
        if (digits > 0 && digits != std::string::npos &&
            line.compare(digits, 2, ". ") == 0) {
            starts.push_back(at);
        }
        at += line.size() + 1;
    }
    starts.push_back(section.size());
    int pictures = 0;
    for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
        const std::string exercise =
            section.substr(starts[i], starts[i + 1] - starts[i]);
        for (const Link& link : links(exercise)) {
            const fs::path target(link.target);
            if (target.extension() != ".png") {
                continue;
            }
            ++pictures;
            const std::string named =
                link.target + " is named \"" + link.text + "\"";
            const std::string stem = target.stem().string();
            // A still: SHAPE-ANGLE.
            const auto dash = stem.find('-');
            const std::string shape = stem.substr(0, dash);
            if (shape == "triangle" || shape == "square") {
                EXPECT_NE(link.text.find(stem.substr(dash + 1) + "°"),
                          std::string::npos)
                    << named;
                // The shape last named up to the link's own words.
                const std::string upTo = exercise.substr(
                    0, exercise.find("[" + link.text + "](" + link.target) +
                           link.text.size() + 1);
                const auto triangle = upTo.rfind("triangle");
                const auto square = upTo.rfind("square");
                const bool isTriangle =
                    triangle != std::string::npos &&
                    (square == std::string::npos || triangle > square);
                EXPECT_EQ(isTriangle ? "triangle" : "square", shape) << named;
            } else {
                EXPECT_NE(link.text.find("six orders"), std::string::npos)
                    << named;
                EXPECT_EQ(link.text.find("moved") != std::string::npos,
                          stem == "orders-moved")
                    << named;
            }
        }
    }
    EXPECT_EQ(pictures, 6) << "pictures linked from the exercises";
}

class Page : public ::testing::TestWithParam<std::string> {};

TEST_P(Page, ShowsItsMadePartsAsMadeAfresh)
{
    ASSERT_TRUE(fs::exists(source / GetParam())) << GetParam();
    const std::string text = read(source / GetParam());
    EXPECT_EQ(harness::withPartsMade(GetParam(), text), text)
        << "run scripts/pictures (or build-scripts/tests/tools/docs .) to "
           "write them afresh";
}

INSTANTIATE_TEST_SUITE_P(Docs, Page,
                         ::testing::ValuesIn(harness::pagesWithMadeParts()),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : info.param) {
                                 if (std::isalnum(
                                         static_cast<unsigned char>(c)) != 0) {
                                     name += c;
                                 }
                             }
                             return name;
                         });

} // namespace
