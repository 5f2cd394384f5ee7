// The benchmark's references, built twice from this file (and once more
// with Emscripten, for the web page's row: web/CMakeLists.txt here).
// `floor`: the demo's window and idle cycle with nothing drawn -- the same
// double-buffered RGB window, its title, size and place and its clear
// colour taken from the facts the tests hold the demo to; every
// idle call asks for a frame, and every frame only clears and swaps.
// `small_triangle` (DRAW_SMALL_TRIANGLE defined): the same, drawing one
// small smooth-shaded triangle, its corners red, green and blue, 50 pixels
// along each leg: three vertices and 1 250 pixels, less than the demo's two
// shapes draw (seven vertices, each shape turned, scaled and moved; up to
// about 23 000 pixels), so that it costs less than the demo while what
// llvmpipe takes for drawing anything at all shows.  What the demo costs
// beyond these is its own.  NO_IDLE (the web row only): no idle function;
// each frame asks for the next one itself, so that the idle timer's cost
// shows against the floor.

#include "harness/facts.hpp"

#include <GL/glut.h>

void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
#ifdef DRAW_SMALL_TRIANGLE
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex2f(-0.1f, -0.1f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex2f(0.1f, -0.1f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex2f(-0.1f, 0.1f);
    glEnd();
#endif
    glFlush();
    glutSwapBuffers();
#ifdef NO_IDLE
    glutPostRedisplay();
#endif
}

#ifndef NO_IDLE
void idle() { glutPostRedisplay(); }
#endif

void resize(int width, int height) { glViewport(0, 0, width, height); }

int main(int argc, char** argv)
{
    namespace facts = harness::facts;
    glutInit(&argc, argv);
    glutInitWindowPosition(facts::startX, facts::startY);
    glutInitWindowSize(facts::startWidth, facts::startHeight);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow(facts::title);
    glutDisplayFunc(display);
    glutReshapeFunc(resize);
#ifndef NO_IDLE
    glutIdleFunc(idle);
#endif
    const auto& clear = facts::clearColour;
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glutMainLoop();
    return 0;
}
