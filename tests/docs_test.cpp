// The pages against what the tests know: each part of the README and the
// developing page that is made from the desktops' table or the program's
// facts (harness/docs.hpp) is as made afresh, and the rest of the page
// around it unchanged.  Needs no X server.

#include "harness/docs.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

class Page : public ::testing::TestWithParam<std::string> {};

TEST_P(Page, ShowsItsMadePartsAsMadeAfresh)
{
    std::ifstream file(std::string(SOURCE) + "/" + GetParam());
    ASSERT_TRUE(file) << GetParam();
    const std::string text(std::istreambuf_iterator<char>(file), {});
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
