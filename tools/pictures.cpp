// Renders the README's pictures in a real OpenGL context on a private Xvfb
// server, all from the program's own code: its frames through its own
// handlers, and the figures of the transformation order from the drawing
// and transformation calls that its display() makes (see recorder.hpp),
// replayed under matrices of the figure's own.
//
//   pictures DIR    the pictures into DIR as PNG files, and each animation
//                   as numbered frames in DIR/NAME/, with one delay (in
//                   hundredths of a second) a line in DIR/NAME/delays
//
// It draws main.cpp as it was when this tool was last built (by
// scripts/test or scripts/pictures), not as the file is now.

#include "harness/desktops.hpp"
#include "harness/facts.hpp"
#include "harness/png.hpp"
#include "harness/program.hpp"
#include "tools/orders.hpp"
#include "tools/recorder.hpp"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using recorder::Call;
using recorder::Shape;
using Calls = std::vector<Call>;

// The program's start-up window, and every still: size x size pixels.
constexpr int size = harness::facts::startWidth;

// ---- What the calls mean: letters, products and words --------------------

char letter(const Call& call)
{
    switch (call.kind) {
    case Call::translate:
        return 'T';
    case Call::scale:
        return 'S';
    default:
        return 'R';
    }
}

std::string letters(const Calls& calls)
{
    std::string s;
    for (const Call& call : calls) {
        s += letter(call);
    }
    return s;
}

// "T S R" as the product "T · S · R" (Latin-1, as the bitmap fonts are).
std::string product(const std::string& letters)
{
    std::string s;
    for (const char c : letters) {
        s += s.empty() ? "" : " \xb7 ";
        s += c;
    }
    return s;
}

// A number with at most two decimals, and none it does not need.
std::string number(float x)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", x);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

// What the call does, e.g. "R: turn 60° about x".
std::string describe(const Call& call)
{
    const float* v = call.values;
    if (call.kind == Call::translate) {
        return "T: move by (" + number(v[0]) + ", " + number(v[1]) + ")";
    }
    if (call.kind == Call::scale) {
        return v[0] == v[1] && v[1] == v[2]
                   ? "S: scale by " + number(v[0])
                   : "S: scale by (" + number(v[0]) + ", " + number(v[1]) +
                         ", " + number(v[2]) + ")";
    }
    const char* axis = "z";
    if (v[1] != 0) {
        axis = "x";
    } else if (v[2] != 0) {
        axis = "y";
    }
    return "R: turn " + number(std::round(v[0])) + "\xb0 about " + axis;
}

// The calls, one of each kind, in the order that the letters give.
Calls inOrder(const Calls& calls, const std::string& order)
{
    Calls reordered(order.size());
    std::transform(order.begin(), order.end(), reordered.begin(), [&](char c) {
        return *std::find_if(calls.begin(), calls.end(), [c](const Call& call) {
            return letter(call) == c;
        });
    });
    return reordered;
}

// The call made only `amount` (0 to 1) of the way: a part of the move, of
// the change of size or of the turn.
Call eased(Call call, float amount)
{
    float* v = call.values;
    if (call.kind == Call::translate) {
        std::transform(v, v + 3, v, [=](float x) { return amount * x; });
    } else if (call.kind == Call::scale) {
        std::transform(v, v + 3, v,
                       [=](float x) { return 1 + (amount * (x - 1)); });
    } else {
        v[0] *= amount;
    }
    return call;
}

// ---- Drawing: panels, marks and labels ------------------------------------

// The part of the scene that a panel shows.
struct View {
    float left, bottom, right, top;
};

// Stages: the program's window and the axes through the scene's origin.
constexpr View stageView{-0.5f, -0.5f, 1.0f, 1.0f};
// Orders: the program's window with a margin.
constexpr View orderView{-0.1f, -0.1f, 1.1f, 1.1f};

// Pixels (x, y)-(x + width, y + height) of the frame, showing `view`.
struct Panel {
    int x, y, width, height;
    View view;

    // Makes the panel's pixels and view the current ones.
    void use() const
    {
        glViewport(x, y, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluOrtho2D(view.left, view.right, view.bottom, view.top);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // The width of one pixel in the view.
    float pixel() const
    {
        return (view.right - view.left) / static_cast<float>(width);
    }
};

// A panel whose view counts the pixels of a width x height frame.
Panel pixels(int width, int height)
{
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    return {0, 0, width, height, {0, 0, w, h}};
}

void colour(float grey) { glColor3f(grey, grey, grey); }

enum class Align { left, centre };

// `text` at (x, y) in the current view, moved by (dx, dy) pixels, in the
// colour set last.
void label(float x, float y, int dx, int dy, const std::string& text,
           void* font = GLUT_BITMAP_HELVETICA_12, Align align = Align::left)
{
    if (align == Align::centre) {
        dx -= glutBitmapLength(
                  font, reinterpret_cast<const unsigned char*>(text.c_str())) /
              2;
    }
    glRasterPos2f(x, y);
    // An empty bitmap moves the raster position by whole pixels.
    glBitmap(0, 0, 0, 0, static_cast<float>(dx), static_cast<float>(dy),
             nullptr);
    for (const char c : text) {
        glutBitmapCharacter(font, static_cast<unsigned char>(c));
    }
}

// The program's window, the unit square, outlined dark.
void window()
{
    colour(0.3f);
    glBegin(GL_LINE_LOOP);
    glVertex2f(0, 0);
    glVertex2f(1, 0);
    glVertex2f(1, 1);
    glVertex2f(0, 1);
    glEnd();
}

// Grey axes through the scene's origin across the view, labelled.
void axes(const View& v)
{
    colour(0.6f);
    glBegin(GL_LINES);
    glVertex2f(v.left, 0);
    glVertex2f(v.right, 0);
    glVertex2f(0, v.bottom);
    glVertex2f(0, v.top);
    glEnd();
    colour(0.3f);
    label(v.right, 0, -12, -16, "x");
    label(0, v.top, -12, -16, "y");
}

// The scene point to which the calls take the model's origin.
std::pair<float, float> origin(const Calls& calls)
{
    glPushMatrix();
    glLoadIdentity();
    for (const Call& call : calls) {
        call.replay();
    }
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glPopMatrix();
    return {m[12], m[13]};
}

// A small black cross where the calls take the model's origin.
void originMark(const Panel& panel, const Calls& calls)
{
    const auto [x, y] = origin(calls);
    const float d = 5 * panel.pixel();
    colour(0.0f);
    glBegin(GL_LINES);
    glVertex2f(x - d, y);
    glVertex2f(x + d, y);
    glVertex2f(x, y - d);
    glVertex2f(x, y + d);
    glEnd();
}

// The shape, or its faint outline, drawn under the calls, made in order.
void drawUnder(const Shape& shape, const Calls& calls, bool outline = false)
{
    glPushMatrix();
    for (const Call& call : calls) {
        call.replay();
    }
    if (outline) {
        colour(0.7f);
        shape.outline();
    } else {
        shape.draw();
    }
    glPopMatrix();
}

// A stage of the triangle, at the lower left of the frame: the last
// `stage` of the program's calls, the first of them made `amount` of the
// way, over a faint outline of the stage before, with the product and
// what the newest call does written at the upper left, and the axes and
// the model's origin marked.
void stagePicture(const Shape& triangle, int stage, float amount)
{
    const Calls& all = triangle.transforms;
    Calls calls(all.end() - stage, all.end());
    const Calls before(all.end() - std::max(stage - 1, 0), all.end());

    glClear(GL_COLOR_BUFFER_BIT);
    const Panel panel{0, 0, size, size, stageView};
    panel.use();
    axes(stageView);
    window();
    label(1, 1, -52, -18, "window");
    if (stage > 0) {
        drawUnder(triangle, before, true);
        calls.front() = eased(calls.front(), amount);
    }
    drawUnder(triangle, calls);
    originMark(panel, calls);
    const auto [x, y] = origin(calls);
    label(x, y, 6, 6, "model origin");

    pixels(size, size).use();
    colour(0.0f);
    label(10, size - 28, 0, 0, product(letters(calls) + "v"),
          GLUT_BITMAP_HELVETICA_18);
    const std::string what =
        stage > 0 ? describe(calls.front()) : "before any call";
    label(10, size - 48, 0, 0, what);
    if (stage > 0) {
        colour(0.5f);
        label(10, size - 64, 0, 0, "outline: the stage before");
    }
}

// The triangle under each of the six orders of `calls`, one of each kind
// (see orders.hpp), the program's own order named as such; with `before`,
// over a faint outline of the triangle under those calls in the same
// order.  Each panel is drawn in the same place of the frame, and then put
// in its place in the figure: the rasteriser's rounding depends on where a
// shape lies in the frame, and panels that the same matrix draws must come
// out equal.
harness::Image ordersPicture(const Shape& triangle, const Calls& calls,
                             const Calls* before = nullptr)
{
    std::vector<harness::Image> drawn;
    for (const char* order : orders::names) {
        const Calls reordered = inOrder(calls, order);
        glClear(GL_COLOR_BUFFER_BIT);
        const Panel panel{0, 0, orders::panel, orders::panel, orderView};
        panel.use();
        window();
        if (before != nullptr) {
            drawUnder(triangle, inOrder(*before, order), true);
        }
        drawUnder(triangle, reordered);
        originMark(panel, reordered);
        drawn.push_back(harness::readGl(GL_BACK, panel.width, panel.height));
    }

    glClear(GL_COLOR_BUFFER_BIT);
    pixels(orders::width, orders::height).use();
    colour(0.0f);
    for (int i = 0; i < orders::count; ++i) {
        const std::string order = orders::names[i];
        const orders::Rect r = orders::drawing(i);
        const std::string name =
            product(order) +
            (order == letters(triangle.transforms) ? "  (the program's)" : "");
        label(static_cast<float>(r.x) + (static_cast<float>(r.width) / 2),
              static_cast<float>(r.y + r.height + 10), 0, 0, name,
              GLUT_BITMAP_HELVETICA_18, Align::centre);
    }
    harness::Image figure =
        harness::readGl(GL_BACK, orders::width, orders::height);
    for (int i = 0; i < orders::count; ++i) {
        const orders::Rect r = orders::drawing(i);
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                figure.set(r.x + x, r.y + y, drawn[i].at(x, y));
            }
        }
    }
    return figure;
}

// ---- Files ----------------------------------------------------------------

bool save(const std::string& path, const harness::Image& image)
{
    std::string error;
    const bool ok = harness::writePng(image, path, &error);
    if (!ok) {
        std::fprintf(stderr, "pictures: cannot write %s: %s\n", path.c_str(),
                     error.c_str());
    }
    return ok;
}

// Writes the lower-left width x height pixels of what was just drawn (the
// back buffer) to `path`.
bool save(const std::string& path, int width, int height)
{
    return save(path, harness::readGl(GL_BACK, width, height));
}

// The numbered frames of an animation, and their delays, in a folder.
class Animation {
  public:
    explicit Animation(std::string dir) : dir_(std::move(dir))
    {
        mkdir(dir_.c_str(), 0755);
        delays_.open(dir_ + "/delays");
    }
    // What was just drawn, shown for `delay` hundredths of a second.
    bool add(int width, int height, int delay)
    {
        char name[16];
        std::snprintf(name, sizeof name, "/%03d.png", frames_++);
        delays_ << delay << "\n";
        return save(dir_ + name, width, height) && delays_;
    }

  private:
    std::string dir_;
    std::ofstream delays_;
    int frames_ = 0;
};

// The program's own frame at the given angles, in a side x side window.
void programFrame(int side, float triangle, float square)
{
    resize(side, side);
    xrot = triangle;
    yrot = square;
    display();
}

bool still(const std::string& path, float triangle, float square)
{
    programFrame(size, triangle, square);
    return save(path, size, size);
}

// Two turns of the triangle are three of the square: then both are back
// where they started.  Every frame is 50 idle steps (10 and 15 degrees),
// drawn by the program in a window of half the size.
bool turn(const std::string& dir)
{
    Animation animation(dir);
    bool ok = true;
    for (int i = 0; ok && i < 72; ++i) {
        const auto step = static_cast<float>(i);
        programFrame(size / 2, 10 * step, 15 * step);
        ok = animation.add(size / 2, size / 2, 6);
    }
    return ok;
}

// The triangle as drawn, then each of the program's calls eased in, in the
// order in which they act on the vertices, with a pause at every stage.
bool stages(const std::string& dir, const Shape& triangle)
{
    Animation animation(dir);
    stagePicture(triangle, 0, 1);
    bool ok = animation.add(size, size, 100);
    const int steps = 20;
    for (int stage = 1; stage <= 3; ++stage) {
        for (int i = 1; ok && i <= steps; ++i) {
            const float t = static_cast<float>(i) / steps;
            stagePicture(triangle, stage, t * t * (3 - 2 * t));
            ok = animation.add(size, size, i < steps ? 5 : 150);
        }
    }
    return ok;
}

bool stageStills(const std::string& dir, const Shape& triangle)
{
    const Calls& calls = triangle.transforms;
    bool ok = true;
    for (int stage = 1; ok && stage <= 3; ++stage) {
        const Call& newest = *(calls.end() - stage);
        const char* verb = "rotate";
        if (newest.kind == Call::translate) {
            verb = "translate";
        } else if (newest.kind == Call::scale) {
            verb = "scale";
        }
        stagePicture(triangle, stage, 1);
        ok = save(dir + "/stage-" + std::to_string(stage) + "-" + verb + ".png",
                  size, size);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: pictures DIR\n"
                     "draws main.cpp as it was when this tool was built\n");
        return 2;
    }
    const std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);

    const harness::RunningDesktop server(harness::desktop("NoWindowManager"),
                                         harness::Clock::now() +
                                             std::chrono::seconds(30));
    setenv("DISPLAY", server.name().c_str(), 1);
    harness::useSoftwareRenderer();
    glutInit(&argc, argv);
    glutInitWindowSize(orders::width, orders::height);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow("pictures");
    glutDisplayFunc([] {});
    init();

    bool ok = still(dir + "/start.png", 0, 0) &&
              still(dir + "/triangle-60.png", 60, 0) &&
              still(dir + "/triangle-90.png", 90, 0) &&
              still(dir + "/triangle-180.png", 180, 0) &&
              still(dir + "/square-60.png", 0, 60) &&
              still(dir + "/square-90.png", 0, 90) && turn(dir + "/turn");

    // The figures show the triangle at 60 degrees, as display() draws it.
    xrot = 60;
    yrot = 0;
    const std::vector<Shape> shapes = recorder::record(display);
    std::string order = shapes.empty() ? "" : letters(shapes[0].transforms);
    std::sort(order.begin(), order.end());
    if (shapes.size() != 2 || order != "RST") {
        std::fprintf(stderr, "pictures: display() no longer draws two shapes, "
                             "the first placed by one translate, one scale "
                             "and one rotate\n");
        return 1;
    }
    const Shape& triangle = shapes[0];
    ok = ok && stageStills(dir, triangle) && stages(dir + "/stages", triangle);
    ok = ok && save(dir + "/orders.png",
                    ordersPicture(triangle, triangle.transforms));
    // The same with the translation moved up by 0.25, over the figure
    // before: which orders move the triangle, and how far.
    Calls moved = triangle.transforms;
    for (Call& call : moved) {
        if (call.kind == Call::translate) {
            call.values[1] += 0.25f;
        }
    }
    ok = ok && save(dir + "/orders-moved.png",
                    ordersPicture(triangle, moved, &triangle.transforms));

    glutExit();
    return ok ? 0 : 1;
}
