/*
 * Keeps the favourite folders twice, as an XML tree that is written to disk and as a plain list
 * that the menu indexes. Read fills both from the file, and Create and Delete change both before
 * saving, so an index into the list stays valid for Delete. The menu function builds a fresh
 * object at each opening and shares it with the callback that acts on the answer.
 */
#include <memory>
#include "gui/plugin/RFavoriteDirectories.h"

#include "core/RException.h"
#include "core/RModule.h"
#include "core/RVariant.h"
#include "gui/controls/RPopupMenu.h"
#include "gui/plugin/RPathControls.h"
#include "gui/window/RWindowsModule.h"
#include "io/RXmlElement.h"
#include "plugin/parameters/RPathParameter.h"

namespace {

// The lengths are compared first because the range comparison covers only the length of a: without
// that test, "Lib" would match the first three characters of "Library".
bool SameText(const RString& a, const RString& b)
{
    return a.GetLength() == b.GetLength() && a.CompareRangeNoCase(0, b, 0, a.GetLength()) == 0;
}

}  // namespace

RFavoriteDirectories::RFavoriteDirectories(const RString& favouritesFile)
    : file(favouritesFile), tree(new RXmlElement(RTextRef("FavoriteDirectories")))
{
}

RFavoriteDirectories::~RFavoriteDirectories()
{
    // The tree is held by a plain pointer and belongs to this object.
    delete tree;
}

void RFavoriteDirectories::Read()
{
    list.clear();
    try {
        tree->LoadFromFile(file);
    } catch (const RException&) {
        // A failed load may leave part of a document behind. Clearing it and naming the root again
        // gives a later Save a proper tree to write.
        tree->Clear();
        tree->SetName(RTextRef("FavoriteDirectories"));
    }
    RSubItemIterator it(tree, RTextRef("Dir"));
    while (it.Next()) {
        RXmlElement* dir = it.GetCurrent();
        RFavoriteDirectory favourite;
        const RAttributeNode* path = dir->FindAttribute("Path");
        favourite.path = path ? path->GetValue().GetString() : dir->GetValue().GetString();
        const RAttributeNode* global = dir->FindAttribute("Global");
        // Any non-zero number counts as on, not just the 1 that is written.
        favourite.global = global && global->GetValue().GetInt32() != 0;
        list.push_back(favourite);
    }
}

int32_t RFavoriteDirectories::FindCurrent(const RString& path) const
{
    int32_t current = -1;
    // The loop runs to the end on purpose: a later equal path replaces an earlier find.
    for (size_t i = 0; i < list.size(); ++i)
        if (SameText(list[i].path, path))
            current = int32_t(i);
    return current;
}

void RFavoriteDirectories::Create(const RString& path, bool global)
{
    // Passing the tree as parent attaches the new element to it, so nothing is deleted here.
    auto* dir = new RXmlElement(RTextRef("Dir"), tree);
    dir->SetAttribute("Path", RVariant()).SetString(path);
    dir->SetAttribute("Global", RVariant()).SetInt32(global ? 1 : 0);
    list.push_back({path, global});
    Save();
}

void RFavoriteDirectories::Delete(int32_t index)
{
    // All "Dir" elements are dropped and rebuilt from the list, which avoids matching a list index
    // to an XML element. With three favourites and index 1, entries 0 and 2 are written again in
    // that order; an index outside the list removes none.
    tree->RemoveSubItems(RTextRef("Dir"));
    std::vector<RFavoriteDirectory> kept;
    for (size_t i = 0; i < list.size(); ++i) {
        if (int32_t(i) == index)
            continue;
        auto* dir = new RXmlElement(RTextRef("Dir"), tree);
        dir->SetAttribute("Path", RVariant()).SetString(list[i].path);
        dir->SetAttribute("Global", RVariant()).SetInt32(list[i].global ? 1 : 0);
        kept.push_back(list[i]);
    }
    list = std::move(kept);
    Save();
}

RString RFavoriteDirectories::Caption(const RFavoriteDirectory& favourite)
{
    return favourite.path.IsEmpty() ? RString("default") : favourite.path;
}

void RFavoriteDirectories::Save()
{
    tree->SaveXMLToFile(file, false);
}

RString GetFavoriteDirectoriesFile(RPathChooser& chooser)
{
    const RString name("FavoriteDirectories.xml");
    if (chooser.Context)
        return chooser.Context->GetDataPath_File_User(name, false);
    return RModule::GetDataPath_File_User_Shared(name, false);
}

void ShowFavoriteDirectoriesMenu(RPathChooser& chooser)
{
    RPathParameter& parameter = chooser.GetParameter();
    try {
        // The list lives until the menu has answered.
        auto favourites = std::make_shared<RFavoriteDirectories>(GetFavoriteDirectoriesFile(chooser));
        favourites->Read();
        const RString currentPath = parameter.GetText();
        const int32_t current = favourites->FindCurrent(currentPath);
        // The callback holds its own share of the list, plus the index and path as they were when
        // the menu opened, so its answer refers to the entries that were shown. The chooser is
        // held by reference and must still exist when the menu closes.
        chooser.RunFavoritesMenu(*favourites, current, [&chooser, favourites, current, currentPath](int32_t chosen) {
            RPathParameter& parameter = chooser.GetParameter();
            // The callback needs its own handler, because it may run after the outer function and
            // its try block have been left.
            try {
                // A dismissed menu answers -1, which fails this test and the next, so nothing
                // changes.
                if (chosen >= 0 && chosen < int32_t(favourites->GetList().size())) {
                    const RFavoriteDirectory& favourite = favourites->GetList()[size_t(chosen)];
                    parameter.SetCustomPath(favourite.global);
                    parameter.SetText(favourite.path);
                    chooser.PostChange();
                } else if (chosen == RFavoriteDirectories::kLastEntry) {
                    // One entry serves both purposes; the same index that set its caption decides
                    // here what it does.
                    if (current >= 0)
                        favourites->Delete(current);
                    else
                        favourites->Create(currentPath, parameter.HasCustomPath());
                }
            } catch (const RException& e) {
                ErrorDialog(&chooser, e.GetMessage());
            }
        });
    } catch (const RException& e) {
        ErrorDialog(&chooser, e.GetMessage());
    }
}
