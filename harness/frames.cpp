/*
 * Turns the picture files that the preloaded probe leaves in a folder into Frame values, and
 * deletes each file as it is read. A child started with the environment built here saves into that
 * folder; the reader takes the pixels from each PPM and the rest from its comment line. Deleting
 * also paces the probe, which saves no more while eight of its files remain.
 */
#include "harness/frames.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace harness {

namespace fs = std::filesystem;

std::vector<std::string> probeEnvironment(const std::string& dir)
{
    // An earlier entry stays first in the list, since the AddressSanitizer runtime must load ahead
    // of other libraries.
    const char* preload = std::getenv("LD_PRELOAD");
    std::string libraries = HARNESS_PROBE;
    if (preload != nullptr && *preload != '\0') {
        libraries = std::string(preload) + " " + libraries;
    }
    return {"LD_PRELOAD=" + libraries, "HARNESS_PROBE_DIR=" + dir};
}

namespace {

// Parses the probe's comment line into `f`; false if it is not one.
bool parse(const std::string& comment, Frame& f)
{
    std::istringstream in(comment);
    std::string word;
    int identity = 0;
    int mode = 0;
    bool ok = true;
    // Once a word is missing or different, `ok` stays false and no later field is read, so the
    // order here must match the one the probe's save writes.
    const auto expect = [&](const char* name) {
        ok = ok && (in >> word) && word == name;
        return ok;
    };
    if (expect("swap")) {
        in >> f.swap;
    }
    if (expect("rotations")) {
        in >> f.rotations;
    }
    if (expect("angles")) {
        in >> f.angles[0] >> f.angles[1];
    }
    if (expect("viewport")) {
        for (int& v : f.viewport) {
            in >> v;
        }
    }
    int covers = 0;
    if (expect("buffer")) {
        in >> covers;
    }
    if (expect("clear")) {
        for (float& c : f.clear) {
            in >> c;
        }
    }
    if (expect("modelview")) {
        in >> identity >> f.modelviewDepth >> mode;
    }
    if (expect("errors")) {
        in >> f.glErrors >> f.firstGlError;
    }
    if (expect("requests")) {
        for (long& r : f.requests) {
            in >> r;
        }
    }
    if (expect("gap")) {
        in >> f.gap;
    }
    if (expect("heap")) {
        in >> f.heap;
    }
    f.bufferCovers = covers != 0;
    f.modelviewIdentity = identity != 0;
    f.modelviewMode = mode != 0;
    return ok && !in.fail();
}

} // namespace

std::vector<Frame> FrameLog::fresh(bool pixels)
{
    std::vector<fs::path> paths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_.path(), error)) {
        // A file still being written ends in .ppm.part, whose extension is .part, so it is passed
        // over.
        if (entry.path().extension() == ".ppm") {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end()); // the names count the swaps
    std::vector<Frame> frames;
    for (const auto& path : paths) {
        Frame f;
        std::string comment;
        f.image = readPpm(path.string(), &comment, pixels);
        // Removed before the check, so that a bad file is not met again by the next call.
        fs::remove(path, error);
        if (f.image.empty() || !parse(comment, f)) {
            throw std::runtime_error("unreadable frame " + path.string());
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

} // namespace harness
