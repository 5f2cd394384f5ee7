// Forced into the web build only (-include), ahead of main.cpp.
//
// Emscripten's emulation of immediate mode (glBegin ... glEnd) assumes
// that every vertex between glBegin and glEnd brings the same attributes:
// it takes the size of one vertex from the attributes it has seen once and
// divides the bytes given by that.  The triangle gives a colour before each
// of its vertices and comes out right; the square gives one colour and
// then four vertices, which the emulation reads as 68 bytes of 20-byte
// vertices, 3.4 of them: it draws a tall slanted shape in place of the
// square, or, with assertions on, stops at the first frame.
//
// So, in the web build, a colour given between glBegin and glEnd is only
// noted, and every vertex is preceded by the colour then current, as if
// the program had given it again: one colour per vertex, whatever the
// program gives.  What OpenGL draws is the same, as a vertex takes the
// colour current when it is given.
#pragma once

#include <GL/gl.h>

namespace gl_compat {

inline GLfloat colour[3] = {1.0f, 1.0f, 1.0f}; // OpenGL's starting colour
inline bool drawing = false;                   // between glBegin and glEnd

inline void begin(GLenum mode)
{
    drawing = true;
    ::glBegin(mode);
}

inline void end()
{
    drawing = false;
    ::glEnd();
}

inline void color3f(GLfloat red, GLfloat green, GLfloat blue)
{
    colour[0] = red;
    colour[1] = green;
    colour[2] = blue;
    if (!drawing) {
        ::glColor3f(red, green, blue);
    }
}

inline void vertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    ::glColor3f(colour[0], colour[1], colour[2]);
    ::glVertex3f(x, y, z);
}

inline void vertex2f(GLfloat x, GLfloat y)
{
    ::glColor3f(colour[0], colour[1], colour[2]);
    ::glVertex2f(x, y);
}

} // namespace gl_compat

#define glBegin(mode) gl_compat::begin(mode)
#define glEnd() gl_compat::end()
#define glColor3f(red, green, blue) gl_compat::color3f(red, green, blue)
#define glVertex3f(x, y, z) gl_compat::vertex3f(x, y, z)
#define glVertex2f(x, y) gl_compat::vertex2f(x, y)
