// The X11 layer's pure pieces: decoding a dropped text/uri-list.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "platform/RPlatformX11.h"

using namespace RPlatform;

namespace {

std::vector<std::string> Decode(const std::string& list, size_t maxPaths = 100)
{
    std::vector<std::string> paths;
    DecodeFileUriList(list.data(), list.size(), maxPaths, paths);
    return paths;
}

TEST(RPlatformX11Test, DroppedUriListsGiveOnlyLocalFilePaths)
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const struct {
        std::string list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///tmp/a%20b.txt\r\nfile:///tmp/c\r\n", {"/tmp/a b.txt", "/tmp/c"}},
        {"file:///x\nFILE://localhost/y\n# comment\nfile:/z", {"/x", "/y", "/z"}},
        {"file://" + std::string(host) + "/h%C3%BC", {"/h\xC3\xBC"}},
        {"file:///a%2", {}},                                  // escape cut short at the end
        {"file:///a%zz\nfile:///a%00b\nfile:///ok", {"/ok"}},  // bad escape, NUL escape
        {"file://otherhost/etc/passwd\nhttp://h/x\nfile:relative\nfile://nopath", {}},
        {"file:///q%3Fx?query#frag", {"/q?x"}},
        {std::string("file:///a\0file:///b", 19), {"/a", "/b"}},  // a NUL ends a line, never the read
        {"file:///" + std::string(5000, 'a') + "\nfile:///short", {"/short"}},
        {"", {}},
        {"\r\n\r\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Decode(c.list), c.paths) << c.list.substr(0, 60);
    EXPECT_EQ(Decode("file:///1\nfile:///2\nfile:///3", 2), (std::vector<std::string>{"/1", "/2"}));
}

}  // namespace
