#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace RTest {

// A fresh folder for one test, removed with everything in it when the sandbox goes. While it
// lives, the system-folder override variable points into it, so code under test that asks for
// documents, settings or temp folders writes here and never to the real home.
class RTestSandbox {
public:
    RTestSandbox();
    ~RTestSandbox();
    RTestSandbox(const RTestSandbox&) = delete;
    RTestSandbox& operator=(const RTestSandbox&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Path(std::string_view relative) const { return root_ / relative; }

    // Writes bytes to a file below the root, creating folders on the way; returns its path.
    std::filesystem::path WriteFile(std::string_view relative, std::string_view bytes) const;
    std::string ReadFile(std::string_view relative) const;

private:
    std::filesystem::path root_;
    std::optional<std::string> previousOverride_;
};

// Reads a whole file; throws std::runtime_error when it cannot.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace RTest
