// The program's own handlers, called directly in a real OpenGL context on a
// private Xvfb server, with the pictures they draw read back from the GPU's
// (here: llvmpipe's) back buffer.

#include "support/desktop.hpp"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

// The program's translation unit, linked in with its `main` renamed.
extern float xrot;
extern float yrot;
extern bool fullscreen;
bool init();
void resize(int width, int height);
void display();
void idle();
void keyboard(unsigned char key, int x, int y);
void specialKeyboard(int key, int x, int y);

namespace {

using desktop::Image;
using desktop::Rgb;

std::unique_ptr<desktop::Desktop> server;

// Makes the window `width` x `height` and lets the toolkit carry it out.
void sizeWindow(int width, int height)
{
    glutReshapeWindow(width, height);
    desktop::waitFor([&] {
        glutMainLoopEvent();
        return glutGet(GLUT_WINDOW_WIDTH) == width &&
               glutGet(GLUT_WINDOW_HEIGHT) == height;
    });
    // Mesa takes up a drawable's new size at the next buffer swap.
    glutSwapBuffers();
    resize(width, height);
}

// Draws one frame at the given angles and reads back what it drew.
Image frame(float triangle, float square)
{
    xrot = triangle;
    yrot = square;
    display();
    Image image;
    image.width = glutGet(GLUT_WINDOW_WIDTH);
    image.height = glutGet(GLUT_WINDOW_HEIGHT);
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, image.width, image.height, GL_RGB, GL_UNSIGNED_BYTE,
                 image.rgb.data());
    return image;
}

bool isGrey(Rgb c) { return c.r == 237 && c.g == 237 && c.b == 237; }

// Bounding box of the pixels that are not background, in columns [x0, x1).
struct Box {
    int left = 1 << 20, bottom = 1 << 20, right = -1, top = -1;
    bool empty() const { return right < 0; }
};

Box shapeIn(const Image& image, int x0, int x1)
{
    Box box;
    for (int y = 0; y < image.height; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (!isGrey(image.at(x, y))) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.bottom = std::min(box.bottom, y);
                box.top = std::max(box.top, y);
            }
        }
    }
    return box;
}

// A colour close to pure `want`, as a corner of the blended triangle is.
void expectNear(Rgb got, Rgb want, int tolerance, const char* where)
{
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};

class Handlers : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sizeWindow(500, 500);
        xrot = 0.0f;
        yrot = 0.0f;
        fullscreen = false;
    }
};

TEST_F(Handlers, RunsOnMesasSoftwareRenderer)
{
    const auto* renderer =
        reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(std::strstr(renderer, "llvmpipe"), nullptr) << renderer;
}

TEST_F(Handlers, FirstPictureShowsBothShapesFaceOnOnGrey)
{
    const Image image = frame(0.0f, 0.0f);

    for (const auto& [x, y] : {std::pair{0, 0},
                               {499, 499},
                               {0, 499},
                               {499, 0},
                               {250, 250},
                               {125, 150},
                               {180, 300}}) {
        EXPECT_TRUE(isGrey(image.at(x, y))) << x << "," << y;
    }

    // Triangle: right angle red at the lower left, green lower right, blue
    // upper left, the colours blending towards the middle.
    expectNear(image.at(63, 188), red, 12, "red corner");
    expectNear(image.at(184, 188), green, 12, "green corner");
    expectNear(image.at(63, 309), blue, 12, "blue corner");
    expectNear(image.at(104, 229), {85, 85, 85}, 12, "centroid");
    expectNear(image.at(124, 187), {128, 128, 0}, 12, "bottom edge middle");

    // Square: solid blue, 125 x 125 round (375, 250).
    for (const auto& [x, y] : {std::pair{375, 250},
                               {312, 187},
                               {436, 311},
                               {312, 311},
                               {436, 187}}) {
        expectNear(image.at(x, y), blue, 0, "square");
    }

    const Box triangle = shapeIn(image, 0, 250);
    EXPECT_EQ(triangle.left, 62);
    EXPECT_EQ(triangle.right, 186);
    EXPECT_EQ(triangle.bottom, 187);
    EXPECT_EQ(triangle.top, 311);
    const Box square = shapeIn(image, 250, 500);
    EXPECT_EQ(square.left, 312);
    EXPECT_EQ(square.right, 436);
    EXPECT_EQ(square.bottom, 187);
    EXPECT_EQ(square.top, 311);
}

// The triangle turns about the horizontal line through its model origin
// (125, 250); its visible height is 125 |cos xrot|.
TEST_F(Handlers, TriangleTurnsAboutX)
{
    struct Case {
        float angle;
        int bottom, top; // expected rows, or -1 for nothing drawn
    };
    for (const Case c : {Case{0, 187, 311},
                         {60, 219, 280},
                         {90, -1, -1},
                         {120, 219, 280},
                         {180, 187, 311},
                         {270, -1, -1},
                         {300, 219, 280},
                         {360, 187, 311}}) {
        const Box box = shapeIn(frame(c.angle, 90.0f), 0, 500);
        if (c.top < 0) {
            EXPECT_TRUE(box.empty()) << c.angle;
            continue;
        }
        EXPECT_NEAR(box.left, 62, 1) << c.angle;
        EXPECT_NEAR(box.right, 186, 1) << c.angle;
        EXPECT_NEAR(box.bottom, c.bottom, 1) << c.angle;
        EXPECT_NEAR(box.top, c.top, 1) << c.angle;
    }
}

TEST_F(Handlers, TriangleIsFlippedTopToBottomAt180)
{
    const Image image = frame(180.0f, 0.0f);
    expectNear(image.at(63, 311), red, 12, "red corner");
    expectNear(image.at(184, 311), green, 12, "green corner");
    expectNear(image.at(63, 190), blue, 12, "blue corner");
    EXPECT_TRUE(isGrey(image.at(180, 200)));
}

// The square turns about the vertical line through its centre (375, 250);
// its visible width is 125 |cos yrot|, and its back is the same blue.
TEST_F(Handlers, SquareTurnsAboutY)
{
    struct Case {
        float angle;
        int left, right; // expected columns, or -1 for nothing drawn
    };
    for (const Case c : {Case{0, 312, 436},
                         {60, 344, 405},
                         {90, -1, -1},
                         {150, 321, 428},
                         {180, 312, 436},
                         {270, -1, -1}}) {
        const Image image = frame(90.0f, c.angle);
        const Box box = shapeIn(image, 0, 500);
        if (c.right < 0) {
            EXPECT_TRUE(box.empty()) << c.angle;
            continue;
        }
        EXPECT_NEAR(box.left, c.left, 1) << c.angle;
        EXPECT_NEAR(box.right, c.right, 1) << c.angle;
        EXPECT_EQ(box.bottom, 187) << c.angle;
        EXPECT_EQ(box.top, 311) << c.angle;
        expectNear(image.at(375, 250), blue, 0, "centre");
    }
}

// The unit square fills the window whatever its shape: at 800 x 400 both
// shapes are twice as wide as high, their origins at 1/4 and 3/4 of the
// width and at half the height.
TEST_F(Handlers, StretchesWithTheWindow)
{
    sizeWindow(800, 400);
    const Image image = frame(0.0f, 0.0f);
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 400);

    const Box triangle = shapeIn(image, 0, 400);
    EXPECT_EQ(triangle.left, 100);
    EXPECT_NEAR(triangle.right, 299, 1); // the green corner is a sliver
    EXPECT_EQ(triangle.bottom, 150);
    EXPECT_EQ(triangle.top, 249);
    const Box square = shapeIn(image, 400, 800);
    EXPECT_EQ(square.left, 500);
    EXPECT_EQ(square.right, 699);
    EXPECT_EQ(square.bottom, 150);
    EXPECT_EQ(square.top, 249);
    expectNear(image.at(101, 151), red, 12, "red corner");
}

TEST_F(Handlers, ZeroSizeWindowIsNoError)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    resize(0, 0);
    display();
    resize(500, 0);
    display();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    resize(500, 500);
    const Box square = shapeIn(frame(0.0f, 0.0f), 250, 500);
    EXPECT_EQ(square.left, 312);
}

// Whatever was drawn and however the window was sized, the clear colour
// stays light grey and every frame leaves the model-view matrix as it
// found it.
TEST_F(Handlers, LeavesGlStateAsItFoundIt)
{
    sizeWindow(640, 200);
    frame(33.0f, 71.0f);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.93f);
    EXPECT_FLOAT_EQ(clear[1], 0.93f);
    EXPECT_FLOAT_EQ(clear[2], 0.93f);
    EXPECT_FLOAT_EQ(clear[3], 0.0f);

    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
}

TEST_F(Handlers, IdleStepsBothAngles)
{
    idle();
    EXPECT_EQ(xrot, 0.2f);
    EXPECT_EQ(yrot, 0.3f);
    idle();
    EXPECT_EQ(xrot, 0.2f + 0.2f);
    EXPECT_EQ(yrot, 0.3f + 0.3f);
}

TEST_F(Handlers, IdleWrapsPast360WithoutLosingTheStep)
{
    xrot = 359.9f;
    yrot = 359.8f;
    idle();
    EXPECT_NEAR(xrot, 0.1f, 1e-4);
    EXPECT_NEAR(yrot, 0.1f, 1e-4);
}

// Tens of millions of frames, far past the point where a float that kept
// growing would round the steps away: every step stays 0.2 and 0.3, the
// angles stay in [0, 360), and the square still makes 1.5 turns for each
// of the triangle's.
TEST_F(Handlers, AnglesKeepTheirStepsForever)
{
    constexpr long calls = 30'000'000;
    long xTurns = 0;
    long yTurns = 0;
    float worstX = 0.0f;
    float worstY = 0.0f;
    for (long i = 0; i < calls; ++i) {
        const float x = xrot;
        const float y = yrot;
        idle();
        ASSERT_TRUE(xrot >= 0.0f && xrot < 360.0f) << i << ": " << xrot;
        ASSERT_TRUE(yrot >= 0.0f && yrot < 360.0f) << i << ": " << yrot;
        float dx = xrot - x;
        float dy = yrot - y;
        if (dx < 0.0f) {
            dx += 360.0f;
            ++xTurns;
        }
        if (dy < 0.0f) {
            dy += 360.0f;
            ++yTurns;
        }
        worstX = std::max(worstX, std::abs(dx - 0.2f));
        worstY = std::max(worstY, std::abs(dy - 0.3f));
    }
    EXPECT_LT(worstX, 1e-4f);
    EXPECT_LT(worstY, 1e-4f);
    EXPECT_NEAR(xTurns, calls * 0.2 / 360, 2);
    EXPECT_NEAR(yTurns, calls * 0.3 / 360, 2);
}

TEST_F(Handlers, OnlyEscAndF1DoAnything)
{
    xrot = 12.0f;
    yrot = 34.0f;
    for (int key = 0; key < 256; ++key) {
        if (key != 27) {
            keyboard(static_cast<unsigned char>(key), 10, 10);
        }
    }
    for (const int key :
         {GLUT_KEY_F2, GLUT_KEY_F3, GLUT_KEY_F12, GLUT_KEY_LEFT, GLUT_KEY_UP,
          GLUT_KEY_RIGHT, GLUT_KEY_DOWN, GLUT_KEY_PAGE_UP, GLUT_KEY_PAGE_DOWN,
          GLUT_KEY_HOME, GLUT_KEY_END, GLUT_KEY_INSERT}) {
        specialKeyboard(key, 10, 10);
    }
    EXPECT_FALSE(fullscreen);
    EXPECT_EQ(xrot, 12.0f);
    EXPECT_EQ(yrot, 34.0f);
}

TEST_F(Handlers, EscEndsTheProcessWithStatus1)
{
    EXPECT_EXIT(keyboard(27, 0, 0), ::testing::ExitedWithCode(1), "");
}

} // namespace

// One window on a private X server serves every test; a death test's child
// makes its own.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    server = std::make_unique<desktop::Desktop>(desktop::Desktop::Wm::none);
    setenv("DISPLAY", server->name().c_str(), 1);
    desktop::useSoftwareRenderer();

    glutInit(&argc, argv);
    glutInitWindowSize(500, 500);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow("handlers");
    glutDisplayFunc([] {});
    init();

    const int result = RUN_ALL_TESTS();
    glutExit();
    server.reset();
    return result;
}
