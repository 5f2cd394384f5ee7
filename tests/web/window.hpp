// What the web tests need of the X server beyond the harness's XClient:
// the title of the browser's window, which Chromium gives only in UTF-8
// (XFetchName refuses it), and a click of the pointer's button through
// XTest, as a person clicks into a page.  Kept apart from the tests, whose
// GoogleTest names clash with Xlib's macros.
#pragma once

#include "harness/x_client.hpp"

#include <memory>
#include <string>
#include <utility>

class BrowserWindows {
  public:
    // Connects to `display` (":12"); throws if it cannot.
    explicit BrowserWindows(const std::string& display);

    // The top-level window that holds the focus (which may be on a window
    // inside it) and its title, or 0 and "".
    std::pair<harness::Window, std::string> focused() const;
    // A click of the first button where the pointer is.
    void click();

  private:
    std::unique_ptr<harness::Display, int (*)(harness::Display*)> display_;
};
