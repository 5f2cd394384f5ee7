// What the desktop benchmark (bench.cpp) and its web row (web_bench.cpp)
// share: the spread of a figure over the rounds, how it is shown, the cores
// the programs may use, and the results file.
#pragma once

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sched.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct Spread {
    double median, min, max;
};

inline Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median =
        n % 2 == 1 ? v[n / 2] : (v[(n / 2) - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

inline std::string fixed(double value, int decimals)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

// "median [min, max]"
inline std::string show(const Spread& s, int decimals)
{
    return fixed(s.median, decimals) + " [" + fixed(s.min, decimals) + ", " +
           fixed(s.max, decimals) + "]";
}

// One line of a table, each cell padded to its column's width, and a cell
// too wide for it kept apart from the next by a space.
inline void row(std::ostream& out, const std::vector<std::string>& cells,
                const std::vector<int>& widths)
{
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const int width = i < widths.size() ? widths[i] : 0;
        out << std::left << std::setw(width) << cells[i];
        if (i + 1 < cells.size() &&
            cells[i].size() >= static_cast<std::size_t>(width)) {
            out << " ";
        }
    }
    out << "\n";
}

// The cores this process, and so each program it starts, may run on.
inline int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return static_cast<int>(std::thread::hardware_concurrency());
    }
    return CPU_COUNT(&set);
}

// Writes `text` to DIR/<the time now, UTC><suffix>.txt; returns the path.
inline std::string writeResults(const std::string& dir,
                                const std::string& suffix,
                                const std::string& text)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H%M%SZ", std::gmtime(&now));
    const std::string path = dir + "/" + stamp + suffix + ".txt";
    std::ofstream(path) << text;
    return path;
}

} // namespace bench
