#pragma once

// One check for every kind of whole-file save: a file whose owner may not write it (chmod 444)
// is never replaced. The save is tried as this process and, when the tests run as root, as the
// other user who owns the folder and the file (whom the rename alone would let replace it); it
// must raise the file stream's create message and leave the file's bytes and the folder's names
// as they were. The same save once the file is writable again must succeed for that user, so
// the refusal is the mode's and nothing else's.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/RException.h"
#include "support/RTestSandbox.h"
#include "support/RTestTools.h"

namespace RTest {

inline std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// 0 when save raised the create message, 1 when it did not raise, 2 for another message.
inline int RefusedAsWriteProtected(const std::function<void()>& save)
{
    try {
        save();
        return 1;
    } catch (const RException& e) {
        return e.GetMessageUTF8().find(
                   "could not be created. Make sure there is no write-protected file "
                   "already existing.\nError: \"Permission denied\".") != std::string::npos
                   ? 0
                   : 2;
    }
}

inline ino_t FileIdentity(const std::filesystem::path& file)
{
    struct stat status;
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

inline void ExpectWriteProtectedFileKept(const std::filesystem::path& file, const std::function<void()>& save)
{
    namespace fs = std::filesystem;
    const fs::path folder = file.parent_path();
    const std::string bytes = ReadWholeFile(file);
    const ino_t identity = FileIdentity(file);
    const std::vector<std::string> names = FolderNames(folder);
    fs::permissions(file, fs::perms(0444));
    EXPECT_EQ(RefusedAsWriteProtected(save), 0) << "as this process";
    EXPECT_EQ(ReadWholeFile(file), bytes);
    EXPECT_EQ(FileIdentity(file), identity);
    EXPECT_EQ(FolderNames(folder), names);
    if (!CanRunAsOtherUser())
        return;
    ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(RunAsOtherUser(folder, [&] { return RefusedAsWriteProtected(save); }), 0) << "as another user";
    EXPECT_EQ(ReadWholeFile(file), bytes);
    EXPECT_EQ(FolderNames(folder), names);
    fs::permissions(file, fs::perms(0644));
    EXPECT_EQ(RunAsOtherUser(folder, [&] { return RefusedAsWriteProtected(save) == 1 ? 0 : 1; }), 0)
        << "the other user saves a writable file";
    EXPECT_NE(FileIdentity(file), identity) << "a save replaces the file by a new one";
}

}  // namespace RTest
