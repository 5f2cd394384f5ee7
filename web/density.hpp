// Forced into the web build only (-include), ahead of main.cpp.
//
// The page shows the canvas at 500 x 500 CSS pixels, and in full screen at
// the size of the screen (web/shell.html's style).  GLUT gives the canvas a
// backing store of as many pixels as it is given CSS pixels (at the start,
// on glutReshapeWindow, into and out of full screen), which a screen of
// devicePixelRatio 2 shows at twice that size, blurred.
//
// So, in the web build, the program's resize function is registered
// through fit(): each time GLUT reports a new size, the backing store is
// made the canvas's displayed size times devicePixelRatio, and the
// program's resize is given that size, which its projection fills as it
// fills any window.  Emscripten's own handler of full-screen changes runs
// after GLUT's and puts GLUT's size back, so fit() runs again once the
// change has reached the window, the last to hear of it; and on the
// window's resize events, which come too when the density changes (the
// browser's zoom, a move to another screen).
#pragma once

#include <GL/glut.h>
#include <cmath>
#include <emscripten/html5.h>

namespace density {

inline void (*programResize)(int, int) = nullptr;

inline void fit()
{
    double cssWidth = 0.0;
    double cssHeight = 0.0;
    emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
    const double ratio = emscripten_get_device_pixel_ratio();
    const int width = static_cast<int>(std::lround(cssWidth * ratio));
    const int height = static_cast<int>(std::lround(cssHeight * ratio));
    int oldWidth = 0;
    int oldHeight = 0;
    emscripten_get_canvas_element_size("#canvas", &oldWidth, &oldHeight);
    // Setting a canvas's size, even to the same, clears it.
    if (width != oldWidth || height != oldHeight) {
        emscripten_set_canvas_element_size("#canvas", width, height);
    }
    if (programResize != nullptr) {
        programResize(width, height);
    }
}

inline void reshaped(int /*width*/, int /*height*/) { fit(); }

inline void refit()
{
    fit();
    glutPostRedisplay();
}

inline EM_BOOL
fullscreenChanged(int /*type*/,
                  const EmscriptenFullscreenChangeEvent* /*event*/,
                  void* /*data*/)
{
    refit();
    return EM_FALSE;
}

inline EM_BOOL windowResized(int /*type*/, const EmscriptenUiEvent* /*event*/,
                             void* /*data*/)
{
    refit();
    return EM_FALSE;
}

inline void reshapeFunc(void (*resize)(int, int))
{
    programResize = resize;
    ::glutReshapeFunc(reshaped);
    emscripten_set_fullscreenchange_callback(
        EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, fullscreenChanged);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr,
                                   EM_FALSE, windowResized);
}

} // namespace density

#define glutReshapeFunc(resize) density::reshapeFunc(resize)
