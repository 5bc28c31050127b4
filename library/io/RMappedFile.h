#pragma once

// RMappedFile: a whole file mapped into memory read-only and read as a stream, so that large
// archives (preset backups) are read without copying them into memory first. Reads copy straight
// from the view. Writing, truncating and flushing keep the RStream defaults.
//
// One thread at a time uses an object; several objects may map the same file. The view must not
// be read after another process shortened the file under it (the system then stops the reading
// process): the framework maps only files it does not change while they are open.

#include <cstdint>

#include "core/RString.h"
#include "io/RStream.h"

class RMappedFile : public RStream
{
public:
    // A closed object, size and position 0.
    RMappedFile() = default;
    ~RMappedFile() override;

    // Closes, then maps the whole file. Raises (code 0, {0} the path as passed in, {1} the
    // system's error text): "Could not open file {0} for mapping. Error: {1}", "Could not
    // retrieve size of file {0} for mapping. Error: {1}", "Could not create file mapping for
    // {0}. Error: {1}" (also for an empty file) and "Could not map file {0} to memory. Error:
    // {1}". What was opened before a failure stays until Close. The position is not moved: a
    // caller that opens an object again seeks to 0 itself.
    void Open(const RString& path);
    // Unmaps and closes what is open; the name becomes empty. Size and position stay.
    void Close();

    // Copies up to count bytes from the view. "Trying to read a block of negative size." (code 0)
    // for a negative count.
    int64_t Read(void* data, int64_t count) override;
    // Origin 0 start, 1 current, 2 end; the result is clamped to 0 .. size. "Invalid seek
    // origin." (code 2) for any other origin.
    int64_t Seek(int64_t offset, int32_t origin) override;
    int64_t GetPosition() override { return position; }
    bool IsEnd() override { return position >= size; }
    int64_t GetSize() override { return size; }
    bool IsOpen() override { return view != nullptr; }

    const RString& GetName() const { return name; }
    // The mapped bytes (null when closed).
    const uint8_t* GetView() const { return view; }

private:
    RString name;
    int fileHandle = -1;
    bool mapping = false;  // the whole-file mapping was accepted; the system has no object for it
    const uint8_t* view = nullptr;
    int64_t size = 0;
    int64_t position = 0;
    int64_t viewSize = 0;  // the length the view was mapped with
};
