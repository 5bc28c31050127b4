// Loading a sample buffer from an audio file: the reader is picked by the file name's extension,
// and a name whose extension is not a known one goes through the readers in turn.

#include "core/RException.h"
#include "core/RFormatter.h"
#include "core/RString.h"
#include "io/RFileStream.h"
#include "io/audio/RSampleBuffer.h"

namespace {

// The text after the last "." of the file name (the text after the last "\", else after the last
// "/", else the whole path); empty when the name has no ".".
RString GetAudioExtension(const RString& path)
{
    int32_t nameStart = path.FindLastChar(u'\\');
    if (nameStart < 0)
        nameStart = path.FindLastChar(u'/');
    const RString name = nameStart >= 0 ? path.Mid(nameStart + 1, path.GetLength()) : path;
    const int32_t dot = name.FindLastChar(u'.');
    return dot >= 0 ? name.Mid(dot + 1, name.GetLength()) : RString();
}

bool EqualsNoCase(const RString& text, const char* literal)
{
    const RString other(literal);
    return text.GetLength() == other.GetLength() &&
           text.CompareRangeNoCase(0, other, 0, text.GetLength()) == 0;
}

}  // namespace

void RSampleBuffer::LoadAIFFFile(const RString& path)
{
    RFileStream file(path, RFileStream::kOpenRead);
    LoadAIFF(file);
    file.Close();
}

void RSampleBuffer::LoadRAFFile(const RString& path)
{
    RFileStream file(path, RFileStream::kOpenRead);
    LoadRAF(file);
    file.Close();
}

void RSampleBuffer::LoadFLACFile(const RString& path, int32_t sampleLimit)
{
    RFileStream file(path, RFileStream::kOpenRead);
    LoadFLAC(file, sampleLimit);
    file.Close();
}

void RSampleBuffer::LoadMP3File(const RString& path)
{
    RFileStream file(path, RFileStream::kOpenRead);
    LoadMP3(file);
    file.Close();
}

void RSampleBuffer::LoadFile(const RString& path)
{
    const RString extension = GetAudioExtension(path);
    if (EqualsNoCase(extension, "wav"))
        return LoadWAV(path);
    if (extension.GetLength() >= 3 && extension.CompareRangeNoCase(0, RString("aif"), 0, 3) == 0)
        return LoadAIFFFile(path);
    if (EqualsNoCase(extension, "raf"))
        return LoadRAFFile(path);
    if (EqualsNoCase(extension, "flac"))
        return LoadFLACFile(path, 2147483647);
    if (EqualsNoCase(extension, "mp3"))
        return LoadMP3File(path);

    // Each attempt is taken only when the one before raised an RException; anything else ends
    // the load at once.
    const auto attempt = [&](auto&& read) {
        try {
            read();
            return true;
        } catch (const RException&) {
            return false;
        }
    };
    const bool mpeg = EqualsNoCase(extension, "mpg") || EqualsNoCase(extension, "mpeg");
    const bool loaded = attempt([&] { LoadWAV(path); }) || attempt([&] { LoadAIFFFile(path); }) ||
                        attempt([&] { LoadRAFFile(path); }) ||
                        attempt([&] { LoadFLACFile(path, 2147483647); }) ||
                        (mpeg && attempt([&] { LoadMP3File(path); }));
    if (!loaded) {
        RFormatter formatter(RString("Unknown audio format {0}."));
        formatter.AddString(path);
        throw RException::FromFormatter(RString(), formatter, kExceptionGeneral);
    }
    if (length < 1)
        throw RException("Empty audio file.", kExceptionGeneral);
}
