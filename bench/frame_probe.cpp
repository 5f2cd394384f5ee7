// Preloaded into a program under benchmark: wraps the toolkit's buffer swap
// and writes to $FRAME_PROBE_FILE, as plain text,
//   renderer <GL_RENDERER string>
//   first <CLOCK_MONOTONIC ns at the end of the first swap>
//   sample <monotonic ns> <frames> <process CPU ns> <VmRSS kB> <VmHWM kB>
// with a sample line every 250 ms of running.

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long long nanoseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

// VmRSS and VmHWM of this process, in kB.
void memory(long& rss, long& hwm)
{
    rss = hwm = 0;
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) {
        return;
    }
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        std::sscanf(line, "VmRSS: %ld", &rss);
        std::sscanf(line, "VmHWM: %ld", &hwm);
    }
    std::fclose(status);
}

} // namespace

extern "C" void glutSwapBuffers()
{
    static const auto real =
        reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    static FILE* out = nullptr;
    static long frames = 0;
    static long long nextSample = 0;

    real();
    ++frames;
    const long long now = nanoseconds(CLOCK_MONOTONIC);
    if (frames == 1) {
        const char* path = std::getenv("FRAME_PROBE_FILE");
        out = path != nullptr ? std::fopen(path, "w") : nullptr;
        if (out == nullptr) {
            return;
        }
        const auto* renderer = glGetString(GL_RENDERER);
        std::fprintf(out, "renderer %s\nfirst %lld\n",
                     renderer != nullptr
                         ? reinterpret_cast<const char*>(renderer)
                         : "unknown",
                     now);
        nextSample = now;
    }
    if (out != nullptr && now >= nextSample) {
        long rss = 0;
        long hwm = 0;
        memory(rss, hwm);
        std::fprintf(out, "sample %lld %ld %lld %ld %ld\n", now, frames,
                     nanoseconds(CLOCK_PROCESS_CPUTIME_ID), rss, hwm);
        std::fflush(out);
        nextSample += 250'000'000LL;
    }
}
