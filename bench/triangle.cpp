// The benchmark's second reference: the floor program that also draws one
// smooth-shaded triangle, its corners red, green and blue.  What llvmpipe
// costs for drawing anything at all shows here; what the demo costs beyond
// this is its own.

#include <GL/glut.h>

void display()
{
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex2f(-0.5f, -0.5f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex2f(0.5f, -0.5f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex2f(-0.5f, 0.5f);
    glEnd();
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
    glutCreateWindow("triangle");
    glutDisplayFunc(display);
    glutReshapeFunc(resize);
    glutIdleFunc(idle);
    glClearColor(0.93f, 0.93f, 0.93f, 0.0f);
    glutMainLoop();
    return 0;
}
