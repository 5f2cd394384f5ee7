// The harness's side of a web test (tests/web): a private desktop for the
// browser, keys and clicks through XTest as a person gives them, and the
// picture oracle's verdict on the frames the page drew.
//
//   web_desk [WIDTHxHEIGHT]
//
// With a size, it starts a private desktop of that size (Xvfb with
// openbox), key repeat off, and ends it when its standard input ends.  Its
// first line on stdout names it and the program's facts, as JSON:
//   {"display":":12","title":"...","width":500,"height":500,"escStatus":1}
// (display "" with no desktop).  Then it reads commands on stdin, one a
// line, their fields parted by tabs, and answers each with a line of JSON
// once it is done, {"error":"..."} if it could not be:
//   click [X Y]        the pointer to the middle of the focused window,
//                      which must be the page's, or to (X, Y) from its top
//                      left, and a click there
//   press KEY...       held down, modifiers first (X key names: F1,
//                      Escape, Shift_L, ...), into the page's window
//   tap KEY...         pressed and let go
//   release            all that is held let go
//   repeat on|off      the keyboard's key repeat
//   scene FILE IDLES [ORDER FROM]
//                      the PNG frame FILE against the scene at the angles
//                      after IDLES idle calls (from FROM degrees, both
//                      shapes; else 0), the triangle's calls in ORDER (TRS,
//                      ...; else the program's): {"width":W,"height":H,
//                      "fault":""} ("" if it is the scene)
//   differences PAGE FRAME X Y TOLERANCE
//                      the pixels of the PNG FRAME that differ by more than
//                      TOLERANCE from the PNG PAGE's area at (X, Y) from
//                      its top left: {"count":N}, N -1 if it does not fit
//   text FILE KEYWORD  the PNG file's text chunk KEYWORD: {"text":"..."}

#include "harness/desktops.hpp"
#include "harness/facts.hpp"
#include "harness/png.hpp"
#include "harness/scene.hpp"
#include "harness/x_client.hpp"

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using harness::Clock;
using harness::Image;
using harness::RunningDesktop;
using harness::XClient;
namespace facts = harness::facts;
namespace scene = harness::scene;
using namespace std::chrono_literals;

// `text` as a JSON string: quoted, with what JSON escapes escaped.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) {
        out.push_back(field);
    }
    return out;
}

unsigned long keysym(const std::string& name)
{
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) {
        throw std::runtime_error("no key " + name);
    }
    return sym;
}

// The keys of a command: the last one the key, the others its modifiers.
std::pair<unsigned long, std::vector<unsigned long>>
keys(const std::vector<std::string>& words)
{
    if (words.size() < 2) {
        throw std::runtime_error(words[0] + " of no key");
    }
    std::vector<unsigned long> modifiers;
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
        modifiers.push_back(keysym(words[i]));
    }
    return {keysym(words.back()), modifiers};
}

// The desktop and the keyboard and pointer on it.
class Desk {
  public:
    explicit Desk(const std::string& size)
    {
        int width = 0;
        int height = 0;
        char end = 0;
        if (std::sscanf(size.c_str(), "%dx%d%c", &width, &height, &end) != 2) {
            throw std::runtime_error("not a size: " + size);
        }
        desktop_.emplace(harness::desktop("Openbox"), Clock::now() + 20s, width,
                         height);
        x_.emplace(desktop_->name());
        // Keys held down do not repeat, but where a case asks them to.
        x_->keyRepeat(false);
    }
    const std::string& name() const
    {
        if (!desktop_) {
            throw std::logic_error("no desktop started");
        }
        return desktop_->name();
    }
    XClient& x()
    {
        if (!x_) {
            throw std::logic_error("no desktop started");
        }
        return *x_;
    }

    // Waits until the focused window is the page's (a tab's title reaches
    // its window a moment after the tab has loaded).
    harness::Window page()
    {
        std::pair<harness::Window, std::string> focused;
        const std::string title = facts::title;
        const bool found = harness::pollFor([&] {
            focused = x_->focusedTitled();
            return focused.second.compare(0, title.size(), title) == 0;
        });
        if (!found) {
            throw std::runtime_error("the focus is on a window titled " +
                                     jsonString(focused.second));
        }
        return focused.first;
    }

  private:
    std::optional<RunningDesktop> desktop_;
    std::optional<XClient> x_;
};

Image readFrame(const std::string& file)
{
    Image image = harness::readPng(file);
    if (image.empty()) {
        throw std::runtime_error("no picture in " + file);
    }
    return image;
}

// The answer to one command.
std::string obey(const std::vector<std::string>& words, Desk* desk)
{
    const std::string& verb = words[0];
    if (verb == "scene" && (words.size() == 3 || words.size() == 5)) {
        const Image frame = readFrame(words[1]);
        const bool ordered = words.size() == 5;
        const float from = ordered ? std::stof(words[4]) : 0.0f;
        const scene::Verdict v = scene::compare(
            frame, facts::anglesAfter(std::stol(words[2]), {from, from}), 4,
            1.0, ordered ? words[3] : scene::programsOrder);
        return "{\"width\":" + std::to_string(frame.width) +
               ",\"height\":" + std::to_string(frame.height) +
               ",\"fault\":" + jsonString(v ? "" : v.fault) + "}";
    }
    if (verb == "differences" && words.size() == 6) {
        const Image page = readFrame(words[1]);
        const Image frame = readFrame(words[2]);
        const int left = std::stoi(words[3]);
        const int top = std::stoi(words[4]);
        if (left + frame.width > page.width ||
            top + frame.height > page.height) {
            return "{\"count\":-1}";
        }
        // Rows from the bottom up, as OpenGL reads them.
        Image area = frame;
        const int bottom = page.height - top - frame.height;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                area.set(x, y, page.at(left + x, bottom + y));
            }
        }
        return "{\"count\":" +
               std::to_string(harness::countDifferences(area, frame,
                                                        std::stoi(words[5]))) +
               "}";
    }
    if (verb == "text" && words.size() == 3) {
        return "{\"text\":" +
               jsonString(harness::readPngText(words[1], words[2])) + "}";
    }
    if (desk == nullptr) {
        throw std::runtime_error("no desktop for " + verb);
    }
    XClient& x = desk->x();
    if (verb == "release") {
        x.release();
    } else if (verb == "repeat" && words.size() == 2) {
        x.keyRepeat(words[1] == "on");
    } else if (verb == "click" && words.size() == 1) {
        x.pointAt(desk->page());
        x.click();
    } else if (verb == "click" && words.size() == 3) {
        x.pointAt(desk->page(), std::stoi(words[1]), std::stoi(words[2]));
        x.click();
    } else if (verb == "press" || verb == "tap") {
        const auto [key, modifiers] = keys(words);
        desk->page();
        if (verb == "press") {
            x.press(key, modifiers);
        } else {
            x.tap(key, modifiers);
        }
    } else {
        throw std::runtime_error("no command " + verb + " of " +
                                 std::to_string(words.size() - 1) + " fields");
    }
    return "{}";
}

} // namespace

int main(int argc, char** argv)
{
    // Ended by a signal, it still ends its desktop: the read of the next
    // command fails, and the desktop goes with the rest.
    struct sigaction stop = {};
    stop.sa_handler = [](int /*signal*/) {};
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(s, &stop, nullptr);
    }
    try {
        std::optional<Desk> desk;
        if (argc > 1) {
            desk.emplace(argv[1]);
        }
        std::cout << "{\"display\":" << jsonString(desk ? desk->name() : "")
                  << ",\"title\":" << jsonString(facts::title)
                  << ",\"width\":" << facts::startWidth
                  << ",\"height\":" << facts::startHeight
                  << ",\"escStatus\":" << facts::escStatus << "}\n"
                  << std::flush;
        for (std::string line; std::getline(std::cin, line);) {
            const auto words = fields(line);
            std::string answer;
            try {
                answer =
                    words.empty() ? "{}" : obey(words, desk ? &*desk : nullptr);
            } catch (const std::exception& e) {
                answer = "{\"error\":" + jsonString(e.what()) + "}";
            }
            std::cout << answer << '\n' << std::flush;
        }
    } catch (const std::exception& e) {
        std::cerr << "web_desk: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
