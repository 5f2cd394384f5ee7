// The benchmark's references, built twice from this file.  `floor`: the
// demo's window and idle cycle with nothing drawn -- same 500 x 500
// double-buffered RGB window at (50, 50), same clear colour; every idle
// call asks for a frame, and every frame only clears and swaps.
// `triangle` (DRAW_TRIANGLE defined): the same, drawing one smooth-shaded
// triangle, its corners red, green and blue, so that what llvmpipe costs for
// drawing anything at all shows.  What the demo costs beyond these is its
// own.

#include <GL/glut.h>

void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
#ifdef DRAW_TRIANGLE
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex2f(-0.5f, -0.5f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex2f(0.5f, -0.5f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex2f(-0.5f, 0.5f);
    glEnd();
#endif
    glFlush();
    glutSwapBuffers();
}

void idle() { glutPostRedisplay(); }

void resize(int width, int height) { glViewport(0, 0, width, height); }

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitWindowPosition(50, 50);
    glutInitWindowSize(500, 500);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow("floor");
    glutDisplayFunc(display);
    glutReshapeFunc(resize);
    glutIdleFunc(idle);
    glClearColor(0.93f, 0.93f, 0.93f, 0.0f);
    glutMainLoop();
    return 0;
}
