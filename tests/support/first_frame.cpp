// Preloaded into the program under test: saves the first frame it shows, as
// a binary PPM at $FIRST_FRAME_FILE, then lets the toolkit swap as usual.

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" void glutSwapBuffers()
{
    static const auto real =
        reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "glutSwapBuffers"));
    static const char* const path = std::getenv("FIRST_FRAME_FILE");
    static bool saved = false;
    if (!saved && path != nullptr) {
        saved = true;
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        const int width = viewport[2];
        const int height = viewport[3];
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        if (FILE* f = std::fopen(path, "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", width, height);
            for (int y = height - 1; y >= 0; --y) { // PPM runs top to bottom
                std::fwrite(&rgb[static_cast<size_t>(y) * width * 3], 3,
                            static_cast<size_t>(width), f);
            }
            std::fclose(f);
        }
    }
    real();
}
