// The system font list: every usable font file, described by face name and styles, built once
// on first need. The descriptions are kept in the font cache file between runs so that only
// font files new since the last run are opened with FreeType. User-interface thread only.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/RExceptionGuard.h"
#include "core/RModule.h"
#include "core/RStringCompare.h"
#include "core/RSystemFolders.h"
#include "core/RTextCodec.h"
#include "core/RVariant.h"
#include "gui/draw/RFont.h"
#include "io/RXmlElement.h"

namespace {

// Kept in SortsAfter order once a scan has finished; FindSystemFont's binary search depends on it.
std::vector<std::unique_ptr<RFontDescription>> systemFonts;
bool systemFontsScanned = false;
// Counts every attempt to open a file, failed ones included, and is not reset when the list is
// freed.
int32_t openedFontFiles = 0;

// Sorting and searching of both paths and face names go through this one comparison; a search
// using another order than the sort would miss entries.
int32_t CompareNoCase(const RString& a, const RString& b)
{
    return CompareFolded(RTextRef(a), RTextRef(b));
}

RString FromPath(const std::filesystem::path& path)
{
    const std::string bytes = path.string();
    return DecodeUTF8Lossless(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size()));
}

// Every ".ttf" and ".otf" file below the folder, sub-folders included. An unreadable folder
// contributes what could be read.
void CollectFontFiles(const RString& folder, std::vector<RString>& paths)
{
    if (folder.IsEmpty())
        return;
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        folder.ToUTF8String(), std::filesystem::directory_options::skip_permission_denied, error);
    // An error while advancing ends the walk but keeps the files found so far. A failed file check
    // only skips its entry, because the next increment sets the error code anew.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        RString extension = FromPath(it->path().extension());
        if (CompareNoCase(extension, RString(".ttf")) == 0 || CompareNoCase(extension, RString(".otf")) == 0)
            paths.push_back(FromPath(it->path()));
    }
}

// The user's own font folder: "fonts" beside the framework's folder in the XDG data home.
RString UserFontFolder()
{
    const RString userData = GetSystemFolderPath(kSystemFolderUserData);
    if (userData.IsEmpty())
        return RString();
    return FromPath(std::filesystem::path(userData.ToUTF8String()).parent_path() / "fonts");
}

RString CacheFilePath()
{
    return RModule::GetDataPath_File_User_Shared(RString("SystemFonts11all.cache"), false);
}

// Face name without regard to case; equal names: regular before italic, then before bold.
bool SortsAfter(const RFontDescription& a, const RFontDescription& b)
{
    const int32_t byName = CompareNoCase(a.Face, b.Face);
    if (byName != 0)
        return byName > 0;
    // Within a face this gives regular, bold, italic, bold italic, so the first entry is the
    // plainest one available. FindSystemFont relies on that for its fallback.
    if (a.italic != b.italic)
        return a.italic;
    return a.bold && !b.bold;
}

RString NameMessage(const RString& name, const char* rest)
{
    RString message("Font ");
    message += RTextRef(name);
    message += RTextRef(rest);
    return message;
}

}  // namespace

// Writes the description to the element or reads it back, depending on storing. The style flags
// are written only when set, so a missing attribute reads as false.
void RFontDescription::Store(RXmlElement& element, bool storing)
{
    static const RAttributeKey kPath = RAttributeKey::Literal("Path");
    static const RAttributeKey kFace = RAttributeKey::Literal("Face");
    static const RAttributeKey kItalic = RAttributeKey::Literal("I");
    static const RAttributeKey kBold = RAttributeKey::Literal("B");
    if (storing) {
        RVariant value;
        value.SetString(Path);
        element.SetAttribute(kPath, value);
        value.SetString(Face);
        element.SetAttribute(kFace, value);
        value.SetInt8(1);
        if (italic)
            element.SetAttribute(kItalic, value);
        if (bold)
            element.SetAttribute(kBold, value);
        return;
    }
    Path = element.GetAttributeText(kPath);
    Face = element.GetAttributeText(kFace);
    // GetCachedAttribute takes no key, so it has to follow the HasAttribute call for the same key
    // directly; the && guarantees that order and skips it when the attribute is absent.
    italic = element.HasAttribute(kItalic) && element.GetCachedAttribute().GetInt32() != 0;
    bold = element.HasAttribute(kBold) && element.GetCachedAttribute().GetInt32() != 0;
}

// Does not scan by itself: the list is empty until EnsureSystemFonts or ReScanSystemFonts has run.
const std::vector<std::unique_ptr<RFontDescription>>& RFont::GetSystemFonts()
{
    return systemFonts;
}

// Destroys the descriptions, so pointers into the list end here. Clearing the flag makes the next
// lookup scan again.
void RFont::FreeSystemFontList()
{
    FreeFallbackFonts();  // they were chosen from the list
    systemFonts.clear();
    systemFontsScanned = false;
}

int32_t RFont::GetOpenedFontFileCount()
{
    return openedFontFiles;
}

void RFont::EnsureSystemFonts()
{
    if (systemFontsScanned)
        return;
    // Set before the scan, so one that fails is not repeated by every lookup; FreeSystemFontList
    // clears it.
    systemFontsScanned = true;
    ReScanSystemFonts();
}

// Matches the font files on disk against the cache, opens only the unmatched ones and sorts the
// result. It appends to systemFonts without clearing it, so the list should be empty on entry.
void RFont::ReScanSystemFonts()
{
    RunGuarded("RFont::ReScanSystemFonts", [] {
        std::vector<RString> paths;
        CollectFontFiles(RModule::GetDataPath_Global(RString("Fonts")), paths);
        // The framework's own fonts, when there are any, are all it uses.
        if (paths.empty()) {
            CollectFontFiles(GetSystemFolderPath(kSystemFolderFonts), paths);
            CollectFontFiles(UserFontFolder(), paths);
        }
        // findPath below searches this list by halves and needs the same order.
        std::stable_sort(paths.begin(), paths.end(),
                         [](const RString& a, const RString& b) { return CompareNoCase(a, b) < 0; });
        // Marks the paths that the cache has already described; the loop over the files skips
        // them.
        std::vector<bool> known(paths.size(), false);
        auto findPath = [&paths](const RString& path) -> int64_t {
            auto it = std::lower_bound(paths.begin(), paths.end(), path,
                                       [](const RString& a, const RString& b) { return CompareNoCase(a, b) < 0; });
            return it != paths.end() && CompareNoCase(*it, path) == 0 ? it - paths.begin() : -1;
        };

        RXmlElement tree(RTextRef("RSystemFontCacheAll"));
        const RString cacheFile = CacheFilePath();
        // Guarded on its own, so an unreadable cache does not end the scan: files it did not
        // describe are opened instead.
        RunGuarded("Load font cache", [&] {
            if (!std::filesystem::exists(cacheFile.ToUTF8String()))
                return;
            tree.LoadFromFile(cacheFile);
            RXmlElement* child = tree.GetFirstChild();
            while (child) {
                // Fetched before the child may be unlinked, after which its sibling can no longer
                // be relied on.
                RXmlElement* next = child->GetNextSibling();
                if (CompareNoCase(child->GetName(), RString("Font")) == 0) {
                    auto description = std::make_unique<RFontDescription>();
                    description->Store(*child, false);
                    const int64_t at = findPath(description->Path);
                    // The known test also drops a second cache entry for the same path, so no file
                    // is listed twice from the cache.
                    if (at >= 0 && !known[at]) {
                        known[at] = true;
                        systemFonts.push_back(std::move(description));
                    } else {
                        // The file is gone: it leaves the cache with the next write.
                        tree.UnlinkSubItem(child, false);
                    }
                }
                child = next;
            }
        });

        bool changed = false;
        FT_Library library = GetFreeTypeLibrary();
        for (size_t i = 0; i < paths.size() && library; ++i) {
            if (known[i])
                continue;
            // FreeType takes UTF-8 paths here, so no file name is out of reach.
            FT_Face face = nullptr;
            ++openedFontFiles;
            // Only the first face of a file is read. A file that cannot be opened gets no cache
            // entry and is tried again at the next scan.
            if (FT_New_Face(library, paths[i].ToUTF8String().c_str(), 0, &face) != 0)
                continue;
            auto description = std::make_unique<RFontFace>();
            // Guarded for each file, so one with unreadable names is skipped while the scan goes
            // on, and the face is released in either case.
            bool usable = RunGuarded("RFont::ReScanSystemFonts", [&] { description->ReadNames(face); });
            FT_Done_Face(face);
            if (!usable)
                continue;
            auto entry = std::make_unique<RFontDescription>();
            entry->Path = paths[i];
            entry->Face = description->Face;
            entry->italic = description->italic;
            entry->bold = description->bold;
            // The tree is given as parent, which places the new entry among those saved below.
            entry->Store(*new RXmlElement(RTextRef("Font"), &tree), true);
            systemFonts.push_back(std::move(entry));
            changed = true;
        }
        // Only new fonts trigger a write; entries dropped above do not by themselves. A failed
        // save leaves the list in memory intact.
        if (changed)
            RunGuarded("Save font cache", [&] { tree.SaveToFile(cacheFile, false); });

        // Cached entries come in file order with the new ones behind them, so the whole list is
        // sorted again.
        std::stable_sort(systemFonts.begin(), systemFonts.end(),
                         [](const std::unique_ptr<RFontDescription>& a, const std::unique_ptr<RFontDescription>& b) {
                             // Swapped arguments turn "sorts after" into the "comes before" that
                             // the sort expects; equal entries give false both ways, as it
                             // requires.
                             return SortsAfter(*b, *a);
                         });
    });
}

// Finds the first entry of the face by binary search, then walks its styles for an exact match.
// Raises when the face is unknown, or when the style is missing and styleFallback is off; out is
// untouched in both cases.
void RFont::FindSystemFont(const RString& name, bool bold, bool italic, bool styleFallback, RFontDescription& out)
{
    EnsureSystemFonts();
    auto first = std::lower_bound(systemFonts.begin(), systemFonts.end(), name,
                                  [](const std::unique_ptr<RFontDescription>& entry, const RString& key) {
                                      return CompareNoCase(entry->Face, key) < 0;
                                  });
    if (first == systemFonts.end() || CompareNoCase((*first)->Face, name) != 0)
        throw RException(NameMessage(name, " was not found in the system."));
    const RFontDescription* found = nullptr;
    for (auto it = first; it != systemFonts.end() && CompareNoCase((*it)->Face, name) == 0; ++it) {
        if ((*it)->bold == bold && (*it)->italic == italic) {
            found = it->get();
            break;
        }
    }
    if (!found) {
        if (!styleFallback)
            throw RException(NameMessage(name, " was not found in the system with correct styles."));
        // The plainest style stands in: asking for bold from a face with only regular and italic
        // returns regular, and out then reports the styles really found.
        found = first->get();
    }
    out.Path = found->Path;
    out.Face = found->Face;
    out.italic = found->italic;
    out.bold = found->bold;
}
