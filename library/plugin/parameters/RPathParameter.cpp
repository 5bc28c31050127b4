#include "plugin/parameters/RPathParameter.h"

#include <algorithm>
#include <cmath>

#include "core/RFile.h"
#include "core/RVariant.h"
#include "io/RXmlElement.h"
#include "plugin/RAudioPlugin.h"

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
    RLockGuard hold(lock);
    baseFolder = folder;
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

RString RPathParameter::FullPath() const
{
    return customPath ? value : RFile::CombinePath(baseFolder, value);
}

void RPathParameter::ScanFolder() const
{
    const RString full = FullPath();
    if (full == lastScannedPath)
        return;
    lastScannedPath = full;
    files.Clear();
    RStringArray paths;
    RFile::GetFileList(false, true, RString(), RFile::GetParentPath(full), false, paths, fileFilter, nullptr);
    for (const RString& path : paths)
        files.Append(RFile::GetFileName(path));
    const RString current = RFile::GetFileName(full);
    selectedIndex = 0;
    for (int32_t i = 0; i < files.GetCount(); ++i)
    {
        if (files[i] == current)
        {
            selectedIndex = i;
            break;
        }
    }
}

bool RPathParameter::SetNormalizedValue(double normalized)
{
    if (GetKind() != kFolderFile)
        return false;
    bool changed = false;
    {
        RLockGuard hold(lock);
        ScanFolder();
        const int32_t count = files.GetCount();
        if (count > 0 && std::isfinite(normalized))
        {
            const double position = std::rint((count - 1) * std::clamp(normalized, 0.0, 1.0));
            const int32_t index = static_cast<int32_t>(position);
            if (index != selectedIndex)
            {
                selectedIndex = index;
                value = RFile::CombinePath(RFile::GetParentPath(value), files[index]);
                lastScannedPath = FullPath();
                changed = true;
            }
        }
    }
    if (PendingChangeEvent.GetSubscriberCount() > 0)
        QueuePendingChange();
    return changed;
}

double RPathParameter::GetNormalizedValue() const
{
    if (GetKind() != kFolderFile)
        return 0.0;
    RLockGuard hold(lock);
    ScanFolder();
    const int32_t count = files.GetCount();
    return count >= 2 && selectedIndex >= 0 ? static_cast<double>(selectedIndex) / (count - 1) : 0.0;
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
    RLockGuard hold(lock);
    ScanFolder();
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
            customPath = element->FindAttribute(RAttributeKey(customKey)) ? 1 : 0;
    }
    if (changed && (ParameterFlagsA & RParameterFlags::kResetsOwner) && owner)
        owner->SetResetPending();
}

RString RPathParameter::GetText() const
{
    RLockGuard hold(lock);
    return value;
}

void RPathParameter::SetText(const RString& text)
{
    RLockGuard hold(lock);
    value = text;
}

void RPathParameter::OnTextEdited(const RString& text)
{
    SetText(text);
    NotifyValueChanged();
    EditedEvent.ExecuteImmediately(MakePayload());
}
