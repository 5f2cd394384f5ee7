// Forced into the web build only (-include), ahead of main.cpp.
//
// Esc ends the program with std::exit(1).  In a browser, exit() alone
// does not end it: Emscripten keeps the program's runtime alive while a
// timer of its own is pending, and GLUT's idle timer always is, so the
// program's idle function and the frames it asks for would go on.
// emscripten_force_exit ends the runtime all the same, in a build linked
// with -sEXIT_RUNTIME=1 (web/CMakeLists.txt): the exit handlers run
// (GLUT's takes its key and mouse listeners off the page), no callback of
// the program runs any more, and Module.onExit gets the status, which the
// page shows.  So, in the web build, exit is emscripten_force_exit.
//
// Defined after <cstdlib> and <emscripten.h>, which are then not read
// again, so that their own declarations keep their names.
#pragma once

#include <cstdlib>
#include <emscripten.h>

// main.cpp calls it as std::exit.
namespace std {
using ::emscripten_force_exit;
} // namespace std

#define exit(status) emscripten_force_exit(status)
