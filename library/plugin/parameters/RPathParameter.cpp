#include "plugin/parameters/RPathParameter.h"

#include <algorithm>
#include <cmath>

#include "core/RFile.h"
#include "core/RVariant.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"

namespace {

// The lock tried once, without waiting (RLockGuard raises when a try fails).
struct RTryHold
{
    explicit RTryHold(RCriticalSection& lock) : lock(lock), held(lock.Lock(false)) {}
    ~RTryHold()
    {
        if (held)
            lock.Unlock();
    }
    RTryHold(const RTryHold&) = delete;
    RTryHold& operator=(const RTryHold&) = delete;

    RCriticalSection& lock;
    const bool held;
};

}  // namespace

RPathParameter::~RPathParameter() = default;

void RPathParameter::Setup(RAudioPlugin* plugin, const RString& newName, const RString& newStoreName,
                           const RString& newHelpText, const RString& newDefaultText, int32_t kind,
                           const RFileNameFilter* filter)
{
    Register(plugin, newName, newStoreName, newHelpText);
    SetImmediate(true);
    {
        RLockGuard hold(lock);
        value = newDefaultText;
        defaultText = newDefaultText;
        if (kind == kFilePath)
            kindFlags |= kKindFilePath;
        if (kind == kFolderFile)
            kindFlags |= kKindFolderFile;
        customPath = 0;
        fileFilter = filter;
        selectedIndex = -1;
        lastScannedPath.Clear();
    }
    controlRows = 8;
}

int32_t RPathParameter::GetKind() const
{
    if (kindFlags & kKindFolderFile)
        return kFolderFile;
    return (kindFlags & kKindFilePath) ? kFilePath : kFreeText;
}

void RPathParameter::SetBaseFolder(const RString& folder)
{
    {
        RLockGuard hold(lock);
        baseFolder = folder;
    }
    UpdateFileList();
}

RString RPathParameter::ShortName(const RString& path)
{
    const int32_t slash = std::max(path.FindLastChar(u'/'), path.FindLastChar(u'\\'));
    RString name = path.Mid(slash + 1, path.GetLength());
    const int32_t dot = name.FindLastChar(u'.');
    if (dot >= 0)
        name.Truncate(dot);
    return name;
}

RString RPathParameter::FullPathLocked() const
{
    return RFile::NormalizePath(customPath ? value : RFile::CombinePath(baseFolder, value));
}

RString RPathParameter::GetFullPath() const
{
    RLockGuard hold(lock);
    return FullPathLocked();
}

void RPathParameter::SetCustomPath(bool on)
{
    {
        RLockGuard hold(lock);
        customPath = on ? 1 : 0;
    }
    UpdateFileList();
}

double RPathParameter::NormalizedLocked() const
{
    const int32_t count = files.GetCount();
    return count >= 2 && selectedIndex >= 0 ? static_cast<double>(selectedIndex) / (count - 1) : 0.0;
}

void RPathParameter::UpdateFileList()
{
    if (GetKind() != kFolderFile)
        return;
    RString full;
    {
        RLockGuard hold(lock);
        full = FullPathLocked();
        if (full.GetLength() == lastScannedPath.GetLength() &&
            full.CompareRangeNoCase(0, lastScannedPath, 0, full.GetLength()) == 0)
            return;
    }
    // The folder is read without the lock, so host threads are never kept waiting for a disk.
    RStringArray paths;
    RFile::GetFileList(false, true, RString(), RFile::GetParentPath(full), false, paths, fileFilter, nullptr);
    RStringArray names;
    for (const RString& path : paths)
        names.Append(RFile::GetFileName(path));
    const RString current = RFile::GetFileName(full);
    int32_t index = 0;
    for (int32_t i = 0; i < names.GetCount(); ++i)
        if (names[i].GetLength() == current.GetLength() &&
            names[i].CompareRangeNoCase(0, current, 0, current.GetLength()) == 0)
        {
            index = i;
            break;
        }
    RLockGuard hold(lock);
    if (!(FullPathLocked() == full))
        return;  // changed meanwhile: the next update lists it
    lastScannedPath = full;
    files = std::move(names);
    selectedIndex = index;
    lastNormalized.store(NormalizedLocked(), std::memory_order_relaxed);
}

bool RPathParameter::SetNormalizedValue(double normalized)
{
    if (GetKind() != kFolderFile)
        return false;
    bool changed = false;
    {
        RTryHold hold(lock);
        if (!hold.held)
            return false;
        const int32_t count = files.GetCount();
        if (count > 0 && std::isfinite(normalized))
        {
            const double position = std::rint((count - 1) * std::clamp(normalized, 0.0, 1.0));
            const int32_t index = static_cast<int32_t>(position);
            if (index != selectedIndex)
            {
                // Another file of the same folder: the list stays valid.
                selectedIndex = index;
                value = RFile::CombinePath(RFile::GetParentPath(value), files[index]);
                lastScannedPath = FullPathLocked();
                lastNormalized.store(NormalizedLocked(), std::memory_order_relaxed);
                changed = true;
            }
        }
    }
    if (changed && PendingChangeEvent.GetSubscriberCount() > 0)
        QueuePendingChange();
    return changed;
}

double RPathParameter::GetNormalizedValue() const
{
    if (GetKind() != kFolderFile)
        return 0.0;
    RTryHold hold(lock);
    if (!hold.held)
        return lastNormalized.load(std::memory_order_relaxed);
    return NormalizedLocked();
}

RString RPathParameter::GetValueText() const
{
    RLockGuard hold(lock);
    return ShortName(value);
}

RString RPathParameter::GetValueTextOf(double normalized) const
{
    if (GetKind() != kFolderFile)
        return RString();
    RTryHold hold(lock);
    if (!hold.held)
        return RString();
    const int32_t count = files.GetCount();
    if (count == 0)
        return RString::Literal("Undefined");
    const double position = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    return ShortName(files[static_cast<int32_t>(std::rint((count - 1) * position))]);
}

void RPathParameter::Store(const RStorer& storer, bool group)
{
    RString key;
    if (!BeginStore(storer, group, key))
        return;
    RXmlElement* element = storer.element;
    RString customKey = key;
    customKey.Append(RString::Literal("CustomPath"));
    if (storer.IsStoring())
    {
        RVariant text;
        text.SetString(GetText());
        element->SetAttribute(RAttributeKey(key), text);
        if (GetKind() == kFolderFile && customPath)
        {
            RVariant mark;
            mark.SetInt32(customPath);
            element->SetAttribute(RAttributeKey(customKey), mark);
        }
        return;
    }
    const RAttributeNode* node = element->FindAttribute(RAttributeKey(key));
    const RString loaded = node ? node->GetValue().GetString() : defaultText;
    bool changed = false;
    {
        RLockGuard hold(lock);
        changed = !(loaded == value);
        value = loaded;
        if (GetKind() == kFolderFile)
        {
            const RAttributeNode* mark = element->FindAttribute(RAttributeKey(customKey));
            customPath = mark && mark->GetValue().GetInt32() != 0 ? 1 : 0;
        }
    }
    UpdateFileList();
    if (changed && (ParameterFlagsA & RParameterFlags::kResetsOwner) && owner)
        owner->SetResetPending();
}

bool RPathParameter::IsInsideFolder(const RString& path, const RString& folder)
{
    int32_t length = folder.GetLength();
    while (length > 1 && (folder[length - 1] == u'/' || folder[length - 1] == u'\\'))
        --length;
    if (length == 0 || path.GetLength() < length || path.CompareRangeNoCase(0, folder, 0, length) != 0)
        return false;
    return path.GetLength() == length || path[length] == u'/' || path[length] == u'\\' ||
           (length == 1 && folder[0] == u'/');
}

bool RPathParameter::AcceptDroppedPath(const RString& path)
{
    if (!RFile::FileExists(path) || path.IsEmpty())
        return false;
    if (fileFilter && !fileFilter->Accept(path))
        return false;
    const RString base = GetBaseFolder();
    const bool inside = IsInsideFolder(path, base);
    {
        RLockGuard hold(lock);
        customPath = inside ? 0 : 1;
        value = inside ? RFile::MakeRelativePath(path, base) : path;
    }
    UpdateFileList();
    return true;
}

RString RPathParameter::GetText() const
{
    RLockGuard hold(lock);
    return value;
}

void RPathParameter::SetText(const RString& text)
{
    {
        RLockGuard hold(lock);
        value = text;
    }
    UpdateFileList();
}

void RPathParameter::OnTextEdited(const RString& text)
{
    SetText(text);
    NotifyValueChanged();
    EditedEvent.ExecuteImmediately(MakePayload());
}
