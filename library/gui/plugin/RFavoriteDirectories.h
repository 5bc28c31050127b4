#pragma once

// The favourite directories of path choosers: "FavoriteDirectories.xml" in the product's user
// data folder, root "FavoriteDirectories" with one "Dir" per favourite ("Path": the path as the
// parameter stores it; "Global": 1 when it was stored with the custom path on). A "Dir" without
// "Path" takes its own value text; a missing "Global" counts as 0. The file is read every time
// the menu opens and written only when a favourite is created or deleted; other sub-items are
// kept, but a deletion rewrites every "Dir" with "Path" and "Global" only.
// Threads: the user-interface thread.

#include <cstdint>
#include <vector>

#include "core/RString.h"

class RPathChooser;
class RXmlElement;

struct RFavoriteDirectory {
    RString path;
    bool global = false;
};

class RFavoriteDirectories {
public:
    static constexpr int32_t kLastEntry = 10000;

    explicit RFavoriteDirectories(const RString& file);
    ~RFavoriteDirectories();

    // Reads the file; a missing or unreadable one leaves the list empty.
    void Read();
    // The last favourite whose path equals the path over the whole text, case ignored; -1.
    int32_t FindCurrent(const RString& path) const;
    // Appends a "Dir" and writes the file as XML.
    void Create(const RString& path, bool global);
    // Rewrites every favourite but the one at index and writes the file.
    void Delete(int32_t index);
    // The menu's caption of a favourite ("default" for an empty path).
    static RString Caption(const RFavoriteDirectory& favourite);

    const std::vector<RFavoriteDirectory>& GetList() const { return list; }
    const RString& GetFile() const { return file; }

private:
    void Save();

    RString file;
    RXmlElement* tree;
    std::vector<RFavoriteDirectory> list;
};

// The favourites file of the chooser's product (the shared user data folder without one).
RString GetFavoriteDirectoriesFile(RPathChooser& chooser);
// The handler of the chooser's "Favourites" button: the menu of favourites with "Create new
// favorite" or "Delete this favorite" last; a chosen favourite sets the parameter's path and
// custom-path switch. Failures are shown over the chooser.
void ShowFavoriteDirectoriesMenu(RPathChooser& chooser);
