/*
 * Writes a modulation state to an XML element and reads it back, both through
 * RModulationState::Store, which branches on the storer's direction. Storing leaves out flags,
 * counts and keywords that equal their initial values, and the read helpers put the same values in
 * for missing attributes, so the two halves have to change together. Rows and entries are
 * sub-elements and attributes numbered from 0, and sources are stored by name. Loading also resets
 * the entries it does not fill, so nothing of the previous state remains. Entry curves are handled
 * under their entry's lock.
 */
#include <algorithm>

#include "core/RException.h"
#include "core/RKeywordTable.h"
#include "core/RVariant.h"
#include "plugin/modulators/RModulationSource.h"
#include "plugin/modulators/RModulationState.h"

namespace {

// The position in the array is the Domain value, so the order must match the enum. The texts are
// what stored states contain; a changed text would make older ones read as "Off".
const char* const kDomainNames[] = {"Off", "Linear frequency"};
// Ordered like RModulationEntry::Operation, whose value is the index into this array.
const char* const kOperationNames[] = {"Mul", "Add", "Sub", "Max", "Min"};

// The table is built at the first call and shared from then on.
const RKeywordTable<2>& DomainKeywords()
{
    static const RKeywordTable<2> table(kDomainNames);
    return table;
}

const RKeywordTable<5>& OperationKeywords()
{
    static const RKeywordTable<5> table(kOperationNames);
    return table;
}

// Appends a single digit, so the index must lie in 0..9: "src" and 2 give "src2", while 10 would
// append a colon. Rows and entries go up to 3.
RString Numbered(const char* prefix, int32_t index)
{
    RString name{RTextRef(prefix)};
    name.Append(static_cast<char16_t>(u'0' + index));
    return name;
}

void WriteBool(RXmlElement* element, const RString& key, bool value)
{
    RVariant v;
    v.SetBool(value);
    element->SetAttribute(RAttributeKey(key), v);
}

void WriteInt(RXmlElement* element, const RString& key, int32_t value)
{
    RVariant v;
    v.SetInt32(value);
    element->SetAttribute(RAttributeKey(key), v);
}

void WriteName(RXmlElement* element, const RString& key, const char* name)
{
    RVariant v;
    v.SetString(RString(RTextRef(name)));
    element->SetAttribute(RAttributeKey(key), v);
}

bool ReadBool(const RXmlElement* element, const RString& key, bool absent)
{
    const RAttributeNode* node = element ? element->FindAttribute(RAttributeKey(key)) : nullptr;
    return node ? node->GetValue().GetBool() : absent;
}

// Stored counts lie in 0..4: a crafted one is held there before any loop reads the arrays.
int32_t ReadCount(const RXmlElement* element, const RString& key)
{
    const RAttributeNode* node = element ? element->FindAttribute(RAttributeKey(key)) : nullptr;
    // A missing count reads as 0, a stored 9 as 4 and -1 as 0. The limit 4 stands for both
    // kRowCount and kEntriesPerRow and has to follow them.
    return node ? std::clamp(node->GetValue().GetInt32(), 0, 4) : 0;
}

// Returns the keyword's index. A missing, empty or unknown name gives 0, which is "Off" or "Mul",
// the very values that storing leaves out.
template <int32_t N>
int32_t ReadName(const RXmlElement* element, const RString& key, const RKeywordTable<N>& table)
{
    const RAttributeNode* node = element ? element->FindAttribute(RAttributeKey(key)) : nullptr;
    if (!node)
        return 0;
    const RString text = node->GetValue().GetString();
    const int32_t found = text.IsEmpty() ? 0 : table.Find(text);
    return found < 1 ? 0 : found;
}

// Waits for the lock, unlike the evaluation. The caller must release it with the same exclusive
// flag.
void LockOrThrow(RLock& lock, bool exclusive)
{
    if (!lock.Lock(true, exclusive))
        throw RException(RString(), RString(u"Could not acquire lock."), 0);
}

}  // namespace

void RModulationState::Store(const RStorer& storer)
{
    RXmlElement* element = storer.element;
    const RString kEnabled(u"Enabled"), kCount(u"Count"), kTransformation(u"Transformation");
    if (storer.IsStoring())
    {
        if (!enabled)
            WriteBool(element, kEnabled, false);
        if (circular)
            WriteBool(element, RString(u"Circular"), true);
        // The bounds test also protects the array index; a domain outside the table is simply not
        // written.
        if (domain > 0 && domain < 2)
            WriteName(element, RString(u"Domain"), kDomainNames[domain]);
        depth.StoreValue(storer, depth.GetStoreName(), depth.GetValue().defaultValue);
        drift.StoreValue(storer, drift.GetStoreName(), drift.GetValue().defaultValue);
        const int32_t rows = std::clamp(rowCount, 0, kRowCount);
        if (rows != 0)
            WriteInt(element, kCount, rows);
        for (int32_t i = 0; i < rows; ++i)
        {
            RXmlElement* row = element->GetOrAddSubItem(Numbered("R", i));
            const int32_t used = std::clamp(entryCounts[i], 0, kEntriesPerRow);
            if (used != 0)
                WriteInt(row, kCount, used);
            if (upAndDown[i])
                WriteBool(row, RString(u"UpAndDown"), true);
            for (int32_t j = 0; j < used; ++j)
            {
                RModulationEntry& entry = GetEntry(i, j);
                RModulationSource* source = sources ? sources->Get(entry.sourceIndex) : nullptr;
                RVariant name;
                // The name is stored instead of the index, so a state still finds its source when
                // the list's order has changed.
                name.SetString(source ? source->name : RString());
                row->SetAttribute(RAttributeKey(Numbered("src", j)), name);
                // Storing just reads the curve, so the lock is taken without exclusive access.
                LockOrThrow(entry.lock, false);
                // A curve is stored even while switched off, so its shape survives. The
                // sub-element says that a curve exists, its "Enabled" attribute that it is in use.
                if (entry.curve)
                {
                    RXmlElement* sub = row->GetOrAddSubItem(Numbered("Transformation", j));
                    if (entry.transformationEnabled)
                        WriteBool(sub, kEnabled, true);
                    entry.curve->Store(storer.With(sub), true);
                }
                entry.lock.Unlock(false);
                entry.amount.StoreValue(storer.With(row), Numbered("x", j), entry.amount.GetValue().defaultValue);
                if (entry.operation > 0 && entry.operation < 5)
                    WriteName(row, Numbered("op", j), kOperationNames[entry.operation]);
                if (entry.invert)
                    WriteBool(row, Numbered("invert", j), true);
            }
        }
        // The output curve, unlike an entry curve, is stored only while it is switched on.
        if (transformationEnabled)
        {
            WriteBool(element, RString(u"TransformationEnabled"), true);
            outputCurve.Store(storer.With(element->GetOrAddSubItem(kTransformation)), true);
            if (outputCurve.GetPointCount() == 0)
                outputCurve.ResetToLine(0.0, 1.0);
        }
        return;
    }

    enabled = ReadBool(element, kEnabled, true);
    circular = ReadBool(element, RString(u"Circular"), false);
    domain = ReadName(element, RString(u"Domain"), DomainKeywords());
    // The same call serves both directions; the storer decides whether the value is written or
    // read.
    depth.StoreValue(storer, depth.GetStoreName(), depth.GetValue().defaultValue);
    drift.StoreValue(storer, drift.GetStoreName(), drift.GetValue().defaultValue);
    const int32_t rows = ReadCount(element, kCount);
    // A missing row element reads as an empty one; the loaded tree is left as it is.
    for (int32_t i = 0; i < rows; ++i)
    {
        RXmlElement* row = element->FindSubItem(Numbered("R", i));
        RXmlElement emptyRow(Numbered("R", i));
        if (!row)
            row = &emptyRow;
        const int32_t used = ReadCount(row, kCount);
        upAndDown[i] = ReadBool(row, RString(u"UpAndDown"), false);
        for (int32_t j = 0; j < used; ++j)
        {
            RModulationEntry& entry = GetEntry(i, j);
            const RAttributeNode* src = row->FindAttribute(RAttributeKey(Numbered("src", j)));
            const RString name = src ? src->GetValue().GetString() : RString(u"Env 1");
            // Names are resolved here, so the source list has to be set before loading. Without a
            // list, each entry in use gets index 0.
            const int32_t found = sources ? sources->FindSource(name) : -1;
            // An unknown name keeps stored states loading as the first source; evaluation treats
            // an index outside the list as no source.
            entry.sourceIndex = found < 0 ? 0 : found;
            LockOrThrow(entry.lock, true);
            if (RXmlElement* sub = row->FindSubItem(Numbered("Transformation", j)))
            {
                entry.transformationEnabled = ReadBool(sub, kEnabled, false);
                // Keeps an existing curve object and lets the next line load into it. If it has to
                // make one, it takes the entry's lock again on the same thread, so the lock must
                // allow that.
                entry.CreateTransformation();
                entry.curve->Store(RStorer{0, sub}, true);
            }
            else
            {
                // Freed under the exclusive lock, because the audio thread may otherwise be
                // evaluating them.
                entry.transformationEnabled = false;
                entry.segments.reset();
                entry.curve.reset();
            }
            entry.lock.Unlock(true);
            entry.amount.StoreValue(storer.With(row), Numbered("x", j), entry.amount.GetValue().defaultValue);
            entry.operation = ReadName(row, Numbered("op", j), OperationKeywords());
            entry.invert = ReadBool(row, Numbered("invert", j), false);
        }
        // Clears the entries past the stored count, which may still hold sources and curves from
        // before. Reset takes each entry's lock itself.
        for (int32_t j = used; j < kEntriesPerRow; ++j)
            GetEntry(i, j).Reset();
        entryCounts[i] = used;
    }
    transformationEnabled = ReadBool(element, RString(u"TransformationEnabled"), false);
    if (transformationEnabled)
    {
        RXmlElement* sub = element->FindSubItem(kTransformation);
        RXmlElement emptyCurve(kTransformation);
        // A missing curve element is replaced by an empty one. If the curve has no points after
        // loading, it becomes the straight line.
        outputCurve.Store(storer.With(sub ? sub : &emptyCurve), true);
        if (outputCurve.GetPointCount() == 0)
            outputCurve.ResetToLine(0.0, 1.0);
    }
    else
    {
        // The curve is set back to the line even though it is off, so switching it on later starts
        // from there.
        RLockGuard guard(lock);
        outputCurve.ResetToLine(0.0, 1.0);
    }
    // Rows beyond the stored count are emptied completely, including their curves.
    for (int32_t i = rows; i < kRowCount; ++i)
    {
        entryCounts[i] = 0;
        upAndDown[i] = false;
        for (int32_t j = 0; j < kEntriesPerRow; ++j)
            GetEntry(i, j).Reset();
    }
    // Assigned last, so a larger count takes effect after its rows have been filled.
    rowCount = rows;
}
