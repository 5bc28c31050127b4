// A product module that a host still holds when its process ends is deleted by the library's
// state at exit, after the library's other statics have gone: what its cleanup releases (the
// system font list, the window registry) must still be there. A child process builds that state
// and exits; it must end cleanly (the sanitizer builds stop it at a use after free).

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/RModule.h"
#include "gui/draw/RFont.h"
#include "gui/window/RWindows.h"
#include "instance/RProductModule.h"

TEST(ProductExitTest, AModuleStillHeldWhenTheProcessEndsIsReleasedCleanly)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstallProductModuleFactory();
        RModule* module = GetOrCreateModule(RString("Cadmira"));
        if (!module)
            std::_Exit(3);
        RModuleIncRef(module);  // never released: the host ends with it held
        RFont::EnsureSystemFonts();
        RWindows::Get();
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
