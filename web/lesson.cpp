// Linked into the orders' modules (web/CMakeLists.txt), which share the
// lesson's page (lesson.html, lesson.js), each on a canvas of its own.
// The program's idle function is wrapped at link time
// (--wrap=glutIdleFunc), so that the page can hold a program still:
//
// A program that the page starts held (Module.held) shows its first frame
// at the lesson's angle and makes no idle call, so draws nothing more,
// until the page runs it (web_run), which it does once the learner clicks
// it, and pauses again when it leaves the view.  The idle calls are made
// as GLUT makes them, the first at once, then every 4 ms, each by a timer
// of its own, which a pause takes back.

#include <GL/glut.h>
#include <emscripten.h>
#include <emscripten/eventloop.h>

// main.cpp's angles, in degrees.
extern float xrot;
extern float yrot;

namespace {

// The angle of the lesson's figures, at which a held program shows both
// shapes until it runs.
constexpr float heldAngle = 60.0f;

// NOLINTNEXTLINE: Emscripten's macro, which defines startsHeld in JavaScript
EM_JS(int, startsHeld, (), { return Module.held ? 1 : 0; });

void (*programIdle)() = nullptr;
bool running = true;
bool known = false; // whether the page has said if the program is held
int next = 0;       // the timer of the next idle call, if one is set

void idleCall(void* /*data*/)
{
    next = 0;
    programIdle();
    next = emscripten_set_timeout(idleCall, 4, nullptr);
}

// Takes back the next idle call, if any, and sets one if the program is to
// run.
void restart()
{
    if (next != 0) {
        emscripten_clear_timeout(next);
        next = 0;
    }
    if (running && programIdle != nullptr) {
        next = emscripten_set_timeout(idleCall, 0, nullptr);
    }
}

} // namespace

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names
extern "C" {

// main registers its idle function before its first frame: a held
// program is put at the lesson's angle then.
void __wrap_glutIdleFunc(void (*idle)())
{
    if (!known) {
        known = true;
        if (startsHeld() != 0) {
            running = false;
            xrot = heldAngle;
            yrot = heldAngle;
        }
    }
    programIdle = idle;
    restart();
}

// Called by the page: 1 runs the program, 0 pauses it.
EMSCRIPTEN_KEEPALIVE void web_run(int on)
{
    if ((on != 0) != running) {
        running = on != 0;
        restart();
    }
}

} // extern "C"
// NOLINTEND(bugprone-reserved-identifier)
