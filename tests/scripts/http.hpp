// HTTP/1.1 on 127.0.0.1, as plain as a request can be, for the tests of
// the page's server: the request line is sent byte for byte as given, with
// none of a client's own tidying of the path.
#pragma once

#include <chrono>
#include <string>

namespace http {

using namespace std::chrono_literals;

struct Answer {
    int status = 0;   // 0: no answer (the connection refused or closed)
    std::string head; // the status line and headers
    std::string body;
};

// GET `target`, as written, from 127.0.0.1:port; waits at most `limit`.
Answer get(int port, const std::string& target,
           std::chrono::milliseconds limit = 10s);

// A port that nothing listens on here now: the kernel's pick, let go.
int freePort();

} // namespace http
