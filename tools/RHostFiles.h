// The files of cadmira-host: the WAV file a render reads a block at a time, the files it writes
// (an output, a state, a screenshot) and the temporary files they go through, which a signal that
// ends the host removes. The tool links nothing of the framework, so these stand alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RHostFiles {

// SIGINT, SIGTERM and SIGHUP remove every temporary file still open, then end the process as the
// signal would have (its exit status is the signal's). A write past the file-size limit or into a
// closed pipe fails with its error (EFBIG, EPIPE) rather than ending the host unannounced.
void HandleSignals();

// A WAV file read a block at a time: PCM 16, 24 and 32 bits and 32-bit float, mono or stereo.
// Every chunk size of a regular file is checked against the file before a sample is read; a file
// that is not read gets one message naming it and the one property that stops it ("8-bit PCM is
// not read", "no data chunk", ...). Any other input (a pipe, a FIFO, /dev/stdin, a device) is a
// stream, read once from its start: its header is read up to the data chunk, whose length bounds
// the samples read, and a length the writer could not know (0, 0xFFFFFFFF, or the 0x7FFFF000 sox
// writes) or more than the stream holds reads the stream to its end. A frame the end cuts off is
// dropped.
class RWaveReader {
public:
    RWaveReader() = default;
    ~RWaveReader();
    RWaveReader(const RWaveReader&) = delete;
    RWaveReader& operator=(const RWaveReader&) = delete;

    bool Open(const char* path, std::string& error);
    // The next `count` frames, one array per channel of the file; `got` of them come from the
    // input, the rest (past its end) are silence. A stream's end is known when `got` falls short.
    bool Read(float* const* channels, int32_t count, int32_t& got, std::string& error);
    // A stream read to its end into an unnamed temporary file, from which every later read comes,
    // for a render that needs the input's length before it starts or reads the input twice. Once
    // the stream has given more than `most` frames the rest is left unread (Frames() then
    // exceeds `most`). A regular file has nothing to do.
    bool Spool(int64_t most, std::string& error);
    // Back to the first frame: a regular file or a spooled stream.
    bool Rewind(std::string& error);

    int32_t Channels() const { return channels; }
    int32_t Rate() const { return rate; }
    // -1 for a stream until it has been read to its end.
    int64_t Frames() const { return frames; }
    // A stream that ended before the frames its header gives: that many (else -1).
    int64_t FramesPromised() const { return promised; }
    const std::string& Path() const { return path; }
    // The file's identity (device and inode), for telling whether two paths name one file.
    dev_t Device() const { return device; }
    ino_t Inode() const { return inode; }

private:
    bool ReadUpTo(unsigned char* into, size_t size, size_t& got, std::string& error);
    bool ReadHeaderBytes(unsigned char* into, size_t size, std::string& error);
    bool SkipHeaderBytes(uint64_t size, std::string& error);
    bool ReadStream(unsigned char* into, size_t frameCount, size_t& framesGot, std::string& error);
    bool Failed(const std::string& reason, std::string& error) const;

    std::string path;
    int fd = -1;
    bool seekable = false;  // a regular file, or a stream once spooled
    int32_t channels = 0, rate = 0, bits = 0;
    bool floats = false;
    int64_t frames = 0;
    uint64_t dataOffset = 0;
    int64_t position = 0;  // the next frame
    dev_t device = 0;
    ino_t inode = 0;
    // A stream not spooled: the bytes its data chunk may still give (UINT64_MAX: to its end), the
    // frames read from it, and whether it has ended.
    uint64_t unread = 0;
    int64_t framesRead = 0;
    bool ended = false;
    int64_t stated = -1, promised = -1;
    std::vector<unsigned char> piece;
};

// The header of a 32-bit float WAV file of `frames` frames: RIFF, the 18-byte `fmt ` chunk of a
// float format (with its cbSize), a `fact` chunk with the frame count, and the data chunk's header.
std::vector<unsigned char> FloatWaveHeader(int32_t channels, int32_t rate, uint64_t frames);
// The header written before a length is known, where it cannot be written again (a pipe): the
// lengths sox writes then (a data chunk of 0x7FFFF000 bytes, the RIFF size and frame count to
// match), which sox and RWaveReader read as "to the end of the stream".
std::vector<unsigned char> FloatWaveHeaderOfUnknownLength(int32_t channels, int32_t rate);
// Whether that many frames of 32-bit float samples exceed a WAV file's 4 GB of chunk sizes.
bool TooLongForWave(uint64_t frames, int32_t channels);

// A file the host writes. A regular file (also through a symbolic link, which keeps pointing at
// it) is written to a temporary file beside its target, made at `Open` so that a path that cannot
// be written fails before any rendering, and renamed into place at `Commit` with the target's
// mode: until then, and on every failure or signal, the path is left as it was. A write-protected
// file is refused, as sox refuses it. A FIFO, a device or /dev/stdout is written in place, as it
// is written (what stdout printed goes to stderr from then on). A writable file in a folder that
// takes no new files is written through an unnamed temporary file and copied into place at
// `Commit`.
class ROutputFile {
public:
    explicit ROutputFile(const char* path);
    ~ROutputFile();
    ROutputFile(const ROutputFile&) = delete;
    ROutputFile& operator=(const ROutputFile&) = delete;

    bool IsGiven() const { return !path.empty(); }
    const std::string& Path() const { return path; }
    // Finds the file the path names (through symbolic links) and how it is written, and refuses
    // what cannot be written; nothing is made or opened yet.
    bool Prepare(std::string& error);
    // Opens what is written (Prepare first, when not called yet).
    bool Open(std::string& error);
    // Whether this file and `other` (or the file open in the reader) are one file. Devices such
    // as /dev/null take any number of writers and never count as one.
    bool IsSameFile(const ROutputFile& other) const;
    bool IsSameFile(const RWaveReader& input) const;

    bool Write(const void* data, size_t size, std::string& error);
    // Whether bytes written can be written over again (Open first): a regular file, also standard
    // output opened on one without O_APPEND, as sox finds it; never a pipe or a device.
    bool CanRewrite() const { return rewritable; }
    // Writes over the bytes from `at` on, counted from the first byte this file was given.
    bool Rewrite(uint64_t at, const std::vector<unsigned char>& bytes, std::string& error);
    // Every byte written reaches its file (the temporary one, or in place); nothing is renamed yet.
    bool Finish(std::string& error);
    // The temporary file takes the path's place.
    bool Commit(std::string& error);
    // Write, Finish and Commit in one.
    bool WriteWhole(const std::vector<unsigned char>& bytes, std::string& error);

private:
    enum class RWay { kReplace, kInPlace, kCopy };
    bool Flush(std::string& error);
    bool Failed(int code, std::string& error) const;

    std::string path;    // as given
    std::string target;  // the file it names, through symbolic links
    RWay way = RWay::kReplace;
    int fd = -1;             // what is written: the temporary file, or the target in place
    int targetFd = -1;       // kCopy: the target, opened at Open and filled at Commit
    int temporarySlot = -1;  // the signal handler's record of it
    std::string temporary;   // kReplace: the file beside the target, until renamed
    bool prepared = false;
    bool finished = false;
    std::string identity;  // the target's folder, resolved, and its name
    mode_t mode = 0;       // kReplace of an existing file: its mode and owner
    uid_t owner = 0;
    gid_t group = 0;
    bool exists = false;
    bool stdoutItself = false;
    bool rewritable = false;
    off_t start = 0;          // where the first byte went (standard output may stand past 0)
    bool identified = false;  // device and inode known
    bool device = false;      // a device node, which any number of writers may share
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    std::vector<unsigned char> buffer;
};

}  // namespace RHostFiles
