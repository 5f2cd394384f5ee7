// The benchmark's floor: the demo's window and idle cycle with nothing
// drawn.  Same 500 x 500 double-buffered RGB window at (50, 50), same clear
// colour; every idle call asks for a frame, and every frame only clears and
// swaps.  What the demo costs beyond this is its own.

#include <GL/glut.h>

void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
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
