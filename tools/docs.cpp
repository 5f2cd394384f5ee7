// Writes the parts of the pages that are made from what the tests know
// (harness/docs.hpp) afresh, in place, in the source tree at ROOT:
//
//   docs ROOT
//
// and says of each page whether it changed.  A test holds the pages to the
// same parts.
#include "harness/docs.hpp"

#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: docs ROOT\n";
        return 2;
    }
    try {
        for (const std::string& page : harness::pagesWithMadeParts()) {
            const std::string path = std::string(argv[1]) + "/" + page;
            std::string text;
            {
                std::ifstream in(path);
                text.assign(std::istreambuf_iterator<char>(in), {});
            }
            const std::string made = harness::withPartsMade(page, text);
            if (made == text) {
                std::cout << "unchanged " << page << "\n";
            } else {
                std::ofstream(path) << made;
                std::cout << "written   " << page << "\n";
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "docs: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
