// The program's own drawing calls, recorded while it draws a frame, so that
// the picture tool can draw the program's shapes under matrices of its own.
//
// The tool is linked with -Wl,--wrap for each OpenGL call below (see
// tools/CMakeLists.txt): every call of glVertex3f, the program's and the
// tool's alike, reaches __wrap_glVertex3f, which notes it while a
// recording runs and always passes it on to OpenGL.
#pragma once

#include <GL/gl.h>

#include <vector>

namespace recorder {

// One recorded call and its arguments.
struct Call {
    enum Kind { translate, scale, rotate, begin, colour, vertex, end };
    Kind kind;
    GLenum mode;     // glBegin's
    float values[4]; // the float arguments, as many as the call takes
    bool transforms() const
    {
        return kind == translate || kind == scale || kind == rotate;
    }
    void replay() const;
};

// One glBegin .. glEnd of a frame, with the transformation calls that
// were made for it (those since the previous shape's glEnd), in the
// order in which the program made them.
struct Shape {
    std::vector<Call> transforms;
    std::vector<Call> drawing; // glBegin, colours and vertices, glEnd

    // Replays the drawing calls as made.
    void draw() const;
    // Replays only the vertices, joined up in one line loop.
    void outline() const;
};

// The shapes that `draw` draws, in the order it draws them.
std::vector<Shape> record(void (*draw)());

} // namespace recorder
