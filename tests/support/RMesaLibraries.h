// Keeping Mesa's libraries loaded for the sanitizers, in tests that close the X connection.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace RTest {

// Mesa keeps tables for the life of the process in statics of its libraries and never frees
// them: libglapi the names of the dynamic entry points (one for each that GLEW looks up),
// libGLX_mesa its client extension string, the driver two small tables of its own. When its
// libraries unload (the driver goes with the last X connection that used it), those blocks read
// to LeakSanitizer as leaks from modules it can no longer name, which no suppression can tell
// from an unloaded library's own. A test that closes the connection under the sanitizer keeps
// Mesa's libraries loaded, as a host that links OpenGL itself does: whatever is then unreachable
// is what our code left. The thread checker needs the same: a library its suppressions ignore
// calls from (the driver) must not unload, or it ends the process.
inline void KeepMesaLoaded()
{
    for (const char* name :
         {"libGL.so.1", "libGLX.so.0", "libGLX_mesa.so.0", "libglapi.so.0", "swrast_dri.so"}) {
        std::string path = name;
        if (path == "swrast_dri.so")
            for (const char* folder : {"/usr/lib/x86_64-linux-gnu/dri/", "/usr/lib/dri/"})
                if (::access((folder + path).c_str(), R_OK) == 0) {
                    path = folder + path;
                    break;
                }
        ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
}

}  // namespace RTest
