/*
 * Keeps the generated parts of the documentation pages in step with the tables they come from.
 * Each entry of one list ties a page and a marker name to the function that makes the text, and
 * the splicing works on a page's text in memory, leaving the reading and writing of files to its
 * caller.
 */
#include "harness/docs.hpp"

#include "harness/desktops.hpp"
#include "harness/facts.hpp"

#include <algorithm>
#include <stdexcept>

namespace harness {

// Holds functions, not their text, so the desktops table, built in another source file, is not
// read during static initialisation.
const std::vector<Made> madeParts = {
    {"README.md", "keys", keysTable},
    {"README.md", "desktops", desktopsInBrief},
    {"docs/developing.md", "tested-on", testedOnTable},
};

std::vector<std::string> pagesWithMadeParts()
{
    std::vector<std::string> pages;
    for (const Made& part : madeParts) {
        // README.md has two parts but is listed once, at its first place.
        if (std::find(pages.begin(), pages.end(), part.page) == pages.end()) {
            pages.emplace_back(part.page);
        }
    }
    return pages;
}

std::string withPartsMade(const std::string& page, const std::string& text)
{
    std::string made = text;
    for (const Made& part : madeParts) {
        if (page != part.page) {
            continue;
        }
        const std::string name = part.name;
        const std::string begin = "<!-- " + name + ": made by tools/docs -->";
        const std::string end = "<!-- " + name + ": end -->";
        const std::size_t from = made.find(begin);
        const std::size_t to = made.find(end);
        // Searching again from one past each hit finds a second copy, which would leave it unclear
        // what to replace.
        if (from == std::string::npos || to == std::string::npos || to < from ||
            made.find(begin, from + 1) != std::string::npos ||
            made.find(end, to + 1) != std::string::npos) {
            std::string why = page;
            why += " has not the markers " + begin;
            why += " and " + end;
            why += ", once each";
            throw std::runtime_error(why);
        }
        // A part of a paragraph stays inline; a table has lines of its own.
        const std::string inside = part.text();
        const bool lines = !inside.empty() && inside.back() == '\n';
        // Both markers stay, so making the parts again replaces the same stretch.
        made.replace(from + begin.size(), to - from - begin.size(),
                     lines ? "\n" + inside : inside);
    }
    return made;
}

// Its last newline makes withPartsMade set it on lines of its own.
std::string keysTable()
{
    return "| Key | Does |\n"
           "|---|---|\n"
           "| Esc | quits at once, with exit status " +
           std::to_string(facts::escStatus) +
           " |\n"
           "| F1 | full screen; pressed again, back to " +
           std::to_string(facts::startWidth) + " × " +
           std::to_string(facts::startHeight) + " at (" +
           std::to_string(facts::startX) + ", " +
           std::to_string(facts::startY) + ") |\n";
}

} // namespace harness
