// A Windows program for the tests: started in the same Wine prefix as the
// program under test, it reports where Windows has put the window with the
// given title, in Windows' own terms.  It runs until it is ended, or until
// the given number of seconds have passed, and writes one line each time
// what it sees changes:
//
//   none                                       no such window (yet)
//   window L T R B client W H monitor L T R B
//
// the window's rectangle (GetWindowRect: its frame, caption and all, in
// screen coordinates, right and bottom exclusive), the size of its inside
// (GetClientRect) and the rectangle of the monitor it is on
// (MonitorFromWindow, GetMonitorInfo).
//
//   window_report TITLE SECONDS

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string report(const char* title)
{
    const HWND window = FindWindowA(nullptr, title);
    RECT outer{};
    RECT inner{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (window == nullptr || GetWindowRect(window, &outer) == 0 ||
        GetClientRect(window, &inner) == 0 ||
        GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST),
                        &monitor) == 0) {
        return "none";
    }
    const RECT& screen = monitor.rcMonitor;
    char line[200];
    std::snprintf(
        line, sizeof line,
        "window %ld %ld %ld %ld client %ld %ld monitor %ld %ld %ld %ld",
        outer.left, outer.top, outer.right, outer.bottom,
        inner.right - inner.left, inner.bottom - inner.top, screen.left,
        screen.top, screen.right, screen.bottom);
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_report TITLE SECONDS\n");
        return 2;
    }
    const char* title = argv[1];
    const ULONGLONG limit = std::strtoull(argv[2], nullptr, 10) * 1000;
    const ULONGLONG start = GetTickCount64();
    std::string last;
    while (GetTickCount64() - start < limit) {
        const std::string now = report(title);
        if (now != last) {
            // A pipe is fully buffered in the C run-time: each line is
            // pushed out at once, for the reader waiting on it.
            std::printf("%s\n", now.c_str());
            std::fflush(stdout);
            last = now;
        }
        Sleep(10);
    }
    return 0;
}
