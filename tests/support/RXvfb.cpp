/*
 * Spawns the server, reads the display number it reports through a pipe, and exports that as
 * DISPLAY. The first StartXvfb call does this under a once flag; later calls return the stored
 * name, an empty one after a failed start too.
 */
#include "support/RXvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "support/RTestTools.h"

extern char** environ;

namespace RTest {
namespace {

pid_t serverPid = 0;

void StopXvfb()
{
    // kill with pid 0 would signal the caller's own process group, hence the guard and the reset.
    if (serverPid > 0) {
        kill(serverPid, SIGTERM);
        waitpid(serverPid, nullptr, 0);
        serverPid = 0;
    }
}

std::string Start()
{
    if (!HasTool("Xvfb"))
        return {};
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    // Only the read end closes on exec: the server must inherit the write end, whose number stands
    // in its arguments.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          "-noreset", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&serverPid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this copy closed, a server that exits early ends the read below at once.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        serverPid = 0;
        return {};
    }
    std::string number;
    for (;;) {
        pollfd wait{fds[0], POLLIN, 0};
        // Up to 20 s for each byte; "99" and a newline become ":99".
        if (poll(&wait, 1, 20000) <= 0)
            break;
        char ch = 0;
        if (read(fds[0], &ch, 1) != 1 || ch == '\n')
            break;
        number.push_back(ch);
    }
    close(fds[0]);
    if (number.empty()) {
        StopXvfb();
        return {};
    }
    std::atexit(&StopXvfb);
    const std::string display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    return display;
}

}  // namespace

std::string StartXvfb()
{
    static std::once_flag once;
    static std::string display;
    std::call_once(once, [] { display = Start(); });
    return display;
}

}  // namespace RTest
