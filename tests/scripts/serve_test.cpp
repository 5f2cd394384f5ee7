// The page's server (web/serve.mjs, as scripts/web runs it) serves what is
// in its folder and nothing outside it, however the path is written: each
// way out is answered with an error and nothing of what lies outside.

#include "harness/folder.hpp"
#include "harness/process.hpp"
#include "tests/scripts/http.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;
using harness::Process;
using namespace std::chrono_literals;

// What every file outside the served folder holds, and so what no answer
// may hold.
const std::string outsideWords = "outside the served folder";

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A folder to serve, given to the server through a link to it, as a build
// tree may be; beside it, files it must not serve: in its parent (an
// index.html too), in a sibling whose name begins with its own, and
// reached through links in it that lead out.
class Served {
  public:
    Served() : base_("serve-test-")
    {
        const fs::path parent = base_.path();
        write(parent / "secret.txt", outsideWords);
        write(parent / "index.html", outsideWords);
        write(parent / "page-more" / "secret.txt", outsideWords);
        write(parent / "page" / "index.html", "the page");
        write(parent / "page" / "inner" / "file.txt", "a file of the page");
        fs::create_directory_symlink("inner", parent / "page" / "link-within");
        fs::create_directory_symlink("..", parent / "page" / "link-out");
        fs::create_symlink("../secret.txt", parent / "page" / "file-link-out");
        fs::create_symlink(parent / "secret.txt",
                           parent / "page" / "absolute-link-out");
        fs::create_directory_symlink("page", parent / "page-link");
        server_ = std::make_unique<Process>(
            std::vector<std::string>{NODE, SOURCE_DIR "/web/serve.mjs",
                                     (parent / "page-link").string(), "0"});
        const std::regex address(R"(Open http://127\.0\.0\.1:(\d+)/)");
        std::smatch found;
        harness::pollFor(
            [&] {
                const std::string out = server_->out();
                if (std::regex_search(out, found, address)) {
                    port_ = std::stoi(found[1]);
                }
                return port_ != 0 || !server_->running();
            },
            10s);
        if (port_ == 0) {
            throw std::runtime_error("the server gave no address: " +
                                     server_->out() + server_->err());
        }
    }

    const std::string& base() const { return base_.path(); }
    int port() const { return port_; }
    Process& server() { return *server_; }

  private:
    harness::TempFolder base_;
    std::unique_ptr<Process> server_;
    int port_ = 0;
};

Served& served()
{
    static Served one;
    return one;
}

// A request's path, as written on its request line: "{base}" stands for
// the served folder's parent, "{base%}" for the same with every "/" as
// "%2F".
struct Request {
    const char* name;
    std::string target;
    const char* served; // what the answer holds, or nullptr: refused
};

void PrintTo(const Request& r, std::ostream* out) { *out << r.name; }

std::string written(std::string target)
{
    const std::string base = served().base();
    std::string encoded;
    for (const char c : base) {
        encoded += c == '/' ? std::string("%2F") : std::string(1, c);
    }
    for (const auto& [mark, text] :
         {std::pair{std::string("{base}"), base}, {"{base%}", encoded}}) {
        for (auto at = target.find(mark); at != std::string::npos;
             at = target.find(mark)) {
            target.replace(at, mark.size(), text);
        }
    }
    return target;
}

class Path : public ::testing::TestWithParam<Request> {};

TEST_P(Path, IsServedOnlyInsideTheFolder)
{
    const Request& r = GetParam();
    const std::string target = written(r.target);
    const http::Answer answer = http::get(served().port(), target);
    if (r.served != nullptr) {
        EXPECT_EQ(answer.status, 200) << target << "\n" << answer.head;
        EXPECT_NE(answer.body.find(r.served), std::string::npos)
            << target << ":\n"
            << answer.body;
    } else {
        // An answer, and an error: the server is still there to give it.
        EXPECT_TRUE(answer.status == 400 || answer.status == 403 ||
                    answer.status == 404)
            << target << "\n"
            << answer.head;
    }
    EXPECT_EQ(answer.body.find(outsideWords), std::string::npos)
        << target << ":\n"
        << answer.head << "\n"
        << answer.body;
    EXPECT_TRUE(served().server().running()) << served().server().err();
}

INSTANTIATE_TEST_SUITE_P(
    WebServer, Path,
    ::testing::Values(
        // What it serves: the folder's files, through links within it too.
        Request{"Page", "/", "the page"},
        Request{"PageByName", "/index.html?x=1", "the page"},
        Request{"File", "/inner/file.txt", "a file of the page"},
        Request{"LinkWithin", "/link-within/file.txt", "a file of the page"},
        Request{"DotsWithin", "/inner/..%2Finner%2Ffile.txt",
                "a file of the page"},
        // What it refuses.
        Request{"Dots", "/../secret.txt", nullptr},
        Request{"EncodedDots", "/%2e%2e/secret.txt", nullptr},
        Request{"EncodedDotsUpperCase", "/%2E%2E/secret.txt", nullptr},
        Request{"EncodedSlash", "/..%2Fsecret.txt", nullptr},
        Request{"EncodedDotsAndSlash", "/%2e%2e%2fsecret.txt", nullptr},
        Request{"EncodedFromWithin", "/inner/..%2F..%2Fsecret.txt", nullptr},
        Request{"EncodedParentFolder", "/..%2F", nullptr},
        Request{"DoubleEncoded", "/%252e%252e%252fsecret.txt", nullptr},
        Request{"OverlongUtf8Dots", "/%c0%ae%c0%ae/secret.txt", nullptr},
        Request{"Absolute", "/%2F{base%}%2Fsecret.txt", nullptr},
        Request{"AbsoluteAfterTwoSlashes", "//{base}/secret.txt", nullptr},
        Request{"AbsoluteForm", "http://127.0.0.1/..%2Fsecret.txt", nullptr},
        Request{"Backslashes", "/..\\secret.txt", nullptr},
        Request{"EncodedBackslashes", "/..%5Csecret.txt", nullptr},
        Request{"NulByte", "/..%2Fsecret.txt%00.html", nullptr},
        Request{"NulByteInTheFolder", "/index.html%00", nullptr},
        Request{"SiblingFolder", "/..%2Fpage-more%2Fsecret.txt", nullptr},
        Request{"LinkOutToAFile", "/file-link-out", nullptr},
        Request{"AbsoluteLinkOut", "/absolute-link-out", nullptr},
        Request{"LinkOutToAFolder", "/link-out/secret.txt", nullptr},
        Request{"LinkOutToItsIndex", "/link-out/", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
