// Look-up of host parameters by name: the exact look-up for names the code supplies, and the
// tolerant look-up for names read from stored data written by older versions, with the renamings
// the framework went through.

#include <algorithm>

#include "core/RBuffer.h"
#include "core/RTextSearch.h"
#include "core/RWarningMessage.h"
#include "plugin/RAudioPluginBase.h"
#include "plugin/links/RPresetTexts.h"

namespace {

// The name's first min(its length, the prefix's length) units equal the prefix (accents folded,
// case counted): a name that is itself the start of the prefix passes as well.
bool BeginsWith(const RString& name, RTextRef prefix)
{
    const int32_t count = std::min(name.GetLength(), prefix.length);
    return name.CompareRange(0, prefix, 0, count) == 0;
}

// "Value", "MaxValue" and "Range" of a modulator or multi-parameter are its first link's now.
bool RenameLinkMember(RString& member)
{
    for (const char* old : {"Value", "MaxValue", "Range"})
    {
        if (member == RTextRef(old))
        {
            RString renamed = RString::Literal("Parameter 1 ");
            renamed.Append(old);
            member = renamed;
            return true;
        }
    }
    return false;
}

// "Band 2 Gain (Left)" -> "Band 2 Left Gain", "Drive (dB)" -> "dB Drive": the text in brackets
// moves in front of the last capitalised word before it.
void MoveBracketedWords(RString& name)
{
    for (;;)
    {
        const int32_t open = name.FindChar(u'(');
        if (open < 0)
            return;
        const int32_t close = name.FindChar(u')', open + 1);
        if (close < 0)
            return;
        const RString inner = name.Mid(open + 1, close - open - 1);
        int32_t insertAt = 0;
        for (int32_t p = open - 1; p >= 1; --p)
        {
            const char16_t c = name.CharAt(p);
            if (c >= u'A' && c <= u'Z' && name.CharAt(p - 1) <= 32)
            {
                insertAt = p;
                break;
            }
        }
        // With "(" first there is no character before it to take along; the brackets still go,
        // or the loop would find them again for ever.
        const int32_t from = open > 0 ? open - 1 : 0;
        name.Delete(from, close - from + 1);
        RString words = inner;
        words.Append(u' ');
        name.Insert(std::min(insertAt, name.GetLength()), words);
    }
}

// "LFO 3 - Speed" and "Modulators - LFO 3 - Speed" -> "Modulators - Mod 3 - Speed".
void RenameModulator(RString& name)
{
    name.Delete(0, name.CharAt(0) == u'L' ? 4 : 17);
    int32_t position = 0;
    const bool negative = name.GetLength() > 0 && name.CharAt(0) == u'-';
    if (negative)
        position = 1;
    int64_t number = 0;
    while (position < name.GetLength() && name.CharAt(position) >= u'0' && name.CharAt(position) <= u'9')
    {
        number = std::min<int64_t>(number * 10 + (name.CharAt(position) - u'0'), 2147483647);
        ++position;
    }
    if (negative)
        number = -number;
    name.Delete(0, number < 10 ? 4 : 5);
    RenameLinkMember(name);
    RString renamed = RString::Literal("Modulators - Mod ");
    renamed.Append(RString::FromInteger(number));
    renamed.Append(" - ");
    renamed.Append(name);
    name = renamed;
}

void SplitNameWords(RString text, RStringArray& words)
{
    text.ReplaceChar(u'(', u' ');
    text.ReplaceChar(u')', u' ');
    text.SplitWords(words, true);
}

}  // namespace

RString RAudioPluginBase::GetModulePath() const
{
    RString path = GetName();
    for (const RAudioPluginBase* outer = hostingPlugin; outer; outer = outer->hostingPlugin)
    {
        RString longer = outer->GetName();
        longer.Append(" - ");
        longer.Append(path);
        path = longer;
    }
    return path;
}

int32_t RAudioPluginBase::FindExact(const RString& name)
{
    if (!nameTable.IsBuilt())
        nameTable.Build(hostParameters.Data(), hostParameters.GetCount());
    RBuffer bytes;
    name.ToBuffer8(bytes, true);
    return nameTable.Find(reinterpret_cast<const char*>(bytes.GetData()));
}

void RAudioPluginBase::ReleaseNameTable()
{
    RLockGuard guard(hostListLock);
    nameTable.Clear();
}

int32_t RAudioPluginBase::FindParameterByName(const RString& name)
{
    if (name.IsEmpty())
        return 0;
    RLockGuard guard(hostListLock);
    const int32_t found = FindExact(name);
    if (found >= 0)
        return found;
    RString translated = name;
    if (TranslateLegacyParameterName(translated))
    {
        const int32_t index = FindExact(translated);
        if (index >= 0)
            return index;
    }
    // A missing name the code supplied is a programming error; the warning goes to the message
    // sink, which never blocks the calling thread.
    RString warning = RString::Literal("Parameter doesn't exist! Module '");
    warning.Append(GetModulePath());
    warning.Append("', parameter '");
    warning.Append(name);
    warning.Append("'");
    ShowWarningMessage(warning);
    RString banded = RString::Literal("Band 1 ");
    banded.Append(name);
    return FindExact(banded);
}

int32_t RAudioPluginBase::FindParameterByStoredName(RString name, RString* currentName)
{
    RLockGuard guard(hostListLock);
    int32_t found = FindParameterByName(name);
    if (found >= 0)
        return found;
    {
        RString translated = name;
        if (TranslateLegacyParameterName(translated) && (found = FindParameterByName(translated)) >= 0)
            return found;
    }
    if (const int32_t at = name.Find("Region selection - "); at >= 0)
    {
        RString legato = name;
        legato.Replace(at, 19, "Legato - ");
        if ((found = FindParameterByName(legato)) >= 0)
            return found;
    }

    const RString loggedName = name;
    bool guessed = false;
    auto rewrite = [&]() -> int32_t {
        ReplaceAllNoCase(name, "Equalizer band", "EQ");
        const int32_t length = name.GetLength();
        if (length >= 15 && name.CompareRangeNoCase(length - 15, " - Velocity max", 0, 15) == 0)
            name.Replace(length - 12, 12, "Enable");
        MoveBracketedWords(name);
        if (BeginsWith(name, "MIDI controllers - Controller "))
            name.Replace(0, 30, "MIDI controllers - ");
        if (BeginsWith(name, "MIDI note controllers - Note controller "))
            name.Replace(0, 40, "MIDI note controllers - ");
        int32_t index = FindParameterByName(name);
        if (index >= 0)
            return index;

        if (const int32_t at = name.FindNoCase("MultiParameter "); at >= 0)
        {
            name.Replace(at, 15, "Param ");
            if (at == 0 && name.GetLength() >= 10)
                name.Insert(0, "MultiParameters - ");
        }
        if (BeginsWith(name, "LFO ") || BeginsWith(name, "Modulators - LFO "))
            RenameModulator(name);
        if ((index = FindExact(name)) >= 0)
            return index;

        if (const int32_t at = name.Find("MultiParameters - Param "); at >= 0)
        {
            int32_t position = at + 24;
            while (position < name.GetLength() && name.CharAt(position) >= u'0' && name.CharAt(position) <= u'9')
                ++position;
            position += 3;
            if (position < name.GetLength())
            {
                RString member = name.Mid(position, name.GetLength() - position);
                if (RenameLinkMember(member))
                    name.Replace(position, name.GetLength() - position, member);
            }
        }
        if ((index = FindExact(name)) >= 0)
            return index;

        RString banded = RString::Literal("Band 1 - ");
        banded.Append(name);
        if ((index = FindExact(banded)) >= 0)
            return index;
        if (BeginsWith(name, "Band 1 - ") && (index = FindExact(name.Mid(9, name.GetLength()))) >= 0)
            return index;

        if ((index = FindBySubstring(name)) >= 0)
            return index;
        guessed = true;
        return FindMostSimilar(name);
    };
    found = rewrite();
    if (found < 0)
        return -1;  // nothing listed at all: no entry to repair the stored name with

    const RString foundName = GetParameterName(found);
    if (currentName)
        *currentName = foundName;
    RString& log = ParameterReplacementLog();
    log.Append(loggedName);
    log.Append("   >>>>   ");
    log.Append(foundName);
    if (guessed)
        log.Append("   (similarity!)");
    log.Append(u'\n');
    return found;
}

int32_t RAudioPluginBase::FindBySubstring(const RString& name)
{
    RTextSearch search(name, false);
    for (int32_t i = 0; i < hostParameters.GetCount(); ++i)
        if (search.Find(RTextRef(hostParameters[i]->name)) >= 0)
            return i;
    return -1;
}

int32_t RAudioPluginBase::FindMostSimilar(const RString& name)
{
    const int32_t count = hostParameters.GetCount();
    if (count == 0)
        return -1;
    RStringArray words;
    SplitNameWords(name, words);
    if (wordLists.GetCount() == 0)
    {
        for (int32_t i = 0; i < count; ++i)
        {
            auto list = std::make_unique<RStringArray>();
            SplitNameWords(RString(hostParameters[i]->name), *list);
            wordLists.Append(list.release());
        }
    }
    int32_t best = 0;
    int32_t bestScore = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t score = words.MatchScore(*wordLists[i]);
        if (score > bestScore)
        {
            best = i;
            bestScore = score;
        }
    }
    return best;
}
