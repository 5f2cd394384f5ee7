#include "harness/scene.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace harness::scene {

namespace {

// How one pixel of the expected picture is known.
enum class Kind { background, triangle, square, edge };

struct Expected {
    Kind kind;
    Rgb colour; // meaningless on an edge
};

struct Point {
    double x, y;
};

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a, with y upwards. For (0, 0), (1, 0), (0, 1) it is 1; swapping a and b gives -1.
double cross(Point o, Point a, Point b)
{
    return ((a.x - o.x) * (b.y - o.y)) - ((a.y - o.y) * (b.x - o.x));
}

// Distance from p to the segment ab.
double distance(Point p, Point a, Point b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length2 = (dx * dx) + (dy * dy);
    // t is how far along ab the foot of the perpendicular from p falls. Two equal corners give
    // length 0, and t = 0 then measures to that point instead of dividing by zero.
    double t =
        length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0.0;
    // Beyond an end the nearest point is the end itself. With a = (0, 0), b = (10, 0), p = (13,
    // 4), t is 1.3, becomes 1, and the distance is 5.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Where p lies against a convex polygon: inside, how far from its outline.
template <std::size_t N>
std::pair<bool, double> locate(Point p, const std::array<Point, N>& corners)
{
    // Inside means on the same side of each edge, whichever way the corners run: a turn past 90
    // degrees makes the cosine negative and reverses their order. A point exactly on an edge's
    // line has side 0 and counts as outside.
    bool positive = true;
    bool negative = true;
    double nearest = 1e300;
    for (std::size_t i = 0; i < N; ++i) {
        const Point a = corners[i];
        const Point b = corners[(i + 1) % N];
        const double side = cross(a, b, p);
        positive = positive && side > 0;
        negative = negative && side < 0;
        nearest = std::min(nearest, distance(p, a, b));
    }
    return {positive || negative, nearest};
}

int channel(double v)
{
    // The clamp absorbs small rounding errors at the ends of the range; halves round up, so 0.5
    // gives 127.5 and then 128.
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

double radians(float degrees)
{
    return static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
}

// A shape's corners in window pixels, under its calls in `order`, applied
// to a corner from the last written to the first.  Turned about X, a model
// point (u, v, 0) is seen at (u, v cos a), turned about Y at (u cos a, v):
// the depth a turn gives it never reaches x or y again, as the other
// calls move and scale within the plane.  In a window that the unit square
// fills.
template <std::size_t N>
std::array<Point, N> place(const facts::Shape<N>& shape, std::string_view order,
                           double cosX, double cosY, int width, int height)
{
    std::array<Point, N> at{};
    for (std::size_t i = 0; i < N; ++i) {
        Point p{shape.corners[i].x, shape.corners[i].y};
        for (auto call = order.rbegin(); call != order.rend(); ++call) {
            if (*call == 'T') {
                p = {p.x + shape.x, p.y + shape.y};
            } else if (*call == 'S') {
                p = {p.x * shape.scale, p.y * shape.scale};
            } else {
                p = {p.x * cosY, p.y * cosX};
            }
        }
        at[i] = {p.x * width, p.y * height};
    }
    return at;
}

// The two shapes' outlines in window pixels, worked out once per picture.
class Layout {
  public:
    Layout(Angles a, int width, int height, double margin,
           std::string_view order)
        : margin_(margin),
          triangle_(place(facts::triangle, order, std::cos(radians(a.triangle)),
                          1.0, width, height)),
          square_(place(facts::square, programsOrder, 1.0,
                        std::cos(radians(a.square)), width, height)),
          triangleBox_(box(triangle_)), squareBox_(box(square_))
    {
    }

    Expected at(int x, int y) const
    {
        // Pixels are judged at their centre, hence the half. Row 0 is the bottom one, as in
        // XClient::capture.
        const Point p{x + 0.5, y + 0.5};
        // The triangle is asked first, so it would win where the two shapes overlapped.
        if (triangleBox_.holds(p)) {
            const auto [inside, away] = locate(p, triangle_);
            // The edge test must come before the inside test, since the margin reaches to both
            // sides of the outline.
            if (away < margin_) {
                return {Kind::edge, {}};
            }
            if (inside) {
                return {Kind::triangle, blend(p)};
            }
        }
        if (squareBox_.holds(p)) {
            const auto [inside, away] = locate(p, square_);
            if (away < margin_) {
                return {Kind::edge, {}};
            }
            if (inside) {
                // One colour: every corner's.
                return {Kind::square, facts::square.corners[0].colour};
            }
        }
        return {Kind::background, facts::background};
    }

  private:
    // The corners' bounding box, widened by the margin: only there can a
    // point be on or inside the shape.
    struct Box {
        double left, right, bottom, top;
        bool holds(Point p) const
        {
            return p.x > left && p.x < right && p.y > bottom && p.y < top;
        }
    };

    template <std::size_t N> Box box(const std::array<Point, N>& corners) const
    {
        Box b{corners[0].x, corners[0].x, corners[0].y, corners[0].y};
        for (const Point& c : corners) {
            b.left = std::min(b.left, c.x);
            b.right = std::max(b.right, c.x);
            b.bottom = std::min(b.bottom, c.y);
            b.top = std::max(b.top, c.y);
        }
        // Corners from x = 100 to 200 with a margin of 1 give 99 to 201. A point outside that is
        // at least the margin away from the outline, so at() can skip locate().
        return {b.left - margin_, b.right + margin_, b.bottom - margin_,
                b.top + margin_};
    }

    // The corners' colours, blended by barycentric weights.
    Rgb blend(Point p) const
    {
        const auto& t = triangle_;
        // Not zero here: at() calls this only for points strictly inside, which a triangle seen
        // edge-on does not have. If the turn reverses the corners, area and the three products
        // change sign together and the weights stay positive.
        const double area = cross(t[0], t[1], t[2]);
        // Each weight is the share of the area opposite its corner, and the three sum to 1. At the
        // centroid each is 1/3, so pure red, green and blue corners would give (85, 85, 85).
        const std::array<double, 3> weight{cross(p, t[1], t[2]) / area,
                                           cross(t[0], p, t[2]) / area,
                                           cross(t[0], t[1], p) / area};
        std::array<double, 3> rgb{};
        for (std::size_t i = 0; i < 3; ++i) {
            const Rgb c = facts::triangle.corners[i].colour;
            rgb[0] += weight[i] * c.r / 255.0;
            rgb[1] += weight[i] * c.g / 255.0;
            rgb[2] += weight[i] * c.b / 255.0;
        }
        return {channel(rgb[0]), channel(rgb[1]), channel(rgb[2])};
    }

    // Members are initialised in this order, and box() reads margin_ and the placed corners, so
    // the boxes must stay last.
    double margin_;
    std::array<Point, 3> triangle_{};
    std::array<Point, 4> square_{};
    Box triangleBox_{};
    Box squareBox_{};
};

} // namespace

Image picture(Angles a, int width, int height, std::string_view order)
{
    Image image;
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    const Layout layout(a, width, height, 1.0, order);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Expected e = layout.at(x, y);
            image.set(x, y,
                      e.kind == Kind::edge ? Rgb{180, 180, 180} : e.colour);
        }
    }
    return image;
}

Verdict compare(const Image& image, Angles a, int tolerance, double margin,
                std::string_view order)
{
    Verdict v;
    if (image.empty()) {
        v.differing = 1;
        v.fault = "no picture";
        return v;
    }
    std::string first;
    const Layout layout(a, image.width, image.height, margin, order);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Expected e = layout.at(x, y);
            if (e.kind == Kind::edge) {
                continue;
            }
            if (e.kind != Kind::background) {
                ++v.shapePixels;
            }
            const Rgb got = image.at(x, y);
            if (std::abs(got.r - e.colour.r) > tolerance ||
                std::abs(got.g - e.colour.g) > tolerance ||
                std::abs(got.b - e.colour.b) > tolerance) {
                if (v.differing++ == 0) {
                    const auto rgb = [](Rgb c) {
                        return "(" + std::to_string(c.r) + ", " +
                               std::to_string(c.g) + ", " +
                               std::to_string(c.b) + ")";
                    };
                    first = "first at (" + std::to_string(x) + ", " +
                            std::to_string(y) + "): " + rgb(got) + " where " +
                            rgb(e.colour) + " belongs";
                }
            }
        }
    }
    if (v.differing > 0) {
        v.fault =
            std::to_string(v.differing) + " of " + std::to_string(image.width) +
            " x " + std::to_string(image.height) +
            " pixels differ from the scene at " + std::to_string(a.triangle) +
            " and " + std::to_string(a.square) +
            " degrees, the triangle's "
            "calls in the order " +
            std::string(order) + "; " + first;
    }
    return v;
}

} // namespace harness::scene
