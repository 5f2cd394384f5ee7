// Preloaded into the program under test or benchmark (LD_PRELOAD) to see
// each frame as it is shown.  It wraps these library calls, and passes each
// one on:
//
//   glRotatef        notes the angles the frame is drawn at, in call order;
//   glutFullScreen, glutReshapeWindow, glutPositionWindow
//                    counts the program's requests for a new geometry;
//   glutSwapBuffers  with $HARNESS_PROBE_DIR set, before the real swap,
//                    collects GL errors (on every frame) and, now and then,
//                    saves the back buffer with the frame's angles and GL
//                    state (setting the read buffer and pack alignment,
//                    which the program never uses), whether the back
//                    buffer covers the window, and the heap in use; with
//                    $HARNESS_PROBE_SAMPLES set, after it, notes the frame
//                    count and the process's time and memory.
//
// Frames go to $HARNESS_PROBE_DIR/frame-NNNNNNNN.ppm, each written under a
// temporary name and then renamed, so a reader never sees half a file; the
// PPM comment line holds the rest (see harness/frames.cpp, which reads it).
// Saved: the first frame, every frame whose window or viewport size, or
// whose count of geometry requests, differs from the last one saved, and
// otherwise one every
// $HARNESS_PROBE_INTERVAL_MS (default 50); but never more than a few that
// the reader has not taken yet: while that many wait, no more are saved,
// and the next frame saved counts those that were not.
//
// Samples go to $HARNESS_PROBE_SAMPLES, as plain text,
//   renderer <GL_RENDERER string>
//   first <CLOCK_MONOTONIC ns at the end of the first swap>
//   sample <monotonic ns> <frames> <process CPU ns> <VmRSS kB> <VmHWM kB>
// with a sample line every 250 ms of running.

#include "harness/image.hpp"

#include <GL/gl.h>
#include <GL/glx.h>
#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The real function of this name, next in the library search order.
template <typename Function> Function* next(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

struct Frame {
    std::array<float, 2> angles{};
    int rotations = 0; // glRotatef calls since the last swap
};

Frame current;
long swaps = 0;
long fullScreens = 0; // geometry requests, since the start
long reshapes = 0;
long positions = 0;
long errors = 0; // GL errors seen at swaps, since the start
GLenum firstError = GL_NO_ERROR;

long long nanoseconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return (t.tv_sec * 1'000'000'000LL) + t.tv_nsec;
}

// Under AddressSanitizer its allocator serves every malloc, and says how
// much is in use; glibc's, which mallinfo2 asks, then holds next to nothing.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer's own name
extern "C" std::size_t __sanitizer_get_current_allocated_bytes()
    __attribute__((weak));

// The bytes of the heap in use, in every thread's arena.  Counted with
// them: freed chunks that a thread keeps to hand back (glibc's tcache, a
// few per size), and what the probe itself holds.
long heapInUse()
{
    if (__sanitizer_get_current_allocated_bytes != nullptr) {
        return static_cast<long>(__sanitizer_get_current_allocated_bytes());
    }
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
}

double milliseconds()
{
    return static_cast<double>(nanoseconds(CLOCK_MONOTONIC)) / 1e6;
}

// The frames saved and not yet taken by the reader, which removes each
// one it reads.
std::deque<std::string> unread;

bool roomForAFrame()
{
    unread.erase(std::remove_if(unread.begin(), unread.end(),
                                [](const std::string& path) {
                                    return access(path.c_str(), F_OK) != 0;
                                }),
                 unread.end());
    return unread.size() < 8;
}

// Whether the back buffer that the frame was drawn into covers a window of
// `width` x `height`.  Mesa sizes the buffer as the window was when the
// frame began; a window that has grown since (a window manager may carry
// out one request after another faster than the program draws) leaves a
// frame drawn into a smaller buffer, for a size the window has no more.
// A pixel read from outside the buffer leaves the memory it would go to
// as it was: the far corner, read into memory holding two different
// values, comes back the same both times only from inside the buffer.
bool bufferCovers(unsigned width, unsigned height)
{
    if (width == 0 || height == 0) {
        return true;
    }
    std::array<GLubyte, 3> dark{0, 0, 0};
    std::array<GLubyte, 3> light{255, 255, 255};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (auto* corner : {dark.data(), light.data()}) {
        glReadPixels(static_cast<GLint>(width) - 1,
                     static_cast<GLint>(height) - 1, 1, 1, GL_RGB,
                     GL_UNSIGNED_BYTE, corner);
    }
    return dark == light;
}

void save(const char* dir)
{
    static std::array<int, 4> last{-1, -1, -1, -1}; // window and viewport
    static double lastAt = -1e9;
    static const double interval = [] {
        const char* text = std::getenv("HARNESS_PROBE_INTERVAL_MS");
        return text != nullptr ? std::atof(text) : 50.0;
    }();

    unsigned width = 0;
    unsigned height = 0;
    glXQueryDrawable(glXGetCurrentDisplay(), glXGetCurrentDrawable(), GLX_WIDTH,
                     &width);
    glXQueryDrawable(glXGetCurrentDisplay(), glXGetCurrentDrawable(),
                     GLX_HEIGHT, &height);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A frame whose window or viewport size differs from the last saved
    // one is always saved: so every resize is seen, and so is the first
    // frame after it that the program has caught up with.
    const std::array<int, 4> sizes{static_cast<int>(width),
                                   static_cast<int>(height), viewport[2],
                                   viewport[3]};
    // And the first frame after a request for a new geometry: a reader
    // waiting for the program to act on a key sees it at once.
    static std::array<long, 3> lastRequests{};
    const std::array<long, 3> requests{fullScreens, reshapes, positions};
    const double now = milliseconds();
    if (sizes == last && requests == lastRequests && now - lastAt < interval) {
        return;
    }
    // Frames that were due but not saved for lack of room since the last
    // one saved: the reader cannot tell how far the angles went meanwhile.
    static long gap = 0;
    if (!roomForAFrame()) {
        ++gap;
        return;
    }
    last = sizes;
    lastRequests = requests;
    lastAt = now;
    // Before the probe allocates for this frame: it holds only the names
    // of the frames not yet taken.
    const long heap = heapInUse();

    GLfloat clear[4];
    GLfloat modelview[16];
    GLint depth = 0;
    GLint mode = 0;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    bool identity = true;
    for (int i = 0; i < 16; ++i) {
        identity = identity && modelview[i] == (i % 5 == 0 ? 1.0f : 0.0f);
    }

    std::ostringstream comment;
    comment.precision(9);
    comment << "swap " << swaps << " rotations " << current.rotations
            << " angles " << current.angles[0] << " " << current.angles[1]
            << " viewport " << viewport[0] << " " << viewport[1] << " "
            << viewport[2] << " " << viewport[3] << " buffer "
            << (bufferCovers(width, height) ? 1 : 0) << " clear " << clear[0]
            << " " << clear[1] << " " << clear[2] << " " << clear[3]
            << " modelview " << (identity ? 1 : 0) << " " << depth << " "
            << (mode == GL_MODELVIEW ? 1 : 0) << " errors " << errors << " "
            << firstError << " requests " << fullScreens << " " << reshapes
            << " " << positions << " gap " << gap << " heap " << heap;

    const harness::Image image = harness::readGl(
        GL_BACK, static_cast<int>(width), static_cast<int>(height));
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%08ld.ppm", swaps);
    const std::string path = std::string(dir) + name;
    if (harness::writePpm(image, path + ".part", comment.str()) &&
        std::rename((path + ".part").c_str(), path.c_str()) == 0) {
        unread.push_back(path);
        gap = 0;
    }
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

// After each swap: the first frame's time and the renderer, then a sample
// every 250 ms.
void sample(const char* file)
{
    static FILE* out = nullptr;
    static long long nextSample = 0;

    const long long now = nanoseconds(CLOCK_MONOTONIC);
    if (swaps == 1) {
        out = std::fopen(file, "w");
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
        std::fprintf(out, "sample %lld %ld %lld %ld %ld\n", now, swaps,
                     nanoseconds(CLOCK_PROCESS_CPUTIME_ID), rss, hwm);
        std::fflush(out);
        nextSample += 250'000'000LL;
    }
}

} // namespace

extern "C" void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    static const auto real =
        reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>(
            dlsym(RTLD_NEXT, "glRotatef"));
    if (current.rotations < 2) {
        current.angles.at(current.rotations) = angle;
    }
    ++current.rotations;
    real(angle, x, y, z);
}

extern "C" void glutFullScreen()
{
    static auto* const real = next<void()>("glutFullScreen");
    ++fullScreens;
    real();
}

extern "C" void glutReshapeWindow(int width, int height)
{
    static auto* const real = next<void(int, int)>("glutReshapeWindow");
    ++reshapes;
    real(width, height);
}

extern "C" void glutPositionWindow(int x, int y)
{
    static auto* const real = next<void(int, int)>("glutPositionWindow");
    ++positions;
    real(x, y);
}

extern "C" void glutSwapBuffers()
{
    static auto* const real = next<void()>("glutSwapBuffers");
    static const char* const dir = std::getenv("HARNESS_PROBE_DIR");
    static const char* const samples = std::getenv("HARNESS_PROBE_SAMPLES");

    ++swaps;
    if (dir != nullptr) {
        // GL keeps one flag per kind of error, so the loop is short.
        for (int i = 0; i < 16; ++i) {
            const GLenum e = glGetError();
            if (e == GL_NO_ERROR) {
                break;
            }
            if (errors++ == 0) {
                firstError = e;
            }
        }
        save(dir);
    }
    current = Frame{};
    real();
    if (samples != nullptr) {
        sample(samples);
    }
}
