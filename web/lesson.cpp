// Linked into the lesson's programs only (web/CMakeLists.txt), which share
// one page (lesson.html, lesson.js), each on a canvas of its own: the
// program's calls to GLUT that the page must see or steer are wrapped at
// link time (--wrap=glutInit, --wrap=glutIdleFunc, --wrap=glutMainLoop).
//
// - Which program a listener is: the listeners added to the window and
//   the document from glutInit to glutMainLoop are this program's, and the page
//   lets a key reach them only when the learner last clicked this program.
// - Still until asked: a program the page starts held (Module.held) shows
//   its first frame at the lesson's angle and makes no idle call, so draws
//   nothing more, until the page runs it (web_run), which it does once the
//   learner clicks it, and pauses again when it leaves the view.  The idle
//   calls are made as GLUT makes them, the first at once, then every 4 ms,
//   each by a timer of its own, which a pause takes back.

#include <GL/glut.h>
#include <emscripten.h>
#include <emscripten/eventloop.h>

// main.cpp's angles, in degrees.
extern float xrot;
extern float yrot;

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names
extern "C" void __real_glutInit(int* argc, char** argv);
extern "C" void __real_glutMainLoop();

namespace {

// The angle of the lesson's figures, at which a held program shows both
// shapes until it runs.
constexpr float heldAngle = 60.0f;

// What the page tells the program (lesson.js): whether it starts held, and
// whose listeners are being added.
EM_JS(int, startsHeld, (), { return Module.held ? 1 : 0; });
EM_JS(void, hearing, (int on), {
    if (Module.hearing) {
        Module.hearing(on ? true : false);
    }
});

void (*programIdle)() = nullptr;
bool running = true;
int next = 0; // the timer of the next idle call, if one is set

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

extern "C" {

void __wrap_glutInit(int* argc, char** argv)
{
    if (startsHeld() != 0) {
        running = false;
        xrot = heldAngle;
        yrot = heldAngle;
    }
    hearing(1);
    __real_glutInit(argc, argv);
}

// main's last call: what it has set up by then is the program's.
void __wrap_glutMainLoop()
{
    hearing(0);
    __real_glutMainLoop();
}

void __wrap_glutIdleFunc(void (*idle)())
{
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
