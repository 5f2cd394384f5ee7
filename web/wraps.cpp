// What the web build changes of the program's calls.  The linker sends the
// program's calls of the functions below to __wrap_NAME (--wrap=NAME, by
// web_program in web/emscripten.cmake); __real_NAME is the function itself.
// Each instance of the program on a page has its own memory, so the state
// here is its own too, and the canvas it fits is its own (Module.canvas).

#include <GL/glut.h>
#include <cmath>
#include <emscripten.h>
#include <emscripten/html5.h>

// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names
extern "C" {
void __real_glBegin(GLenum mode);
void __real_glEnd();
void __real_glColor3f(GLfloat red, GLfloat green, GLfloat blue);
void __real_glVertex2f(GLfloat x, GLfloat y);
void __real_glVertex3f(GLfloat x, GLfloat y, GLfloat z);
void __real_glutReshapeFunc(void (*resize)(int, int));
void __real_glutMainLoop();
}

// On the desktop glutMainLoop never returns: the program runs until it
// calls exit.  Emscripten's returns to the browser (it throws, to unwind
// main) and, in a build whose runtime may exit (web_program's), ends the
// runtime once nothing of its own is pending: at once for a program that
// asks for each frame from the last instead of from an idle function, or
// whose idle function is taken away.  So the runtime is kept until the
// program calls exit, as on the desktop.
namespace {
// NOLINTNEXTLINE: Emscripten's macro, which defines keepRunning in JavaScript
EM_JS(void, keepRunning, (), { noExitRuntime = true; });
} // namespace

extern "C" void __wrap_glutMainLoop()
{
    keepRunning();
    __real_glutMainLoop();
}

// Esc ends the program with std::exit(1).  In a browser, exit() alone
// does not end it: Emscripten keeps the program's runtime alive while a
// timer of its own is pending, and GLUT's idle timer always is, so the
// program's idle function and the frames it asks for would go on.
// emscripten_force_exit ends the runtime all the same, kept or not, in a
// build whose runtime may exit: the exit handlers run (GLUT's takes its
// key and mouse listeners off the page), no callback of the program runs
// any more, and Module.onExit gets the status, which the page shows.
extern "C" [[noreturn]] void __wrap_exit(int status)
{
    emscripten_force_exit(status);
}

// Emscripten's emulation of immediate mode (glBegin ... glEnd) assumes
// that every vertex between glBegin and glEnd brings the same attributes:
// it takes the size of one vertex from the attributes it has seen once and
// divides the bytes given by that.  The triangle gives a colour before each
// of its vertices and comes out right; the square gives one colour and
// then four vertices, which the emulation reads as 68 bytes of 20-byte
// vertices, 3.4 of them: it draws a tall slanted shape in place of the
// square, or, with assertions on, stops at the first frame.
//
// So a colour given between glBegin and glEnd is only noted, and every
// vertex is preceded by the colour then current, as if the program had
// given it again: one colour per vertex, whatever the program gives.  What
// OpenGL draws is the same, as a vertex takes the colour current when it
// is given.
namespace {

GLfloat colour[3] = {1.0f, 1.0f, 1.0f}; // OpenGL's starting colour
bool drawing = false;                   // between glBegin and glEnd

void giveColour() { __real_glColor3f(colour[0], colour[1], colour[2]); }

} // namespace

extern "C" {
void __wrap_glBegin(GLenum mode)
{
    drawing = true;
    __real_glBegin(mode);
}

void __wrap_glEnd()
{
    drawing = false;
    __real_glEnd();
}

void __wrap_glColor3f(GLfloat red, GLfloat green, GLfloat blue)
{
    colour[0] = red;
    colour[1] = green;
    colour[2] = blue;
    if (!drawing) {
        giveColour();
    }
}

void __wrap_glVertex2f(GLfloat x, GLfloat y)
{
    giveColour();
    __real_glVertex2f(x, y);
}

void __wrap_glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    giveColour();
    __real_glVertex3f(x, y, z);
}
}

// The page shows the canvas at a size of its own in CSS pixels, and in
// full screen at the size of the screen (the page's style).  GLUT gives
// the canvas a backing store of as many pixels as it is given CSS pixels
// (at the start, on glutReshapeWindow, into and out of full screen), which
// a screen of devicePixelRatio 2 shows at twice that size, blurred.
//
// So the program's resize function is registered through fit(): each time
// GLUT reports a new size, the backing store is made the canvas's
// displayed size times devicePixelRatio, and the program's resize is given
// that size, which its projection fills as it fills any window.
// Emscripten's own handler of full-screen changes runs after GLUT's and
// puts GLUT's size back, so fit() runs again once the change has reached
// the window, the last to hear of it; and on the window's resize events,
// which come too when the density changes (the browser's zoom, a move to
// another screen).
namespace {

// This instance's canvas, Module.canvas, by a name that Emscripten's HTML5
// functions look up in this instance's own table of targets
// (specialHTMLTargets, which those functions, called below, bring into the
// build): a selector such as "#canvas" would find one canvas of the page
// for every instance.
const char* const canvas = "!canvas";

// NOLINTNEXTLINE: Emscripten's macro, which defines nameCanvas in JavaScript
EM_JS(void, nameCanvas, (const char* name),
      { specialHTMLTargets[UTF8ToString(name)] = Module.canvas; });

void (*programResize)(int, int) = nullptr;

void fit()
{
    double cssWidth = 0.0;
    double cssHeight = 0.0;
    emscripten_get_element_css_size(canvas, &cssWidth, &cssHeight);
    const double ratio = emscripten_get_device_pixel_ratio();
    const int width = static_cast<int>(std::lround(cssWidth * ratio));
    const int height = static_cast<int>(std::lround(cssHeight * ratio));
    int oldWidth = 0;
    int oldHeight = 0;
    emscripten_get_canvas_element_size(canvas, &oldWidth, &oldHeight);
    // Setting a canvas's size, even to the same, clears it.
    if (width != oldWidth || height != oldHeight) {
        emscripten_set_canvas_element_size(canvas, width, height);
    }
    if (programResize != nullptr) {
        programResize(width, height);
    }
}

void reshaped(int /*width*/, int /*height*/) { fit(); }

void refit()
{
    fit();
    glutPostRedisplay();
}

EM_BOOL fullscreenChanged(int /*type*/,
                          const EmscriptenFullscreenChangeEvent* /*event*/,
                          void* /*data*/)
{
    refit();
    return EM_FALSE;
}

EM_BOOL windowResized(int /*type*/, const EmscriptenUiEvent* /*event*/,
                      void* /*data*/)
{
    refit();
    return EM_FALSE;
}

} // namespace

extern "C" void __wrap_glutReshapeFunc(void (*resize)(int, int))
{
    nameCanvas(canvas);
    programResize = resize;
    __real_glutReshapeFunc(reshaped);
    emscripten_set_fullscreenchange_callback(
        EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, fullscreenChanged);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr,
                                   EM_FALSE, windowResized);
}
// NOLINTEND(bugprone-reserved-identifier)
