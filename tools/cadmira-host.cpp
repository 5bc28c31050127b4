// Command-line host for Cadmira.so. For now it loads the library the way a host does and reports
// which of the plug-in entry points it exports; it grows into rendering an audio file through
// the plug-in as the host bindings land.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr const char* kEntryPoints[] = {
    // VST 2
    "VSTPluginMain", "main", "MAIN",
    // VST 3 (ModuleEntry/ModuleExit are what Linux hosts call)
    "GetPluginFactory", "InitDll", "ExitDll", "ModuleEntry", "ModuleExit",
    // AAX
    "ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow",
    "ACFStartup", "ACFShutdown", "ACFGetSDKVersion",
};

int Usage()
{
    std::fprintf(stderr, "usage: cadmira-host --check <path to Cadmira.so>\n");
    return 2;
}

int Check(const char* path)
{
    void* library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, ::dlerror());
        return 1;
    }
    std::printf("loaded %s\n", path);
    int found = 0;
    for (const char* name : kEntryPoints) {
        bool present = ::dlsym(library, name) != nullptr;
        found += present;
        std::printf("  %-22s %s\n", name, present ? "exported" : "absent");
    }
    std::printf("%d of %zu entry points exported\n", found, std::size(kEntryPoints));
    ::dlclose(library);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--check") == 0)
        return Check(argv[2]);
    return Usage();
}
