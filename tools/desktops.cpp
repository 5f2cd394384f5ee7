// What the scripts read of the desktops' table (harness/desktops.cpp):
//
//   desktops packages apt|dnf  the packages its rows need, by that package
//                              tool's names, on one line
//   desktops outside-quick     the names of the rows that the quick matrix
//                              leaves out, one a line
#include "harness/desktops.hpp"

#include <iostream>
#include <set>
#include <sstream>
#include <string>

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "packages" && argc == 3) {
        const std::string tool = argv[2];
        if (tool != "apt" && tool != "dnf") {
            std::cerr << "desktops: no packages for " << tool << "\n";
            return 2;
        }
        std::set<std::string> seen;
        std::string line;
        for (const harness::Desktop& d : harness::desktops) {
            std::istringstream names(tool == "apt" ? d.apt : d.dnf);
            for (std::string name; names >> name;) {
                if (seen.insert(name).second) {
                    line += (line.empty() ? "" : " ") + name;
                }
            }
        }
        std::cout << line << "\n";
        return 0;
    }
    if (what == "outside-quick" && argc == 2) {
        for (const harness::Desktop& d : harness::desktops) {
            if (!d.quick) {
                std::cout << d.name << "\n";
            }
        }
        return 0;
    }
    std::cerr << "usage: desktops packages apt|dnf\n"
                 "       desktops outside-quick\n";
    return 2;
}
