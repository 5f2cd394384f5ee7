// The parts of the README and the developing page that are made from what
// the tests know (the desktops' table, the program's facts), each between
// two marker lines of its own name:
//
//   <!-- NAME: made by tools/docs -->
//   ...
//   <!-- NAME: end -->
//
// tools/docs writes them afresh, and a test holds each page, whole, to the
// same page with its parts made afresh.
#pragma once

#include <string>
#include <vector>

namespace harness {

struct Made {
    const char* page; // its path in the source tree
    const char* name; // of its markers
    std::string (*text)();
};

extern const std::vector<Made> madeParts;

// The pages that have parts made, each once.
std::vector<std::string> pagesWithMadeParts();

// `text`, the page `page`, with each of its made parts made afresh; throws
// if a part's markers are not there, once each and in order.
std::string withPartsMade(const std::string& page, const std::string& text);

// The README's table of keys, from the program's facts.
std::string keysTable();

} // namespace harness
