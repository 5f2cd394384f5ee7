// 10 - Transformations
//
// Shows how one fixed sequence of model transformations -- translate, then
// scale, then rotate -- places, sizes and turns a shape.  On the left a
// colour-blended right-angled triangle turns about the X axis; on the right a
// blue square turns about the Y axis.  Both angles advance a little every
// time the event loop is idle.
//
// Keys:
//   Esc  quit (exit status 1)
//   F1   switch between full screen and the 500 x 500 window at (50, 50)

#ifdef __APPLE__
#define GL_SILENCE_DEPRECATION
#include <GLUT/glut.h>
#else
#include <GL/glut.h>
#endif

#include <cstdlib>

float xrot = 0.0f; // triangle's angle about X, in degrees, kept in [0, 360)
float yrot = 0.0f; // square's angle about Y, in degrees, kept in [0, 360)
bool fullscreen = false; // true after an odd number of F1 presses

// One-time OpenGL state: the light grey background.
bool init()
{
    glClearColor(0.93f, 0.93f, 0.93f, 0.0f);
    return true;
}

// Maps the unit square (0, 0)-(1, 1) onto the whole window, whatever its shape.
void resize(int width, int height)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Not a matrix, though it sits among the projection calls: it picks the
    // pixels of the window that the scene fills.
    glViewport(0, 0, width, height);
    // Orthographic, with no perspective: a shape turned about X shows only
    // as its height shrinking, one turned about Y as its width.
    gluOrtho2D(0.0, 1.0, 0.0, 1.0);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Draws both shapes at their current angles on a cleared background.
void display()
{
    glClear(GL_COLOR_BUFFER_BIT);

    // The calls read translate, scale, rotate, but each one multiplies the
    // current matrix on the right, so every vertex is first turned about the
    // shape's own origin, then scaled, then moved to its place.
    glPushMatrix();
    glTranslatef(0.25f, 0.5f, 0.0f);
    glScalef(0.5f, 0.5f, 0.5f);
    glRotatef(xrot, 1.0f, 0.0f, 0.0f);
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(-0.25f, -0.25f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.25f, -0.25f, 0.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(-0.25f, 0.25f, 0.0f);
    glEnd();
    glPopMatrix();

    // Same order for the square; push and pop keep the two shapes apart.
    glPushMatrix();
    glTranslatef(0.75f, 0.5f, 0.0f);
    glScalef(0.5f, 0.5f, 0.5f);
    glRotatef(yrot, 0.0f, 1.0f, 0.0f);
    glBegin(GL_QUADS);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex2f(-0.25f, -0.25f);
    glVertex2f(0.25f, -0.25f);
    glVertex2f(0.25f, 0.25f);
    glVertex2f(-0.25f, 0.25f);
    glEnd();
    glPopMatrix();

    // The swap implies a flush; the explicit one is kept all the same.
    glFlush();
    glutSwapBuffers();
}

// Advances both angles one step and asks for the next frame.  The angles
// wrap at 360: in a float that kept growing, rounding would change the
// steps and in the end stop them (tools/float_steps prints the figures).
void idle()
{
    xrot += 0.2f;
    if (xrot >= 360.0f) {
        xrot -= 360.0f;
    }
    yrot += 0.3f;
    if (yrot >= 360.0f) {
        yrot -= 360.0f;
    }
    glutPostRedisplay();
}

// Esc (character 27) ends the process at once, with exit status 1.
void keyboard(unsigned char key, int /*x*/, int /*y*/)
{
    if (key == 27) {
        std::exit(1);
    }
}

// F1 toggles full screen; leaving it always returns to the start-up geometry.
void specialKeyboard(int key, int /*x*/, int /*y*/)
{
    if (key != GLUT_KEY_F1) {
        return;
    }
    fullscreen = !fullscreen;
    if (fullscreen) {
        glutFullScreen();
    } else {
        glutReshapeWindow(500, 500);
        glutPositionWindow(50, 50);
    }
}

int main(int argc, char** argv)
{
    // glutInit comes first, so the window geometry below replaces any that
    // the toolkit took from the command line.
    glutInit(&argc, argv);
    glutInitWindowPosition(50, 50);
    glutInitWindowSize(500, 500);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow("10 - Transformations");

    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    glutSpecialFunc(specialKeyboard);
    glutReshapeFunc(resize);
    glutIdleFunc(idle);

    if (!init()) {
        return 1;
    }
    glutMainLoop();
    return 0;
}
