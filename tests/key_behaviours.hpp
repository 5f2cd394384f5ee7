// The keys of the end-to-end tests, as a user presses them, and what they
// must do: one list of cases, and one body for each behaviour, for every
// build and desktop the program is tested on (the Linux build under each
// window manager, the Windows build under Wine).  A case added here is
// tried on each of them.
//
// A body is a template over the session it runs in, which offers what both
// kinds of session have: `screen` (its client of the private desktop, to
// type at), `window`, `program` (the process), `checkSceneFor(span)`
// (empty if what it showed for that long was the scene, otherwise what was
// wrong), `checkFramesUntil(done, pictures, by)` (its one way to wait, see
// waited.hpp), `describe()`, `ending(status)` (empty if the program ended
// with that status and wrote nothing it may not) and `quit()` (Esc, as a
// user ends it, then as ending does).  Keys held down do not repeat in either,
// so a check made while a key is down sees its press alone.  What only one kind
// can see (the Linux build's probe sees every frame and every toolkit request)
// its own test checks after the body.
#pragma once

#include "harness/facts.hpp"
#include "harness/process.hpp"
#include "waited.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace behaviours {

// A key, pressed and released with the modifier keys held.
struct Press {
    const char* name;
    unsigned long keysym;
    std::vector<unsigned long> modifiers;
};

inline void PrintTo(const Press& p, std::ostream* out) { *out << p.name; }

// Keys that must do nothing: every printable character, Ctrl with each
// letter, and the other keys of the keyboard but Esc and F1.
inline std::vector<Press> others()
{
    std::vector<Press> presses;
    for (unsigned long key = XK_space; key <= XK_asciitilde; ++key) {
        presses.push_back({"", key, {}});
    }
    for (unsigned long key = XK_a; key <= XK_z; ++key) {
        presses.push_back({"", key, {XK_Control_L}});
    }
    const std::vector<unsigned long> special{
        XK_Tab,  XK_BackSpace, XK_Delete,    XK_Return, XK_F2,  XK_F3,
        XK_F4,   XK_F5,        XK_F6,        XK_F7,     XK_F8,  XK_F9,
        XK_F10,  XK_F11,       XK_F12,       XK_Left,   XK_Up,  XK_Right,
        XK_Down, XK_Page_Up,   XK_Page_Down, XK_Home,   XK_End, XK_Insert};
    const auto bare = [](unsigned long key) { return Press{"", key, {}}; };
    std::transform(special.begin(), special.end(), std::back_inserter(presses),
                   bare);
    return presses;
}

// Esc, and what else reaches the program as the character 27.
inline std::vector<Press> escapes()
{
    return {{"Esc", XK_Escape, {}},
            {"ShiftEsc", XK_Escape, {XK_Shift_L}},
            {"CtrlBracket", XK_bracketleft, {XK_Control_L}}};
}

// Esc with each modifier that a user may hold with it.
inline std::vector<Press> modifiedEscapes()
{
    return {{"ShiftEsc", XK_Escape, {XK_Shift_L}},
            {"CtrlEsc", XK_Escape, {XK_Control_L}},
            {"AltEsc", XK_Escape, {XK_Alt_L}}};
}

// F1 with each modifier that a user may hold with it.
inline std::vector<Press> modifiedF1s()
{
    return {{"Shift", XK_F1, {XK_Shift_L}},
            {"Ctrl", XK_F1, {XK_Control_L}},
            {"Alt", XK_F1, {XK_Alt_L}}};
}

// What a key must do, in either state of the window.
enum class Does {
    end,    // ends the program with status 1: the toolkit gives it as 27
    toggle, // switches between full screen and the start
    nothing
};

// The modifier keys a user may hold with a key, alone and together.
struct Held {
    const char* name;
    std::vector<unsigned long> keys;
};

inline std::vector<Held> modifierCombinations()
{
    return {{"", {}},
            {"Shift", {XK_Shift_L}},
            {"Ctrl", {XK_Control_L}},
            {"Alt", {XK_Alt_L}},
            {"ShiftCtrl", {XK_Shift_L, XK_Control_L}},
            {"ShiftAlt", {XK_Shift_L, XK_Alt_L}},
            {"CtrlAlt", {XK_Control_L, XK_Alt_L}},
            {"ShiftCtrlAlt", {XK_Shift_L, XK_Control_L, XK_Alt_L}}};
}

// A key with modifiers held, and what it must do, windowed and in full
// screen alike.
struct KeyCase {
    std::string name; // the modifiers', then the key's
    Press press;
    Does does;
};

// The table of keys by modifiers: Esc, F1 and some other keys, each with
// every combination of Shift, Ctrl and Alt that the X server passes on as
// that key.  (Its keymap makes Ctrl+Alt with a function key a switch to a
// virtual terminal, a key of its own.)  With any modifiers Esc reaches the
// program as the character 27 and ends it, F1 toggles, and the others do
// nothing.
inline std::vector<KeyCase> keyTable()
{
    struct Key {
        const char* name;
        unsigned long keysym;
        Does does;
        bool function; // a function key, F1 to F12
    };
    const Key keys[] = {{"Esc", XK_Escape, Does::end, false},
                        {"F1", XK_F1, Does::toggle, true},
                        {"F2", XK_F2, Does::nothing, true},
                        {"F12", XK_F12, Does::nothing, true},
                        {"Q", XK_q, Does::nothing, false},
                        {"Return", XK_Return, Does::nothing, false},
                        {"Left", XK_Left, Does::nothing, false}};
    std::vector<KeyCase> table;
    for (const Key& key : keys) {
        for (const Held& held : modifierCombinations()) {
            const auto has = [&](unsigned long modifier) {
                return std::find(held.keys.begin(), held.keys.end(),
                                 modifier) != held.keys.end();
            };
            if (key.function && has(XK_Control_L) && has(XK_Alt_L)) {
                continue;
            }
            table.push_back({std::string(held.name) + key.name,
                             {"", key.keysym, held.keys},
                             key.does});
        }
    }
    return table;
}

// Every key of `others` leaves the program running as it was: it goes on
// showing the scene, and `unchanged` (its window where it was, as `wanted`
// says) holds.  Esc after them still ends it: the keys reached it.
template <class Session, class Unchanged>
void expectOthersChangeNothing(Session& s, const Unchanged& unchanged,
                               const std::string& wanted)
{
    for (const Press& p : others()) {
        s.screen.tap(p.keysym, p.modifiers);
    }
    EXPECT_EQ(s.checkSceneFor(std::chrono::seconds(1)), "");
    EXPECT_TRUE(unchanged())
        << "after the other keys: " << s.describe() << "; " << wanted;
    EXPECT_EQ(s.quit(), "");
}

// A key of `escapes`, pressed while the program shows the scene (the
// toolkit's own failures exit with 1 too), ends it with status 1 while the
// key is still down.
template <class Session> void expectEscapeEnds(Session& s, const Press& key)
{
    ASSERT_EQ(s.checkSceneFor(std::chrono::milliseconds(200)), "");
    s.screen.press(key.keysym, key.modifiers);
    EXPECT_EQ(s.ending(harness::facts::escStatus), "");
    s.screen.release();
}

// A key of `escapes` or `modifiedEscapes` ends the program as expectEscapeEnds
// says also in full screen, where F1 has put it (`full` says whether it is
// there).
template <class Session, class Full>
void expectEscapeEndsInFullScreen(Session& s, const Press& key,
                                  const Full& full)
{
    s.screen.tap(XK_F1);
    ASSERT_TRUE(s.checkFramesUntil(full)) << s.describe();
    expectEscapeEnds(s, key);
}

// A key of `modifiedF1s` toggles once, on its press, as bare F1 does, in
// either state: full screen while it is down, and pressed again there, back
// to the start.
// Where the desktop may keep the combination for itself (`kept` names its
// shortcut; whether it does can differ between its releases), the presses
// that reach the window, counted by a second client, tell: a press kept
// never reaches the window, and a bare F1 after it is the first toggle.
// `reached` says which it was.  `full` and `start` say whether the window
// is full screen and where it started.
template <class Session, class Full, class Start>
void expectModifiedF1Toggles(Session& s, const Press& key, const char* kept,
                             const Full& full, const Start& start,
                             bool& reached)
{
    const std::string shortcut =
        kept != nullptr ? std::string("may be kept by ") + kept : "";
    const long before =
        kept != nullptr ? s.screen.keyPresses(s.window, XK_F1) : 0;
    s.screen.press(key.keysym, key.modifiers);
    reached = true;
    if (kept != nullptr) {
        const Waited w = s.checkFramesUntil(
            [&] {
                return full() || s.screen.keyPresses(s.window, XK_F1) > before;
            },
            Pictures::skipped, harness::Clock::now() + std::chrono::seconds(3));
        ASSERT_EQ(w.fault, "");
        reached = w.done;
    }
    if (reached) {
        ASSERT_TRUE(s.checkFramesUntil(full))
            << s.describe() << "; " << shortcut;
        EXPECT_EQ(s.checkSceneFor(), "");
    }
    s.screen.release();
    if (reached) {
        s.screen.press(key.keysym, key.modifiers);
    } else {
        s.screen.press(XK_F1);
    }
    EXPECT_TRUE(s.checkFramesUntil([&] { return reached ? start() : full(); }))
        << s.describe() << "; " << shortcut;
    s.screen.release();
    EXPECT_EQ(s.checkSceneFor(), "");
}

} // namespace behaviours
