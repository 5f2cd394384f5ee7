/*
 * Decodes the whole GIF into memory, then plays it onto one canvas that is carried from frame to
 * frame. Each frame is drawn over the canvas, the result is copied out, and only then is the
 * frame's disposal applied, so a snapshot shows the frame before it is cleared away. One frame
 * that cannot be drawn discards the whole result, not just itself.
 */
#include "tests/gif.hpp"

#include <gif_lib.h>

namespace gif {
namespace {

using harness::Image;
using harness::Rgb;

Rgb rgb(const GifColorType& c) { return {c.Red, c.Green, c.Blue}; }

// Draws frame `i` of `file` over `canvas`, leaving out its transparent
// pixels.  False if the frame has no colours or lies off the canvas.
bool drawFrame(const GifFileType& file, int i, int transparent, Image& canvas)
{
    const SavedImage& frame = file.SavedImages[i];
    const GifImageDesc& d = frame.ImageDesc;
    // A frame's own colour table takes precedence over the file's shared one.
    const ColorMapObject* map =
        d.ColorMap != nullptr ? d.ColorMap : file.SColorMap;
    if (map == nullptr || d.Left < 0 || d.Top < 0 ||
        d.Left + d.Width > canvas.width || d.Top + d.Height > canvas.height) {
        return false;
    }
    for (int y = 0; y < d.Height; ++y) {
        for (int x = 0; x < d.Width; ++x) {
            const int index = frame.RasterBits[(y * d.Width) + x];
            // Skipped pixels keep what earlier frames left; the second test keeps the colour
            // lookup inside the table.
            if (index == transparent || index >= map->ColorCount) {
                continue;
            }
            // The file runs top to bottom, the image bottom up.
            canvas.set(d.Left + x, canvas.height - 1 - (d.Top + y),
                       rgb(map->Colors[index]));
        }
    }
    return true;
}

std::vector<Frame> frames(GifFileType& file)
{
    Image canvas;
    canvas.width = file.SWidth;
    canvas.height = file.SHeight;
    canvas.rgb.assign(
        static_cast<std::size_t>(canvas.width) * canvas.height * 3, 0);
    std::vector<Frame> frames;
    for (int i = 0; i < file.ImageCount; ++i) {
        GraphicsControlBlock control{};
        // A frame without a graphics control block keeps no transparent index, a zero delay and no
        // disposal.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(&file, i, &control);
        // Copied before drawing, because drawFrame changes the canvas in place.
        const Image before = canvas;
        if (!drawFrame(file, i, control.TransparentColor, canvas)) {
            return {};
        }
        frames.push_back({canvas, control.DelayTime});
        // What the frame leaves for the next one.
        if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        } else if (control.DisposalMode == DISPOSE_BACKGROUND) {
            // Clears the frame's whole rectangle to the canvas's initial black; drawFrame has
            // already checked that it fits.
            const GifImageDesc& d = file.SavedImages[i].ImageDesc;
            for (int y = d.Top; y < d.Top + d.Height; ++y) {
                for (int x = d.Left; x < d.Left + d.Width; ++x) {
                    // On a canvas 10 high, file row 2 is image row 7.
                    canvas.set(x, canvas.height - 1 - y, {0, 0, 0});
                }
            }
        }
    }
    return frames;
}

} // namespace

std::vector<Frame> read(const std::string& path)
{
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    if (file == nullptr) {
        return {};
    }
    std::vector<Frame> result;
    if (DGifSlurp(file) == GIF_OK) {
        result = frames(*file);
    }
    DGifCloseFile(file, &error);
    return result;
}

} // namespace gif
