// Renders the README's pictures with the program's own handlers, in a real
// OpenGL context on a private Xvfb server, and writes them as PNG files.
//
//   pictures DIR    stills and the transformation-order figures into DIR,
//                   and the frames of one turn into DIR/frames/

#include "harness/desktop.hpp"
#include "harness/png.hpp"
#include "harness/program.hpp"

#include <GL/freeglut.h>

#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int size = 500;

// Writes what was just drawn (the back buffer) to `path`.
bool savePng(const std::string& path)
{
    std::string error;
    const bool ok =
        harness::writePng(harness::readGl(GL_BACK, size, size), path, &error);
    if (!ok) {
        std::fprintf(stderr, "pictures: cannot write %s: %s\n", path.c_str(),
                     error.c_str());
    }
    return ok;
}

// The program's own frame at the given angles.
bool still(const std::string& path, float triangle, float square)
{
    resize(size, size);
    xrot = triangle;
    yrot = square;
    display();
    return savePng(path);
}

// The triangle exactly as display() draws it, under whatever matrix is set.
void triangle()
{
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex3f(-0.25f, -0.25f, 0.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex3f(0.25f, -0.25f, 0.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex3f(-0.25f, 0.25f, 0.0f);
    glEnd();
}

// One panel of the figure: a view of (-0.5, -0.5)-(1, 1) with the axes and
// the program's window (the unit square) outlined, and the triangle drawn
// under the transformation calls that `transform` makes.
bool stage(const std::string& path, const std::function<void()>& transform)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(0, 0, size, size);
    gluOrtho2D(-0.5, 1.0, -0.5, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);

    glColor3f(0.6f, 0.6f, 0.6f);
    glBegin(GL_LINES);
    glVertex2f(-0.5f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glVertex2f(0.0f, -0.5f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glColor3f(0.3f, 0.3f, 0.3f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();

    glPushMatrix();
    transform();
    triangle();
    glPopMatrix();
    glFlush();
    return savePng(path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pictures DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string frames = dir + "/frames";
    mkdir(dir.c_str(), 0755);
    mkdir(frames.c_str(), 0755);

    harness::Desktop server(harness::WindowManager::none,
                            harness::Clock::now() + std::chrono::seconds(30));
    setenv("DISPLAY", server.name().c_str(), 1);
    harness::useSoftwareRenderer();
    glutInit(&argc, argv);
    glutInitWindowSize(size, size);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow("pictures");
    glutDisplayFunc([] {});
    init();

    bool ok = still(dir + "/start.png", 0, 0) &&
              still(dir + "/triangle-60.png", 60, 0) &&
              still(dir + "/triangle-90.png", 90, 0) &&
              still(dir + "/triangle-180.png", 180, 0) &&
              still(dir + "/square-60.png", 0, 60) &&
              still(dir + "/square-90.png", 0, 90);

    // Two turns of the triangle are three of the square: then both are back
    // where they started.  Every frame is 50 idle steps (10 and 15 degrees).
    for (int i = 0; ok && i < 72; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%02d.png", i);
        ok = still(frames + name, 10.0f * static_cast<float>(i),
                   15.0f * static_cast<float>(i));
    }

    // The stages of the triangle at 60 degrees.  The calls are written in
    // the order translate, scale, rotate, and each multiplies the current
    // matrix on the right, so the vertex is turned first: v' = T S R v.
    ok = ok &&
         stage(dir + "/stage-1-rotate.png",
               [] { glRotatef(60.0f, 1.0f, 0.0f, 0.0f); }) &&
         stage(dir + "/stage-2-scale.png",
               [] {
                   glScalef(0.5f, 0.5f, 0.5f);
                   glRotatef(60.0f, 1.0f, 0.0f, 0.0f);
               }) &&
         stage(dir + "/stage-3-translate.png",
               [] {
                   glTranslatef(0.25f, 0.5f, 0.0f);
                   glScalef(0.5f, 0.5f, 0.5f);
                   glRotatef(60.0f, 1.0f, 0.0f, 0.0f);
               }) &&
         // The same three calls written the other way round: the triangle
         // is moved first, and then scaled and turned about the scene's own
         // origin, so it swings round the window's bottom edge.
         stage(dir + "/reversed.png", [] {
             glRotatef(60.0f, 1.0f, 0.0f, 0.0f);
             glScalef(0.5f, 0.5f, 0.5f);
             glTranslatef(0.25f, 0.5f, 0.0f);
         });

    glutExit();
    return ok ? 0 : 1;
}
