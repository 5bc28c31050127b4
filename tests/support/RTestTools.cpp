/*
 * Runs outside programs for tests and turns what they print into values to compare with. RunTool
 * does the work: it spawns the program over three pipes, feeds and drains them in one poll loop,
 * then reaps the child. The python helpers build a script and its input bytes, go through
 * RunPython to RunTool, and decode standard output, reporting a failed script as a test failure.
 * RunAsOtherUser stands apart: it forks and runs a callback in the child under another user's
 * identity.
 */
#include "support/RTestTools.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

extern char** environ;

namespace RTest {

bool HasTool(const std::string& name)
{
    // A name with a slash is taken as a path and PATH is not searched, as posix_spawnp does in
    // RunTool.
    if (name.find('/') != std::string::npos)
        return ::access(name.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound is inclusive so that the last folder needs no closing colon: for "/a:/b" start
    // goes 0, 3, then 6, which is past the size of 5 and ends the loop.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool HasPythonModules(std::initializer_list<const char*> modules)
{
    static std::mutex lock;
    static std::map<std::string, bool> known;
    // The script is both the program to run and the cache key, so the same modules in another
    // order are probed again.
    std::string script = "import sys";
    for (const char* module : modules)
        script += std::string("\nimport ") + module;
    // Held while python runs, so threads asking for the same modules at once start one interpreter
    // and share its answer.
    std::lock_guard guard(lock);
    auto found = known.find(script);
    if (found != known.end())
        return found->second;
    bool ok = HasTool(kPython) && RunTool({kPython, "-c", script}).exitCode == 0;
    known[script] = ok;
    return ok;
}

RToolResult RunTool(const std::vector<std::string>& argv, const std::string& input)
{
    RToolResult result;
    if (argv.empty())
        return result;
    // A program that exits before reading all its input must not take the test process with it.
    static const bool ignoreBrokenPipes = (::signal(SIGPIPE, SIG_IGN), true);
    (void)ignoreBrokenPipes;

    // Close-on-exec keeps the parent's pipe ends out of the child. If the child kept the write end
    // of its own input, it would never see that input end. The copies dup2 makes on 0, 1 and 2
    // lack the flag and survive.
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return result;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The child's ends are closed here once it has its copies; while the parent held a write end
    // of out or err, reading them would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]), ::close(out[0]), ::close(err[0]);
        return result;
    }

    // Feed and drain together so that neither side stalls on a full pipe.
    size_t written = 0;
    int inFd = in[1];
    // With nothing to send, closing at once lets a program that reads standard input see its end
    // instead of waiting.
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen || inFd >= 0) {
        pollfd fds[3];
        int count = 0;
        if (outOpen)
            fds[count++] = {out[0], POLLIN, 0};
        if (errOpen)
            fds[count++] = {err[0], POLLIN, 0};
        if (inFd >= 0)
            fds[count++] = {inFd, POLLOUT, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < count; ++i) {
            // Any event counts, not just the one asked for: a hang-up or error makes the read or
            // write below return its end or failure, which closes that stream.
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == inFd) {
                ssize_t n = ::write(inFd, input.data() + written, input.size() - written);
                if (n > 0)
                    written += static_cast<size_t>(n);
                // A failed write, such as to a program that stopped reading, only ends the
                // feeding; the exit code still decides the outcome.
                if (n < 0 || written == input.size()) {
                    ::close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (fds[i].fd == out[0] ? result.output : result.errors).append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                (fds[i].fd == out[0] ? outOpen : errOpen) = false;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);

    int status = 0;
    // Reaps the child so no zombie stays behind; a signal that interrupts the wait starts it
    // again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

RToolResult RunPython(const std::string& script, const std::vector<std::string>& arguments,
                      const std::string& input)
{
    std::vector<std::string> argv = {kPython, "-c", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunTool(argv, input);
}

std::string PythonBytes(const std::string& script, const std::string& input)
{
    // The script must leave a bytes object in a top-level name out, which the appended last line
    // writes unchanged, without text encoding.
    const RToolResult made = RunPython(
        "import sys, zlib, base64, struct\n" + script + "\nsys.stdout.buffer.write(out)", {}, input);
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    return made.output;
}

std::vector<double> RunNumpy(const std::string& script, const std::vector<double>& input,
                             const std::vector<std::string>& arguments)
{
    // The doubles travel as raw memory, so no digits are lost in either direction; two values make
    // 16 bytes.
    std::string bytes(input.size() * sizeof(double), '\0');
    if (!input.empty())
        std::memcpy(bytes.data(), input.data(), bytes.size());
    const std::string prologue =
        "import sys, numpy as np\n"
        "data = x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float64)\n"
        "args = sys.argv[1:]\n"
        "def emit(a):\n"
        "    sys.stdout.buffer.write(np.ascontiguousarray(a, dtype=np.float64).ravel().tobytes())\n";
    const RToolResult result = RunPython(prologue + script, arguments, bytes);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<double> output(result.output.size() / sizeof(double));
    if (!output.empty())
        std::memcpy(output.data(), result.output.data(), output.size() * sizeof(double));
    return output;
}

std::vector<int32_t> PythonSortedOrder(const std::vector<std::string>& keys, const std::string& key)
{
    // One key a line in hexadecimal, so empty keys and any bytes come through.
    std::string input;
    static const char digits[] = "0123456789abcdef";
    for (const std::string& text : keys) {
        for (unsigned char c : text) {
            input += digits[c >> 4];
            input += digits[c & 15];
        }
        input += '\n';
    }
    const RToolResult result = RunPython(
        "import sys\n"
        "keys = [bytes.fromhex(line).decode('utf-8') for line in sys.stdin.read().split('\\n')[:-1]]\n"
        "order = sorted(range(len(keys)), key=lambda i: (lambda k: " +
            key +
            ")(keys[i]))\n"
            "print(' '.join(str(i) for i in order))\n",
        {}, input);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::vector<int32_t> order;
    std::istringstream numbers(result.output);
    for (int32_t index; numbers >> index;)
        order.push_back(index);
    // A failed script is already reported above; expecting no indices then avoids a second failure
    // for the same cause.
    EXPECT_EQ(order.size(), result.exitCode == 0 ? keys.size() : 0u);
    return order;
}

std::string SourcePath(const std::string& relative)
{
    return (std::filesystem::path(CADMIRA_SOURCE_DIR) / relative).string();
}

bool CanRunAsOtherUser()
{
    return ::geteuid() == 0;
}

int RunAsOtherUser(const std::filesystem::path& path, const std::function<int()>& body)
{
    std::error_code ignored;
    // The path is made absolute so the climb ends at the root folder, whose parent is itself;
    // hence the explicit break.
    for (std::filesystem::path at = std::filesystem::absolute(path); !at.empty(); at = at.parent_path()) {
        std::filesystem::permissions(at, std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add, ignored);
        if (at == at.root_path())
            break;
    }
    // Output still buffered at the fork would be copied into the child and written twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        int result = 127;
        // The order matters: groups and gid change while the process is still root, since giving
        // up the uid takes away the right to change them. Setting the real, effective and saved
        // ids leaves no way back.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) == 0) {
            try {
                result = body();
            } catch (...) {
                // An exception must not leave this block, or the child would go on running the
                // test program as a second copy.
                result = 126;
            }
        }
        // _exit skips exit handlers and static destructors, which belong to the parent, and also
        // stdio's flush, so that is done by hand first.
        std::fflush(nullptr);
        ::_exit(result);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return -1;
    const int code = WEXITSTATUS(status);
    // 127 is the child's sign that it could not change user, so body must not use it as a result
    // of its own.
    return code == 127 ? -1 : code;
}

}  // namespace RTest
