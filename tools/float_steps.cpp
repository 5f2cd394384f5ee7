// Prints what becomes of the demo's angle steps in a float that is never
// brought back below 360: for each step, the angle at which the step that
// the float really takes changes, and the angle at which it stops.
//
//   float_steps
//
// Each sum rounds to the float spacing at its size, so the step taken is
// the nearest multiple of that spacing, and none once the step is under
// half of it.

#include "harness/facts.hpp"

#include <cmath>
#include <cstdio>

namespace {

void walk(const char* shape, float step)
{
    std::printf("%s, step %.1f:\n", shape, static_cast<double>(step));
    float angle = 0.0f;
    float taken = step;
    for (;;) {
        const float next = angle + step;
        const float now = next - angle;
        if (now == 0.0f) {
            std::printf("  stops at %.0f = 2^%.0f degrees\n",
                        static_cast<double>(angle),
                        std::log2(static_cast<double>(angle)));
            return;
        }
        // Changes of a thousandth or more; smaller ones come earlier.
        if (std::fabs(now - taken) >= 0.0005f) {
            std::printf("  from %.1f (2^%.2f): %.7g\n",
                        static_cast<double>(angle),
                        std::log2(static_cast<double>(angle)),
                        static_cast<double>(now));
            taken = now;
        }
        angle = next;
    }
}

} // namespace

int main()
{
    walk("triangle", harness::facts::triangleStep);
    walk("square", harness::facts::squareStep);
    return 0;
}
