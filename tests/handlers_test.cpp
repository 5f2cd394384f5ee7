// The program's own handlers, called directly in a real OpenGL context on a
// private Xvfb server, with the pictures they draw read back from the GPU's
// (here: llvmpipe's) back buffer; and its key handlers as the toolkit calls
// them for real keys, typed through XTest at its window.

#include "key_behaviours.hpp"

#include "harness/desktops.hpp"
#include "harness/facts.hpp"
#include "harness/program.hpp"
#include "harness/scene.hpp"
#include "harness/x_client.hpp"

#include <GL/freeglut.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

// The toolkit's swap, wrapped at link time (see CMakeLists.txt): after a
// swap the back buffer's contents are undefined, so the frame is read just
// before it.
extern "C" void
__real_glutSwapBuffers(); // NOLINT(bugprone-reserved-identifier)
extern "C" void
__wrap_glutSwapBuffers(); // NOLINT(bugprone-reserved-identifier)

namespace {

using harness::Angles;
using harness::Image;
namespace facts = harness::facts;
using namespace std::chrono_literals;

// Makes the window `width` x `height` and lets the toolkit carry it out.
void sizeWindow(int width, int height)
{
    glutReshapeWindow(width, height);
    ASSERT_TRUE(harness::pollFor([&] {
        glutMainLoopEvent();
        return glutGet(GLUT_WINDOW_WIDTH) == width &&
               glutGet(GLUT_WINDOW_HEIGHT) == height;
    })) << "the window did not become "
        << width << " x " << height;
    // Mesa takes up a drawable's new size at the next buffer swap.
    glutSwapBuffers();
    resize(width, height);
}

Image shown; // the back buffer as display() finished it, before the swap

// Draws one frame at the given angles and returns what it drew.
Image frame(Angles a)
{
    xrot = a.triangle;
    yrot = a.square;
    display();
    return shown;
}

class Handlers : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sizeWindow(facts::startWidth, facts::startHeight);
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

// The whole picture against the scene at its angles, in windows of several
// shapes: face on, turned, edge on, flipped, and all the way round; the
// unit square always fills the window.
TEST_F(Handlers, DrawsTheSceneAtItsAngles)
{
    struct Case {
        int width, height;
        Angles angles;
    };
    for (const Case c : {Case{500, 500, {0, 0}},
                         {500, 500, {60, 150}},
                         {500, 500, {90, 60}},
                         {500, 500, {120, 90}},
                         {500, 500, {180, 180}},
                         {500, 500, {270, 300}},
                         {500, 500, {300, 270}},
                         {500, 500, {359.8f, facts::squareStep}},
                         {800, 400, {0, 0}},
                         {800, 400, {200, 33}},
                         {321, 654, {45, 45}}}) {
        sizeWindow(c.width, c.height);
        const Image image = frame(c.angles);
        const auto verdict = harness::scene::compare(image, c.angles);
        EXPECT_TRUE(verdict) << verdict.fault;
        EXPECT_GT(verdict.shapePixels, 1000) << verdict.fault;
    }
}

// The oracle above has a margin at the edges; this is what it cannot see
// there.  Face on at 500 x 500 each shape covers 125 x 125 pixels from
// (62.5, 187.5): the triangle's lower-left corner is red, the square blue.
TEST_F(Handlers, FaceOnCornersAreWhereTheyBelong)
{
    const Image image = frame({0, 0});
    EXPECT_NEAR(image.at(63, 188).r, 255, 12);
    EXPECT_EQ(image.at(313, 188), (harness::Rgb{0, 0, 255}));
    EXPECT_EQ(image.at(61, 188), facts::background);
    EXPECT_EQ(image.at(438, 188), facts::background);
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
    EXPECT_TRUE(harness::scene::compare(frame({0, 0}), {0, 0}));
}

// Whatever was drawn and however the window was sized, the clear colour
// stays light grey, every frame leaves the model-view matrix as it found
// it, and nothing is switched on that the scene does not use: the window
// may have a depth buffer on another machine (this one gives none), so a
// depth test left on would show only there.
TEST_F(Handlers, LeavesGlStateAsItFoundIt)
{
    sizeWindow(640, 200);
    frame({33, 71});
    for (const auto& [name, cap] :
         {std::pair{"GL_DEPTH_TEST", GL_DEPTH_TEST},
          {"GL_CULL_FACE", GL_CULL_FACE},
          {"GL_BLEND", GL_BLEND},
          {"GL_LIGHTING", GL_LIGHTING},
          {"GL_TEXTURE_1D", GL_TEXTURE_1D},
          {"GL_TEXTURE_2D", GL_TEXTURE_2D},
          {"GL_ALPHA_TEST", GL_ALPHA_TEST},
          {"GL_STENCIL_TEST", GL_STENCIL_TEST},
          {"GL_SCISSOR_TEST", GL_SCISSOR_TEST},
          {"GL_FOG", GL_FOG},
          {"GL_COLOR_LOGIC_OP", GL_COLOR_LOGIC_OP},
          {"GL_COLOR_MATERIAL", GL_COLOR_MATERIAL},
          {"GL_POLYGON_STIPPLE", GL_POLYGON_STIPPLE},
          {"GL_POLYGON_SMOOTH", GL_POLYGON_SMOOTH},
          {"GL_POLYGON_OFFSET_FILL", GL_POLYGON_OFFSET_FILL},
          {"GL_CLIP_PLANE0", GL_CLIP_PLANE0}}) {
        EXPECT_FALSE(glIsEnabled(cap)) << name << " is on";
    }
    GLint polygonMode[2];
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL) << "front faces are not filled";
    EXPECT_EQ(polygonMode[1], GL_FILL) << "back faces are not filled";
    GLint shading = 0;
    glGetIntegerv(GL_SHADE_MODEL, &shading);
    EXPECT_EQ(shading, GL_SMOOTH);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(clear[i], facts::clearColour.at(i)) << i;
    }

    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    }
}

// Drawing reads the angles and the full-screen flag, and changes neither.
TEST_F(Handlers, DisplayChangesNoState)
{
    for (const bool full : {false, true}) {
        xrot = 33.0f;
        yrot = 71.0f;
        fullscreen = full;
        display();
        EXPECT_EQ(xrot, 33.0f);
        EXPECT_EQ(yrot, 71.0f);
        EXPECT_EQ(fullscreen, full);
    }
}

TEST_F(Handlers, IdleStepsBothAngles)
{
    for (long n = 1; n <= 2; ++n) {
        idle();
        const Angles want = facts::anglesAfter(n);
        EXPECT_EQ(xrot, want.triangle) << n;
        EXPECT_EQ(yrot, want.square) << n;
    }
}

// A step that passes 360 keeps what is left of it.
TEST_F(Handlers, IdleWrapsPast360WithoutLosingTheStep)
{
    xrot = 359.9f;
    yrot = 359.8f;
    idle();
    EXPECT_NEAR(xrot, facts::stepped(359.9f, facts::triangleStep), 1e-4);
    EXPECT_NEAR(yrot, facts::stepped(359.8f, facts::squareStep), 1e-4);
}

// Tens of millions of frames, far past the point where a float that kept
// growing would round the steps away: every step stays the same, the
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
        worstX = std::max(worstX, std::abs(dx - facts::triangleStep));
        worstY = std::max(worstY, std::abs(dy - facts::squareStep));
    }
    EXPECT_LT(worstX, 1e-4f);
    EXPECT_LT(worstY, 1e-4f);
    EXPECT_NEAR(xTurns, calls * facts::triangleStep / facts::wholeTurn, 2);
    EXPECT_NEAR(yTurns, calls * facts::squareStep / facts::wholeTurn, 2);
}

// Every other key, character or special, changes nothing: checked after
// each one, so that two keys cannot undo each other.
TEST_F(Handlers, OnlyEscAndF1DoAnything)
{
    xrot = 12.0f;
    yrot = 34.0f;
    const auto unchanged = [] {
        return !fullscreen && xrot == 12.0f && yrot == 34.0f;
    };
    for (int key = 0; key < 256; ++key) {
        if (key != 27) {
            keyboard(static_cast<unsigned char>(key), 10, 10);
            EXPECT_TRUE(unchanged()) << "character " << key;
        }
    }
    for (int key = 0; key < 0x80; ++key) {
        if (key != GLUT_KEY_F1) {
            specialKeyboard(key, 10, 10);
            EXPECT_TRUE(unchanged()) << "special key " << key;
        }
    }
}

TEST_F(Handlers, EscEndsTheProcessWithStatus1)
{
    EXPECT_EXIT(keyboard(27, 0, 0), ::testing::ExitedWithCode(1), "");
}

// The typist of the keys: a client of the same X server, and the window
// it types at.
std::unique_ptr<harness::XClient> typist;
harness::Window window = 0;

// What the toolkit gave the key handlers: each key as it went down, with
// the modifiers held, and how many keys have come up since.
struct Down {
    bool special;
    int key;
    int modifiers;
};
std::vector<Down> downs;
int ups = 0;

// The handlers the toolkit calls: each notes the key, then calls the
// program's own.
void typed(unsigned char key, int x, int y)
{
    downs.push_back({false, key, glutGetModifiers()});
    if (key == 27) {
        // What the program was given, for a death test to read.
        std::fprintf(stderr, "character 27, modifiers %d\n",
                     glutGetModifiers());
    }
    keyboard(key, x, y);
}

void typedSpecial(int key, int x, int y)
{
    downs.push_back({true, key, glutGetModifiers()});
    specialKeyboard(key, x, y);
}

void up(unsigned char /*key*/, int /*x*/, int /*y*/) { ++ups; }
void upSpecial(int /*key*/, int /*x*/, int /*y*/) { ++ups; }

// The toolkit's modifier bits for the modifier keys `held`.
int modifierBits(const std::vector<unsigned long>& held)
{
    return std::accumulate(held.begin(), held.end(), 0,
                           [](int bits, unsigned long key) {
                               if (key == XK_Shift_L) {
                                   return bits | GLUT_ACTIVE_SHIFT;
                               }
                               if (key == XK_Control_L) {
                                   return bits | GLUT_ACTIVE_CTRL;
                               }
                               return bits | GLUT_ACTIVE_ALT;
                           });
}

// Puts the program in full screen or not, as F1 does, lets the toolkit
// carry it out, and has the keys reach the window: no window manager gives
// the focus, so they go to the window under the pointer.
void enter(bool full)
{
    if (fullscreen != full) {
        specialKeyboard(GLUT_KEY_F1, 0, 0);
    }
    const int width = full ? typist->width() : facts::startWidth;
    ASSERT_TRUE(harness::pollFor([&] {
        glutMainLoopEvent();
        return glutGet(GLUT_WINDOW_WIDTH) == width &&
               glutGet(GLUT_FULL_SCREEN) == (full ? 1 : 0);
    })) << "the window did not become "
        << width << " wide";
    if (window == 0) {
        window = typist->findWindow("handlers");
        ASSERT_NE(window, 0U);
    }
    typist->pointAt(window);
    ASSERT_TRUE(harness::pollFor([&] { return typist->keysReach(window); }));
}

// Types `p` at the window and has the toolkit hand every key of it to the
// handlers, until all have come up again (modifier keys come as special
// keys of their own); the key itself is the last to go down.
void type(const behaviours::Press& p)
{
    downs.clear();
    ups = 0;
    typist->press(p.keysym, p.modifiers);
    typist->release();
    const auto keys = static_cast<int>(p.modifiers.size()) + 1;
    ASSERT_TRUE(harness::pollFor([&] {
        glutMainLoopEvent();
        return ups >= keys;
    })) << ups
        << " of " << keys << " keys came up";
    ASSERT_FALSE(downs.empty()) << "no key reached the handlers";
}

// Windowed, or in full screen.
class KeysIn : public Handlers, public ::testing::WithParamInterface<bool> {};

// Each key of the table with its modifiers, in either state: F1 toggles,
// the others change nothing.  The handlers saw the key with its modifiers.
TEST_P(KeysIn, F1TogglesAndOthersDoNothing)
{
    const bool full = GetParam();
    xrot = 12.0f;
    yrot = 34.0f;
    for (const behaviours::KeyCase& c : behaviours::keyTable()) {
        if (c.does == behaviours::Does::end) {
            continue;
        }
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(enter(full));
        ASSERT_NO_FATAL_FAILURE(type(c.press));
        const Down& key = downs.back();
        EXPECT_EQ(key.modifiers, modifierBits(c.press.modifiers));
        EXPECT_EQ(xrot, 12.0f);
        EXPECT_EQ(yrot, 34.0f);
        const bool toggles = c.does == behaviours::Does::toggle;
        if (toggles) {
            EXPECT_TRUE(key.special && key.key == GLUT_KEY_F1) << key.key;
        }
        // The program's flag, and what it asked the toolkit for.
        const char* const wrong = toggles ? "it did not toggle" : "it toggled";
        EXPECT_EQ(fullscreen, toggles ? !full : full) << wrong;
        glutMainLoopEvent();
        EXPECT_EQ(glutGet(GLUT_FULL_SCREEN), toggles ? !full : full) << wrong;
    }
}

// Esc with any modifiers, in either state, reaches the program as the
// character 27 and ends it with status 1.
TEST_P(KeysIn, EscEndsTheProcessWithAnyModifiers)
{
    const bool full = GetParam();
    for (const behaviours::KeyCase& c : behaviours::keyTable()) {
        if (c.does != behaviours::Does::end) {
            continue;
        }
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(enter(full));
        EXPECT_EXIT(type(c.press), ::testing::ExitedWithCode(1),
                    "character 27, modifiers " +
                        std::to_string(modifierBits(c.press.modifiers)) + "\n");
    }
}

// F1 a thousand times, each press once the toolkit has carried out the one
// before: every one toggles, the program's flag and the toolkit's full
// screen alike, and the window's title and cursor stay as they were.  (The
// end-to-end tests press it some hundreds of times at most.)
TEST_F(Handlers, F1TogglesOnEachOfAThousandPresses)
{
    ASSERT_NO_FATAL_FAILURE(enter(false));
    const std::string title = typist->title(window);
    for (int i = 1; i <= 1000; ++i) {
        specialKeyboard(GLUT_KEY_F1, 0, 0);
        glutMainLoopEvent();
        const bool full = i % 2 == 1;
        ASSERT_EQ(fullscreen, full) << "press " << i;
        ASSERT_EQ(glutGet(GLUT_FULL_SCREEN), full ? 1 : 0) << "press " << i;
        ASSERT_EQ(typist->title(window), title) << "press " << i;
        ASSERT_TRUE(typist->inheritsCursor(window))
            << "press " << i << ": the window has a cursor of its own";
    }
    EXPECT_NO_FATAL_FAILURE(enter(false));
}

INSTANTIATE_TEST_SUITE_P(Handlers, KeysIn, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "FullScreen" : "Windowed";
                         });

} // namespace

extern "C" void __wrap_glutSwapBuffers()
{
    shown = harness::readGl(GL_BACK, glutGet(GLUT_WINDOW_WIDTH),
                            glutGet(GLUT_WINDOW_HEIGHT));
    __real_glutSwapBuffers();
}

namespace {

// The private X server that the tests' window is on.
std::unique_ptr<harness::RunningDesktop> server;

// Closes the window, the typist's connection and the server, in that
// order, whichever of them there are.  It runs however the process ends:
// after the last test, and in a death test's child that Esc ends with
// exit(1), which leaves main's locals as they are; so no X server of a
// child outlives it, killed with its socket left in /tmp, and the
// renderer's threads end with the window, before the exit handlers of the
// GL driver and of the LLVM under it (see main).
void endSession()
{
    if (glutGet(GLUT_INIT_STATE) == 1) {
        glutExit();
    }
    typist.reset();
    server.reset();
}

} // namespace

// One window on a private X server serves every test; a death test's child
// makes its own.  Listing the tests needs no X server.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");

    server = std::make_unique<harness::RunningDesktop>(
        harness::desktop("NoWindowManager"),
        harness::Clock::now() + std::chrono::seconds(30));
    std::atexit(endSession);
    setenv("DISPLAY", server->name().c_str(), 1);
    harness::useSoftwareRenderer();

    glutInit(&argc, argv);
    glutInitWindowSize(facts::startWidth, facts::startHeight);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow("handlers");
    glutDisplayFunc([] {});
    glutKeyboardFunc(typed);
    glutSpecialFunc(typedSpecial);
    glutKeyboardUpFunc(up);
    glutSpecialUpFunc(upSpecial);
    init();
    typist = std::make_unique<harness::XClient>(server->name());
    typist->keyRepeat(false);
    // Once more now that the toolkit has loaded the GL driver: exit runs
    // the last handler registered first, and the driver's and LLVM's (the
    // destructors of their globals) were registered as they loaded, so
    // this one closes the window while the code under it is whole.  The
    // first, above, ends the server of a process that ends before this.
    std::atexit(endSession);

    return RUN_ALL_TESTS();
}
