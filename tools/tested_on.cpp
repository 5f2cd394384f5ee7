// Writes the "Tested on" table of the developing page afresh from the
// desktops' table (harness/desktops.cpp), in place:
//
//   tested_on docs/developing.md
//
// and says whether it changed.  A test holds the page to the same table.
#include "harness/desktops.hpp"

#include <fstream>
#include <iostream>
#include <iterator>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: tested_on PAGE\n";
        return 2;
    }
    std::string page;
    {
        std::ifstream in(argv[1]);
        page.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto [at, length] = harness::testedOnTableIn(page);
    if (at == std::string::npos) {
        std::cerr << "tested_on: no table under \"## Tested on\" in " << argv[1]
                  << "\n";
        return 1;
    }
    const std::string table = harness::testedOnTable();
    if (page.compare(at, length, table) == 0) {
        std::cout << "unchanged " << argv[1] << " (Tested on)\n";
        return 0;
    }
    page.replace(at, length, table);
    std::ofstream(argv[1]) << page;
    std::cout << "written   " << argv[1] << " (Tested on)\n";
    return 0;
}
