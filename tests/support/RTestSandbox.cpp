/*
 * Gives a test a private temporary folder and points the system-root environment variable at it
 * for one object's lifetime. The constructor saves the variable's earlier value and the destructor
 * puts it back, so overlapping objects must end in reverse order. The file helpers throw when a
 * read or write fails.
 */
#include "support/RTestSandbox.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/RSystemRoot.h"

namespace RTest {

RTestSandbox::RTestSandbox()
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    // mkdtemp fills in the X characters in place, so root_ can take the name only afterwards.
    std::string pattern = (base / "cadmira-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a sandbox folder in " + base.string());
    root_ = pattern;

    if (const char* previous = std::getenv(RPlatform::kSystemRootVariable))
        previousOverride_ = previous;
    ::setenv(RPlatform::kSystemRootVariable, root_.c_str(), 1);
}

RTestSandbox::~RTestSandbox()
{
    // An empty previousOverride_ means the variable was unset before, which differs from set to
    // nothing.
    if (previousOverride_)
        ::setenv(RPlatform::kSystemRootVariable, previousOverride_->c_str(), 1);
    else
        ::unsetenv(RPlatform::kSystemRootVariable);
    // With an error code, a failed removal cannot throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path RTestSandbox::WriteFile(std::string_view relative, std::string_view bytes) const
{
    std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
    return path;
}

std::string RTestSandbox::ReadFile(std::string_view relative) const
{
    return ReadWholeFile(Path(relative));
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace RTest
