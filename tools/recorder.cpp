/*
 * Wraps a handful of OpenGL calls so that they can be captured as data and issued again later.
 * Each wrapper hands its arguments to note(), then calls the real function, so drawing goes on as
 * usual during a recording. record() switches the capture on around one run of a drawing function
 * and cuts the flat list of calls into shapes, which draw() and outline() replay through the real
 * entry points. The flag and the list are shared by the whole program, so recordings cannot be
 * nested.
 */
#include "tools/recorder.hpp"

// The OpenGL entry points themselves, as the linker's --wrap names them.
// NOLINTBEGIN(bugprone-reserved-identifier): the linker's names
extern "C" {
void __real_glTranslatef(GLfloat x, GLfloat y, GLfloat z);
void __real_glScalef(GLfloat x, GLfloat y, GLfloat z);
void __real_glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z);
void __real_glBegin(GLenum mode);
void __real_glColor3f(GLfloat r, GLfloat g, GLfloat b);
void __real_glVertex2f(GLfloat x, GLfloat y);
void __real_glVertex3f(GLfloat x, GLfloat y, GLfloat z);
void __real_glEnd();
}

namespace recorder {
namespace {

bool recording = false;
std::vector<Call> calls;

void note(Call::Kind kind, GLenum mode, float a, float b, float c, float d)
{
    if (recording) {
        // Slots the call does not use hold 0: glScalef(2, 3, 1) is kept as {2, 3, 1, 0}.
        calls.push_back({kind, mode, {a, b, c, d}});
    }
}

} // namespace
} // namespace recorder

using recorder::Call;
using recorder::note;

extern "C" {
void __wrap_glTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    note(Call::translate, 0, x, y, z, 0);
    __real_glTranslatef(x, y, z);
}
void __wrap_glScalef(GLfloat x, GLfloat y, GLfloat z)
{
    note(Call::scale, 0, x, y, z, 0);
    __real_glScalef(x, y, z);
}
void __wrap_glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    note(Call::rotate, 0, angle, x, y, z);
    __real_glRotatef(angle, x, y, z);
}
void __wrap_glBegin(GLenum mode)
{
    note(Call::begin, mode, 0, 0, 0, 0);
    __real_glBegin(mode);
}
void __wrap_glColor3f(GLfloat r, GLfloat g, GLfloat b)
{
    note(Call::colour, 0, r, g, b, 0);
    __real_glColor3f(r, g, b);
}
// A vertex given in two coordinates is the same as one with z = 0.
void __wrap_glVertex2f(GLfloat x, GLfloat y)
{
    note(Call::vertex, 0, x, y, 0, 0);
    __real_glVertex2f(x, y);
}
void __wrap_glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    note(Call::vertex, 0, x, y, z, 0);
    __real_glVertex3f(x, y, z);
}
void __wrap_glEnd()
{
    note(Call::end, 0, 0, 0, 0, 0);
    __real_glEnd();
}
}
// NOLINTEND(bugprone-reserved-identifier)

namespace recorder {

void Call::replay() const
{
    const float* v = values;
    switch (kind) {
    case translate:
        // Calling the real function keeps a replay out of the list, even while a recording runs.
        __real_glTranslatef(v[0], v[1], v[2]);
        break;
    case scale:
        __real_glScalef(v[0], v[1], v[2]);
        break;
    case rotate:
        __real_glRotatef(v[0], v[1], v[2], v[3]);
        break;
    case begin:
        __real_glBegin(mode);
        break;
    case colour:
        __real_glColor3f(v[0], v[1], v[2]);
        break;
    case vertex:
        __real_glVertex3f(v[0], v[1], v[2]);
        break;
    case end:
        __real_glEnd();
        break;
    }
}

void Shape::draw() const
{
    // The transforms are not applied here; the caller sets the matrix first.
    for (const Call& call : drawing) {
        call.replay();
    }
}

void Shape::outline() const
{
    __real_glBegin(GL_LINE_LOOP);
    for (const Call& call : drawing) {
        // Recorded colours are skipped too, so the outline takes the colour current at the call.
        if (call.kind == Call::vertex) {
            call.replay();
        }
    }
    __real_glEnd();
}

std::vector<Shape> record(void (*draw)())
{
    calls.clear();
    recording = true;
    draw();
    recording = false;

    // The last shape is the one still being filled, so back() is valid from the first call on. Two
    // glEnds make three shapes, and the final pop leaves two; with no calls the result is empty.
    std::vector<Shape> shapes(1);
    for (const Call& call : calls) {
        Shape& shape = shapes.back();
        if (call.transforms()) {
            shape.transforms.push_back(call);
        } else {
            // A colour given before glBegin lands here as well, and is replayed ahead of it.
            shape.drawing.push_back(call);
        }
        if (call.kind == Call::end) {
            shapes.emplace_back();
        }
    }
    shapes.pop_back(); // whatever followed the last glEnd
    return shapes;
}

} // namespace recorder
