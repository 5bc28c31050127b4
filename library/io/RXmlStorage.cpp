// Settings trees to and from files, streams and the clipboard: choosing the stored form when a
// tree is saved and recognising it when one is loaded.

#include <exception>

#include "core/RBase64.h"
#include "core/RException.h"
#include "io/RFileStream.h"
#include "io/RMemoryStream.h"
#include "io/RStream.h"
#include "io/RXmlBinary.h"
#include "io/RXmlElement.h"

namespace {

constexpr int64_t kFileCopyPiece = 65536;

// Whether data that no reader accepted was meant as text, so that the XML reader's error is the
// one worth reporting (rather than the binary reader's "not RBX").
bool LooksLikeText(uint8_t firstByte)
{
    return firstByte == '<' || (firstByte >= 9 && firstByte <= 32) || firstByte == 0xEF ||
           firstByte == 0xFE || firstByte == 0xFF;
}

// Tries the forms in their fixed order, each from the starting position. Stored trees are
// outside input: when no form reads them the reader's error is raised, never a partial tree.
// Data that inflated past `maxInflated` ends the load at once: any further form would inflate it
// again.
void LoadAnyForm(RXmlElement& target, RStream& stream, int64_t maxInflated)
{
    int64_t start = 0;
    try
    {
        start = stream.GetPosition();
    }
    catch (const RException&)
    {
        start = 0;
    }

    std::exception_ptr binaryError;
    try
    {
        target.LoadRBX(stream, maxInflated);
        return;
    }
    catch (const RException& e)
    {
        if (e.GetCode() == kExceptionOverBudget)
            throw;
        binaryError = std::current_exception();
    }

    std::exception_ptr textError;
    stream.Seek(start, RStream::kSeekFromStart);
    try
    {
        target.LoadXML(stream, maxInflated);
        return;
    }
    catch (const RException& e)
    {
        if (e.GetCode() == kExceptionOverBudget)
            throw;
        textError = std::current_exception();
    }

    stream.Seek(start, RStream::kSeekFromStart);
    uint8_t first = 0;
    if (stream.Read(&first, 1) < 1)
        ThrowReadError();
    if (first != '$')
        std::rethrow_exception(LooksLikeText(first) ? textError : binaryError);

    // A "$" line: Base64 of any stored form, a further "$" line included. Each level is a
    // quarter shorter than the one holding it, so the nesting stays shallow.
    const RString line = ReadLineOrThrow(stream);
    RMemoryStream decoded;
    DecodeBase64ToStream(decoded, line, false);
    decoded.Seek(0, RStream::kSeekFromStart);
    LoadAnyForm(target, decoded, maxInflated);
}

// Copies a serialised tree into a newly created file. The file stream replaces the old file only
// when it is closed after a complete write; an exception before leaves the old file whole.
void WriteToNewFile(RMemoryStream& memory, const RString& path, const RString& linkRoot)
{
    RFileStream file(path, RFileStream::kOpenWriteNew, linkRoot);
    const uint8_t* data = memory.GetData();
    const int64_t size = memory.GetSize();
    for (int64_t offset = 0; offset < size; offset += kFileCopyPiece)
    {
        const int64_t piece = size - offset < kFileCopyPiece ? size - offset : kFileCopyPiece;
        file.Write(data + offset, piece);
    }
    file.Close();
}

}  // namespace

void RXmlElement::Load(RStream& stream, int64_t maxInflated)
{
    // Loaded aside and taken over only when complete, so a failed load changes nothing.
    RXmlElement loaded(name);
    LoadAnyForm(loaded, stream, maxInflated);
    CopyFrom(loaded);
}

void RXmlElement::LoadFromFile(const RString& path)
{
    RFileStream file(path, RFileStream::kOpenRead);
    Load(file);
    file.Close();
}

void RXmlElement::SaveToFile(const RString& path, bool compress, const RString& linkRoot) const
{
    if (IsRBXDisabled())
    {
        SaveXMLToFile(path, compress, linkRoot);
        return;
    }
    RMemoryStream memory;
    SaveRBX(memory, compress);
    WriteToNewFile(memory, path, linkRoot);
}

void RXmlElement::SaveXMLToFile(const RString& path, bool compress, const RString& linkRoot) const
{
    RMemoryStream memory;
    SaveXML(memory, compress, false);
    WriteToNewFile(memory, path, linkRoot);
}

RString RXmlElement::ToClipboardText() const
{
    RMemoryStream memory;
    SaveRBX(memory, true);
    RString text;
    EncodeStreamBase64(memory, text, true, true);
    return text;
}
