#include "RHostFiles.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace RHostFiles {

namespace {

// ---- Temporary files and the signals that end the host

// The temporary files still open, in storage a signal handler may read: a slot is filled with
// the signals blocked, so a handler sees it either empty or whole.
constexpr int kTemporarySlots = 8;
char temporaryPaths[kTemporarySlots][PATH_MAX];
volatile sig_atomic_t temporaryUsed[kTemporarySlots];

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnEndingSignal(int signal)
{
    for (int i = 0; i < kTemporarySlots; ++i)
        if (temporaryUsed[i])
            ::unlink(temporaryPaths[i]);
    // The handler was reset to the default (SA_RESETHAND): the signal, pending until the handler
    // returns, then ends the process with its own status.
    ::raise(signal);
}

// The ending signals held back while a temporary file is made and recorded, or renamed and
// forgotten.
class RBlockedSignals {
public:
    RBlockedSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : kEndingSignals)
            sigaddset(&set, signal);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous);
    }
    ~RBlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

int RecordTemporary(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kTemporarySlots; ++i)
        if (!temporaryUsed[i]) {
            std::memcpy(temporaryPaths[i], path.c_str(), path.size() + 1);
            temporaryUsed[i] = 1;
            return i;
        }
    return -1;
}

void ForgetTemporary(int slot)
{
    if (slot >= 0)
        temporaryUsed[slot] = 0;
}

std::string SystemError(int code)
{
    return std::strerror(code);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names through its symbolic links (the last one may point nowhere yet: its
// target is then the file to make). ELOOP past 40 links, as the system counts.
bool ResolveLinks(const std::string& path, std::string& target, int& code)
{
    target = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return true;
        std::vector<char> text(static_cast<size_t>(std::max<off_t>(info.st_size, 255)) + 1);
        const ssize_t n = ::readlink(target.c_str(), text.data(), text.size() - 1);
        if (n < 0) {
            code = errno;
            return false;
        }
        const std::string link(text.data(), static_cast<size_t>(n));
        target = !link.empty() && link[0] == '/' ? link : FolderOf(target) + "/" + link;
    }
    code = ELOOP;
    return false;
}

// Whether a folder takes new files, read from its modes as well as asked of the system: a folder
// without its owner's write bit is locked for everyone, also for root, whom the system would let
// write there. 0 when it does, else the reason.
int FolderTakesFiles(const std::string& folder)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return errno;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    if ((info.st_mode & S_IWUSR) == 0 || ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return EACCES;
    return 0;
}

// Where a copy waits whose own folder takes no new files.
std::string TemporaryFolder()
{
    const char* given = std::getenv("TMPDIR");
    return given && *given ? given : "/tmp";
}

// An unnamed file in the temporary folder (named there), which the system removes with its last
// descriptor, whatever ends the host; -1 with the reason when none can be made.
int OpenUnnamedTemporary(std::string& folder, int& code)
{
    folder = TemporaryFolder();
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string pattern = folder + "/cadmira-host.XXXXXX";
    RBlockedSignals blocked;
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        code = errno;
        return -1;
    }
    ::unlink(pattern.c_str());
    return fd;
}

bool WriteAll(int fd, const unsigned char* data, size_t size, int& code)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            code = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

uint32_t ReadLE(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void PutLE(std::vector<unsigned char>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

constexpr int32_t kLowestRate = 1000, kHighestRate = 768000;
constexpr uint32_t kPCM = 1, kFloat = 3, kALaw = 6, kMuLaw = 7, kExtensible = 0xFFFE;

}  // namespace

void HandleSignals()
{
    for (int signal : kEndingSignals) {
        struct sigaction previous {};
        ::sigaction(signal, nullptr, &previous);
        // A signal the host was started with ignored (a background job's SIGINT) stays ignored.
        if (previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int other : kEndingSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

// ---- Reading

namespace {

// The data lengths a writer puts in a stream's header when it cannot seek back to give the true
// one: 0, 0xFFFFFFFF, and sox's 0x7FFFF000 cut to whole frames.
bool IsUnknownLength(uint64_t size, uint64_t frameBytes)
{
    constexpr uint64_t kSoxLength = 0x7FFFF000;
    return size == 0 || size == 0xFFFFFFFF || (size <= kSoxLength && size > kSoxLength - frameBytes);
}

// Whether the bytes read so far may start a WAV file's RIFF header.
bool StartsLikeWave(const unsigned char* bytes, size_t size)
{
    constexpr unsigned char kStart[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (size_t i = 0; i < std::min(size, sizeof kStart); ++i)
        if ((i < 4 || i >= 8) && bytes[i] != kStart[i])
            return false;
    return true;
}

}  // namespace

RWaveReader::~RWaveReader()
{
    if (fd >= 0)
        ::close(fd);
}

bool RWaveReader::Failed(const std::string& reason, std::string& error) const
{
    error = path + ": " + reason;
    return false;
}

bool RWaveReader::ReadUpTo(unsigned char* into, size_t size, size_t& got, std::string& error)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + SystemError(errno);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool RWaveReader::ReadHeaderBytes(unsigned char* into, size_t size, std::string& error)
{
    size_t got = 0;
    if (!ReadUpTo(into, size, got, error))
        return false;
    return got == size || Failed("the stream ends inside its header", error);
}

bool RWaveReader::SkipHeaderBytes(uint64_t size, std::string& error)
{
    unsigned char skipped[4096];
    while (size > 0) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(size, sizeof skipped));
        if (!ReadHeaderBytes(skipped, n, error))
            return false;
        size -= n;
    }
    return true;
}

bool RWaveReader::Open(const char* given, std::string& error)
{
    path = given;
    fd = ::open(given, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int code = fd < 0 ? errno : (S_ISDIR(info.st_mode) ? EISDIR : errno);
        error = "cannot read " + path + ": " + SystemError(code);
        return false;
    }
    device = info.st_dev;
    inode = info.st_ino;
    seekable = S_ISREG(info.st_mode);
    // Anything else (a pipe, a FIFO, a device) is read once from its start.
    const bool stream = !seekable;
    const uint64_t fileSize = static_cast<uint64_t>(info.st_size);

    unsigned char riff[12];
    size_t got = 0;
    if (!ReadUpTo(riff, sizeof riff, got, error))
        return false;
    const bool waveLike = StartsLikeWave(riff, got);
    // An empty stream is most often a writer that failed before its first byte.
    if (stream && got == 0)
        return Failed("the stream is empty", error);
    if (stream && waveLike && got < sizeof riff)
        return Failed("the stream ends inside its header", error);
    if (!waveLike || got < sizeof riff)
        return Failed("not a WAV file", error);

    // The chunks: in a file, every one of them, each checked against the file's size; in a
    // stream, those up to the data, which is read from there on.
    unsigned char format[40] = {};
    size_t formatSize = 0;
    bool haveFormat = false, haveData = false;
    uint64_t dataSize = 0;
    for (uint64_t at = 12;;) {
        unsigned char header[8];
        if (seekable) {
            if (at + 8 > fileSize)
                break;
            if (::pread(fd, header, 8, static_cast<off_t>(at)) != 8)
                return Failed("a chunk runs past the end of the file", error);
        } else {
            size_t n = 0;
            if (!ReadUpTo(header, 8, n, error))
                return false;
            if (n == 0)
                break;
            if (n != 8)
                return Failed("the stream ends inside its header", error);
        }
        const uint64_t size = ReadLE(header + 4, 4);
        if (seekable && size > fileSize - at - 8)
            return Failed("a chunk runs past the end of the file", error);
        if (std::memcmp(header, "fmt ", 4) == 0) {
            formatSize = static_cast<size_t>(std::min<uint64_t>(size, sizeof format));
            if (seekable) {
                if (::pread(fd, format, formatSize, static_cast<off_t>(at + 8)) != ssize_t(formatSize))
                    return Failed("a chunk runs past the end of the file", error);
            } else if (!ReadHeaderBytes(format, formatSize, error) ||
                       !SkipHeaderBytes(size - formatSize + (size & 1), error)) {
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            haveData = true;
            dataOffset = at + 8;
            dataSize = size;
            if (stream)
                break;
        } else if (stream && !SkipHeaderBytes(size + (size & 1), error)) {
            return false;
        }
        at += 8 + size + (size & 1);
    }

    if (!haveFormat || formatSize < 16)
        return Failed("no fmt chunk", error);
    uint32_t tag = ReadLE(format, 2);
    channels = static_cast<int32_t>(ReadLE(format + 2, 2));
    rate = static_cast<int32_t>(std::min<uint32_t>(ReadLE(format + 4, 4), INT32_MAX));
    bits = static_cast<int32_t>(ReadLE(format + 14, 2));
    // WAVE_FORMAT_EXTENSIBLE carries the format in its sub-format's first two bytes.
    if (tag == kExtensible && formatSize >= 26)
        tag = ReadLE(format + 24, 2);
    if (tag == kPCM && bits != 16 && bits != 24 && bits != 32)
        return Failed(std::to_string(bits) + "-bit PCM is not read", error);
    if (tag == kFloat && bits != 32)
        return Failed(std::to_string(bits) + "-bit float is not read", error);
    if (tag == kALaw)
        return Failed("A-law is not read", error);
    if (tag == kMuLaw)
        return Failed("mu-law is not read", error);
    if (tag != kPCM && tag != kFloat)
        return Failed("sample format " + std::to_string(tag) + " is not read (only PCM and float)", error);
    if (channels != 1 && channels != 2)
        return Failed(std::to_string(channels) + " channels are not read (only mono and stereo)", error);
    if (rate < kLowestRate || rate > kHighestRate)
        return Failed("a sample rate of " + std::to_string(rate) + " Hz is not read (" +
                          std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz)",
                      error);
    if (!haveData)
        return Failed("no data chunk", error);
    floats = tag == kFloat;
    const uint64_t frameBytes = static_cast<uint64_t>(bits / 8 * channels);
    if (stream) {
        // The length is known only once the stream has ended; the header's is a bound at most.
        frames = -1;
        const bool unknown = IsUnknownLength(dataSize, frameBytes);
        stated = unknown ? -1 : static_cast<int64_t>(dataSize / frameBytes);
        unread = unknown ? UINT64_MAX : dataSize / frameBytes * frameBytes;
        return true;
    }
    frames = static_cast<int64_t>(dataSize / frameBytes);
    if (::lseek(fd, static_cast<off_t>(dataOffset), SEEK_SET) < 0) {
        error = "cannot read " + path + ": " + SystemError(errno);
        return false;
    }
    return true;
}

bool RWaveReader::ReadStream(unsigned char* into, size_t frameCount, size_t& framesGot, std::string& error)
{
    framesGot = 0;
    if (ended)
        return true;
    const size_t frameBytes = static_cast<size_t>(bits / 8 * channels);
    const size_t wanted = frameCount * frameBytes;
    size_t got = 0;
    if (!ReadUpTo(into, static_cast<size_t>(std::min<uint64_t>(wanted, unread)), got, error))
        return false;
    framesGot = got / frameBytes;
    if (unread != UINT64_MAX)
        unread -= got;
    framesRead += static_cast<int64_t>(framesGot);
    // Short of what was asked: the stream's end, or its data chunk's (the bytes of a frame cut
    // off at the end are dropped).
    if (got < wanted) {
        ended = true;
        frames = framesRead;
        if (stated > frames)
            promised = stated;
    }
    return true;
}

bool RWaveReader::Spool(int64_t most, std::string& error)
{
    if (seekable)
        return true;
    std::string folder;
    int code = 0;
    const int spool = OpenUnnamedTemporary(folder, code);
    auto failed = [&](int reason) {
        error = "cannot read " + path + " into a temporary file in " + folder + ": " + SystemError(reason);
        return false;
    };
    if (spool < 0)
        return failed(code);
    const size_t frameBytes = static_cast<size_t>(bits / 8 * channels);
    const size_t chunkFrames = (size_t(1) << 16) / frameBytes;
    std::vector<unsigned char> chunk(chunkFrames * frameBytes);
    int64_t kept = 0;
    while (!ended && kept <= most) {
        size_t n = 0;
        if (!ReadStream(chunk.data(), chunkFrames, n, error)) {
            ::close(spool);
            return false;
        }
        if (!WriteAll(spool, chunk.data(), n * frameBytes, code)) {
            ::close(spool);
            return failed(code);
        }
        kept += static_cast<int64_t>(n);
    }
    ::close(fd);
    fd = spool;
    seekable = true;
    dataOffset = 0;
    frames = kept;
    position = 0;
    return Rewind(error);
}

bool RWaveReader::Rewind(std::string& error)
{
    if (!seekable) {
        error = "cannot read " + path + " again: it is a stream";
        return false;
    }
    if (::lseek(fd, static_cast<off_t>(dataOffset), SEEK_SET) < 0) {
        error = "cannot read " + path + ": " + SystemError(errno);
        return false;
    }
    position = 0;
    return true;
}

bool RWaveReader::Read(float* const* out, int32_t count, int32_t& got, std::string& error)
{
    const size_t frameBytes = static_cast<size_t>(bits / 8 * channels);
    piece.resize(static_cast<size_t>(count) * frameBytes);
    size_t available = 0;
    if (seekable) {
        available = static_cast<size_t>(std::clamp<int64_t>(frames - position, 0, count));
        size_t read = 0;
        if (!ReadUpTo(piece.data(), available * frameBytes, read, error))
            return false;
        // A file cut shorter while it is read.
        if (read < available * frameBytes)
            return Failed("a chunk runs past the end of the file", error);
    } else if (!ReadStream(piece.data(), static_cast<size_t>(count), available, error)) {
        return false;
    }
    for (size_t i = 0; i < available; ++i)
        for (int32_t c = 0; c < channels; ++c) {
            const unsigned char* p = piece.data() + i * frameBytes + static_cast<size_t>(c * bits / 8);
            float value;
            if (floats) {
                const uint32_t word = ReadLE(p, 4);
                std::memcpy(&value, &word, 4);
            } else {
                const uint32_t raw = ReadLE(p, bits / 8) << (32 - bits);
                value = static_cast<float>(static_cast<int32_t>(raw) / 2147483648.0);
            }
            out[c][i] = value;
        }
    for (int32_t c = 0; c < channels; ++c)
        std::fill(out[c] + available, out[c] + count, 0.0f);
    position += count;
    got = static_cast<int32_t>(available);
    return true;
}

// ---- Writing

std::vector<unsigned char> FloatWaveHeader(int32_t channels, int32_t rate, uint64_t frames)
{
    const uint32_t dataSize = static_cast<uint32_t>(frames * static_cast<uint64_t>(channels) * 4);
    std::vector<unsigned char> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLE(out, 4 + (8 + 18) + (8 + 4) + 8 + dataSize, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(out, 18, 4);
    PutLE(out, kFloat, 2);
    PutLE(out, static_cast<uint32_t>(channels), 2);
    PutLE(out, static_cast<uint32_t>(rate), 4);
    PutLE(out, static_cast<uint32_t>(rate * channels * 4), 4);
    PutLE(out, static_cast<uint32_t>(channels * 4), 2);
    PutLE(out, 32, 2);
    PutLE(out, 0, 2);  // cbSize: no extension
    // A format other than PCM names its frame count in a fact chunk.
    out.insert(out.end(), {'f', 'a', 'c', 't'});
    PutLE(out, 4, 4);
    PutLE(out, static_cast<uint32_t>(frames), 4);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    PutLE(out, dataSize, 4);
    return out;
}

std::vector<unsigned char> FloatWaveHeaderOfUnknownLength(int32_t channels, int32_t rate)
{
    // 0x7FFFF000 holds whole frames of one and of two float channels.
    return FloatWaveHeader(channels, rate, 0x7FFFF000u / (static_cast<uint32_t>(channels) * 4));
}

bool TooLongForWave(uint64_t frames, int32_t channels)
{
    return frames * static_cast<uint64_t>(channels) * 4 > 0xFFFFFFFFull - 50;
}

ROutputFile::ROutputFile(const char* given) : path(given ? given : "") {}

ROutputFile::~ROutputFile()
{
    if (fd >= 0)
        ::close(fd);
    if (targetFd >= 0)
        ::close(targetFd);
    if (!temporary.empty()) {
        RBlockedSignals blocked;
        ::unlink(temporary.c_str());
        ForgetTemporary(temporarySlot);
    }
}

bool ROutputFile::Failed(int code, std::string& error) const
{
    error = "cannot write " + path + ": " + SystemError(code);
    return false;
}

bool ROutputFile::Prepare(std::string& error)
{
    if (prepared || path.empty())
        return true;
    prepared = true;
    // Standard output is written where it stands (a pipe, a terminal, a file the shell opened).
    if (path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") {
        struct stat info {};
        if (::fstat(1, &info) != 0)
            return Failed(errno, error);
        way = RWay::kInPlace;
        stdoutItself = true;
        identified = true;
        device = S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode);
        fileDevice = info.st_dev;
        fileInode = info.st_ino;
        return true;
    }
    int code = 0;
    if (!ResolveLinks(path, target, code))
        return Failed(code, error);
    const std::string folder = FolderOf(target);
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) {
        identified = true;
        fileDevice = info.st_dev;
        fileInode = info.st_ino;
        if (S_ISDIR(info.st_mode))
            return Failed(EISDIR, error);
        if (!S_ISREG(info.st_mode)) {
            way = RWay::kInPlace;
            device = S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode);
            return true;
        }
        // Read from the modes too: root may write a file without its owner's write bit, but
        // whoever protected it meant it to stay.
        if ((info.st_mode & S_IWUSR) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return Failed(EACCES, error);
        exists = true;
        mode = info.st_mode & 07777;
        owner = info.st_uid;
        group = info.st_gid;
        way = FolderTakesFiles(folder) == 0 ? RWay::kReplace : RWay::kCopy;
    } else if (errno != ENOENT) {
        return Failed(errno, error);
    } else {
        if (const int refused = FolderTakesFiles(folder))
            return Failed(refused == ENOTDIR ? ENOENT : refused, error);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
        way = RWay::kReplace;
    }
    char resolved[PATH_MAX];
    identity = (::realpath(folder.c_str(), resolved) ? std::string(resolved) : folder) + "/" + NameOf(target);
    return true;
}

bool ROutputFile::IsSameFile(const ROutputFile& other) const
{
    if (!IsGiven() || !other.IsGiven() || device || other.device)
        return false;
    if (identified && other.identified)
        return fileDevice == other.fileDevice && fileInode == other.fileInode;
    return !identity.empty() && identity == other.identity;
}

bool ROutputFile::IsSameFile(const RWaveReader& input) const
{
    return IsGiven() && identified && !device && fileDevice == input.Device() && fileInode == input.Inode();
}

bool ROutputFile::Open(std::string& error)
{
    if (path.empty())
        return true;
    if (!Prepare(error))
        return false;
    switch (way) {
        case RWay::kInPlace:
            if (stdoutItself) {
                // The samples take stdout; what the host prints goes to stderr from here on.
                std::fflush(stdout);
                fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
                if (fd < 0 || ::dup2(2, 1) < 0)
                    return Failed(errno, error);
            } else {
                fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
                if (fd < 0)
                    return Failed(errno, error);
            }
            break;
        case RWay::kReplace: {
            std::string pattern = target + ".XXXXXX";
            {
                RBlockedSignals blocked;
                fd = ::mkostemp(pattern.data(), O_CLOEXEC);
                if (fd < 0)
                    return Failed(errno, error);
                temporary = pattern;
                temporarySlot = RecordTemporary(temporary);
            }
            // mkstemp makes the file private: it gets the mode of the file it replaces (and, where
            // the system allows, its owner), or the usual mode of a new file.
            if (exists && ::fchown(fd, owner, group) != 0) {
                // An ordinary user cannot give a file away: the copy is then the user's own.
            }
            ::fchmod(fd, mode);
            break;
        }
        case RWay::kCopy: {
            targetFd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (targetFd < 0)
                return Failed(errno, error);
            std::string folder;
            int code = 0;
            fd = OpenUnnamedTemporary(folder, code);
            if (fd < 0)
                return Failed(code, error);
            break;
        }
    }
    if (way == RWay::kInPlace) {
        // Standard output the shell opened on a regular file can take the true lengths at the
        // end, as sox gives them there; with O_APPEND every write would land at the end instead.
        struct stat info {};
        const int flags = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flags >= 0 && (flags & O_APPEND) == 0) {
            start = ::lseek(fd, 0, SEEK_CUR);
            rewritable = start >= 0;
        }
    } else {
        rewritable = true;
    }
    buffer.reserve(1 << 20);
    return true;
}

bool ROutputFile::Flush(std::string& error)
{
    int code = 0;
    if (!WriteAll(fd, buffer.data(), buffer.size(), code))
        return Failed(code, error);
    buffer.clear();
    return true;
}

bool ROutputFile::Write(const void* data, size_t size, std::string& error)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    buffer.insert(buffer.end(), bytes, bytes + size);
    return buffer.size() < (1 << 20) || Flush(error);
}

bool ROutputFile::Rewrite(uint64_t at, const std::vector<unsigned char>& bytes, std::string& error)
{
    if (!rewritable)
        return Failed(ESPIPE, error);
    if (!Flush(error))
        return false;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, start + static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Failed(errno, error);
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ROutputFile::Finish(std::string& error)
{
    if (path.empty() || finished)
        return true;
    if (!Flush(error))
        return false;
    // A pipe or a terminal has nothing to sync (EINVAL); a file written in place does.
    if (::fsync(fd) != 0 && (way != RWay::kInPlace || (errno != EINVAL && errno != EROFS)))
        return Failed(errno, error);
    finished = true;
    return true;
}

bool ROutputFile::Commit(std::string& error)
{
    if (path.empty())
        return true;
    if (!Finish(error))
        return false;
    if (way == RWay::kCopy) {
        int code = 0;
        if (::ftruncate(targetFd, 0) != 0)
            return Failed(errno, error);
        unsigned char piece[1 << 16];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd, piece, sizeof piece, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return Failed(errno, error);
            if (n == 0)
                break;
            if (!WriteAll(targetFd, piece, static_cast<size_t>(n), code))
                return Failed(code, error);
            at += n;
        }
        if (::fsync(targetFd) != 0)
            return Failed(errno, error);
        const int closed = ::close(targetFd);
        targetFd = -1;
        if (closed != 0)
            return Failed(errno, error);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return Failed(errno, error);
    if (way == RWay::kReplace) {
        RBlockedSignals blocked;
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            return Failed(errno, error);
        ForgetTemporary(temporarySlot);
        temporarySlot = -1;
        temporary.clear();
    }
    return true;
}

bool ROutputFile::WriteWhole(const std::vector<unsigned char>& bytes, std::string& error)
{
    return Write(bytes.data(), bytes.size(), error) && Commit(error);
}

}  // namespace RHostFiles
