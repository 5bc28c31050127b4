#pragma once

// Helpers shared by the file-system and file-stream tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/RException.h"
#include "core/RString.h"
#include "core/RStringArray.h"
#include "core/RTextCodec.h"

namespace RFileTest {

// Text from the system's bytes, as the file system decodes names.
inline RString Text(const std::string& utf8)
{
    return DecodeUTF8Lossless(reinterpret_cast<const uint8_t*>(utf8.data()),
                              static_cast<int64_t>(utf8.size()));
}

inline RString Text(const std::filesystem::path& path)
{
    return Text(path.string());
}

inline std::vector<std::string> Items(const RStringArray& list)
{
    std::vector<std::string> items;
    for (const RString& s : list)
        items.push_back(s.ToUTF8String());
    return items;
}

// The RException that action raises, or a failure when it raises none.
inline RException Raised(const std::function<void()>& action)
{
    try {
        action();
    } catch (const RException& e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return RException("(none)");
}

// Sets the process's current folder for a scope.
class RCurrentFolder {
public:
    explicit RCurrentFolder(const std::filesystem::path& folder) : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~RCurrentFolder() { std::filesystem::current_path(previous); }
    RCurrentFolder(const RCurrentFolder&) = delete;
    RCurrentFolder& operator=(const RCurrentFolder&) = delete;

private:
    std::filesystem::path previous;
};

}  // namespace RFileTest
