/*
 * Exercises the life of the modules in the registry: creation on first request, reference
 * counting, the services that run while modules exist, resource loading and the data folders. The
 * fixture installs a factory that builds counting modules and registers one counting service, and
 * the tests read the shared counters to see what the registry did. A module that nobody took a
 * reference on stays registered, so tests that want it gone take one reference and drop it. Global
 * settings changed for a test are put back at its end, because the next one starts by asserting an
 * empty registry.
 */
#include "core/RModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/RTestSandbox.h"
#include "core/RException.h"
#include "core/RExceptionGuard.h"
#include "core/RFile.h"
#include "core/RLibraryGlobals.h"
#include "core/RSystemFolders.h"
#include "core/RThreadPool.h"
#include "core/RModuleServices.h"
#include "io/RMemoryStream.h"
#include "io/RXmlElement.h"
#include "platform/RModuleFile.h"

namespace {

// Shared by the modules and the test services, which the registry reaches through plain function
// pointers and which therefore cannot see the fixture. SetUp replaces the whole object, so no
// count carries over to the next test.
struct Counters
{
    int created = 0;
    int initialized = 0;
    int destroyed = 0;
    RString presetFolderName;  // a product module that names its own data folder
    bool failInConstructor = false;
    int serviceReferences = 0;  // held on the test service, as the font library counts them
    std::string serviceLog;     // starts and stops of the test services, in order
    // And-ed with the lock flag at each start, so a single start made too early leaves it false
    // for the rest of the test.
    bool servicesRunWhenStarted = true;
};
Counters counters;

// Services above the runtime register like this; the test's own stand in for the GUI's.
void StartCountedService()
{
    ++counters.serviceReferences;
    counters.serviceLog += "+A";
    counters.servicesRunWhenStarted = counters.servicesRunWhenStarted && globalLockActive.load();
}
void StopCountedService()
{
    --counters.serviceReferences;
    counters.serviceLog += "-A";
}
const RModuleService kCountedService{"Counted", &StartCountedService, &StopCountedService};

class TestModule : public RModule
{
public:
    TestModule()
    {
        // Throws before the count goes up. A destructor does not run for an object whose
        // constructor threw, so a failed module shows in neither created nor destroyed.
        if (counters.failInConstructor)
            throw RException("product module failed");
        ++counters.created;
        // Set before the registry gets the module back, which lets a test show that such a name is
        // kept and not replaced by the library file's name.
        if (counters.presetFolderName.GetLength() > 0)
            dataFolderName = counters.presetFolderName;
    }
    ~TestModule() override { ++counters.destroyed; }
    void Initialize() override
    {
        // Counted ahead of the base call, so an attempt shows even if the base initialization
        // throws.
        ++counters.initialized;
        RModule::Initialize();
    }
};

// The raw pointer passes to the registry, which deletes the module when the last reference is
// released.
RModule* MakeTestModule(const RString& name)
{
    auto* module = new TestModule;
    module->SetName(name);
    return module;
}

RString Text(const std::filesystem::path& path) { return RString(path.string().c_str()); }

// A resource image whose binary-form definition lists one resource of the given id.
std::vector<uint8_t> MakeResourceImage(const char* id, const std::string& data)
{
    RXmlElement root(RTextRef("resources"));
    RXmlElement* resource = root.GetOrAddSubItem("resources")->GetOrAddSubItem("resource");
    resource->SetAttribute("id", RVariant()).SetText(id);
    // The only resource starts where the data block starts, so its offset is 0 and its size is the
    // whole block.
    resource->SetAttribute("offset", RVariant()).SetInt64(0);
    resource->SetAttribute("size", RVariant()).SetInt64(static_cast<int64_t>(data.size()));
    RMemoryStream definition;
    root.SaveRBX(definition, false);
    std::vector<uint8_t> image;
    // The header is three 32-bit values, lowest byte first: a zero, the size of the definition and
    // the size of the data. Nine bytes of data end the header with 09 00 00 00.
    for (int64_t value : {int64_t{0}, definition.GetSize(), static_cast<int64_t>(data.size())})
        for (int shift = 0; shift < 32; shift += 8)
            image.push_back(static_cast<uint8_t>(value >> shift));
    // The data comes last, so cutting a few bytes off the end of an image damages the data and
    // leaves header and definition whole.
    image.insert(image.end(), definition.GetData(), definition.GetData() + definition.GetSize());
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

// Every test starts and ends with an empty registry, services stopped, and the thread's
// floating-point modes as they were (module creation switches on flush-to-zero).
class ModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A module left over from an earlier test would spoil the counts. A fatal failure in SetUp
        // keeps the test body from running at all.
        ASSERT_EQ(GetModuleCount(), 0);
        counters = Counters();
        floatingPointControl = RPlatform::GetFloatingPointControl();
        previousFactory = SetProductModuleFactory(&MakeTestModule);
        ASSERT_TRUE(RegisterModuleService(kCountedService));
        // No file is written here. The path only tells where a resource file would lie and gives
        // the default data folder name, its stem Cadmira.
        libraryPath = sandbox.Path("lib/Cadmira.so");
        SetModuleFilePathOverride(Text(libraryPath));
    }

    void TearDown() override
    {
        // Modules no instance took a reference on live until unload; release them here.
        for (const char* name : {"Cadmira", "Other"})
            if (RModule* module = FindModule(RString(name)))
            {
                // An unused module has a count of 0. Taking a reference first brings it to 1, so
                // the release that follows is the last one and deletes the module.
                RModuleIncRef(module);
                RModuleDecRef(module);
            }
        // Catches a module that still holds a reference and one registered under a name the loop
        // does not know.
        EXPECT_EQ(GetModuleCount(), 0);
        EXPECT_FALSE(globalLockActive.load());
        EXPECT_EQ(counters.serviceReferences, 0);
        UnregisterModuleService(kCountedService);
        // Null and 0 clear the embedded image; left in place, it would keep a later test from
        // loading the file beside the library.
        RegisterEmbeddedLibraryResources(nullptr, 0);
        RegisterTexts(nullptr);
        SetModuleFilePathOverride(RString());
        SetProductModuleFactory(previousFactory);
        RPlatform::SetFloatingPointControl(floatingPointControl);
    }

    RTest::RTestSandbox sandbox;
    std::filesystem::path libraryPath;
    unsigned int floatingPointControl = 0;
    RProductModuleFactory previousFactory = nullptr;
};

TEST_F(ModuleTest, OneModulePerNameCreatedAndInitialisedOnce)
{
    EXPECT_EQ(FindModule(RString("Cadmira")), nullptr);
    EXPECT_FALSE(globalLockActive.load());
    GetModuleInstance(RString("Cadmira"));
    EXPECT_TRUE(globalLockActive.load());
    // Finds the module made by the first request, so both counts below stay at 1.
    GetModuleInstance(RString("Cadmira"));
    EXPECT_EQ(counters.created, 1);
    EXPECT_EQ(counters.initialized, 1);

    RModule* module = FindModule(RString("Cadmira"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetName(), RString("Cadmira"));
    // Two requests and a lookup have run and the count is still 0. None of them takes a reference,
    // so a holder must call RModuleIncRef itself.
    EXPECT_EQ(module->GetRefCount(), 0);
    // Names differing only in the case of A to Z find the same module.
    EXPECT_EQ(GetOrCreateModule(RString("cADMIRA")), module);
    EXPECT_EQ(counters.created, 1);
    // Creation switched on denormals-are-zero and flush-to-zero for this thread.
    EXPECT_EQ(RPlatform::GetFloatingPointControl() & 0x8040u, 0x8040u);
}

TEST_F(ModuleTest, ServicesRunFromTheFirstModuleUntilTheLastIsReleased)
{
    RModule* first = GetOrCreateModule(RString("Cadmira"));
    RModule* second = GetOrCreateModule(RString("Other"));
    EXPECT_NE(first, second);
    EXPECT_EQ(GetModuleCount(), 2);
    // The start function runs once for each module and not once for the runtime, so two modules
    // leave 2 references. Both must be given back by the end.
    EXPECT_EQ(counters.serviceReferences, 2);

    // Two references on the first module: the first release leaves it registered, the second
    // deletes it.
    RModuleIncRef(first);
    RModuleIncRef(first);
    RModuleIncRef(second);
    // Gives the pool threads to lose, so the test can see them survive the end of the first module
    // and go with the last.
    GetThreadPool().SetThreadCount(2);
    EXPECT_EQ(GetThreadPool().GetThreadCount(), 2);

    RModuleDecRef(first);
    EXPECT_EQ(FindModule(RString("Cadmira")), first);
    RModuleDecRef(first);
    EXPECT_EQ(FindModule(RString("Cadmira")), nullptr);
    EXPECT_EQ(counters.destroyed, 1);
    EXPECT_TRUE(globalLockActive.load());
    EXPECT_EQ(GetThreadPool().GetThreadCount(), 2);

    RModuleDecRef(second);
    EXPECT_EQ(GetModuleCount(), 0);
    EXPECT_EQ(counters.destroyed, 2);
    EXPECT_FALSE(globalLockActive.load());
    EXPECT_EQ(GetThreadPool().GetThreadCount(), 0);
    EXPECT_EQ(counters.serviceReferences, 0);
}

TEST_F(ModuleTest, TableServicesStartInOrderAfterTheRuntimeAndStopInReverse)
{
    // Static because the report callback is a lambda without captures, as its conversion to a
    // function pointer demands. Static storage also outlives a run, so the text is cleared before
    // use.
    static std::string reports;
    reports.clear();
    const RDiagnosticReport previousReport = SetDiagnosticReport([](const char* text) { reports += text; });
    // Registered between two working services to show that its exception does not keep the later
    // one from starting. Its stop must not run, since it never started; -F in the log would give
    // that away.
    const RModuleService failing{"Failing", [] { throw std::runtime_error("no device"); },
                                 [] { counters.serviceLog += "-F"; }};
    const RModuleService second{"Second", [] { counters.serviceLog += "+B"; }, [] { counters.serviceLog += "-B"; }};
    ASSERT_TRUE(RegisterModuleService(failing));
    ASSERT_TRUE(RegisterModuleService(second));
    ASSERT_TRUE(RegisterModuleService(kCountedService));  // registered already: stays first, once

    RModule* module = GetOrCreateModule(RString("Cadmira"));
    EXPECT_EQ(counters.serviceLog, "+A+B");
    EXPECT_TRUE(counters.servicesRunWhenStarted);
    // The thrown text, no device, is not part of the report. Comparing the whole string also shows
    // that the failure was reported just once.
    EXPECT_EQ(reports, "SYSTEM EXCEPTION! InitRLibrarySubSystems");
    // The module was made all the same; only the services it started are stopped.
    RModuleIncRef(module);
    RModuleDecRef(module);
    EXPECT_EQ(counters.serviceLog, "+A+B-B-A");

    // TearDown removes only the fixture's own service, so these two would otherwise start again in
    // later tests.
    UnregisterModuleService(failing);
    UnregisterModuleService(second);
    SetDiagnosticReport(previousReport);
}

TEST_F(ModuleTest, WithoutAFactoryOrTheGUITheModuleIsPlain)
{
    // Needs no undoing here, because TearDown installs the factory that was in place before SetUp.
    SetProductModuleFactory(nullptr);
    RModule* module = GetOrCreateModule(RString("Cadmira"));
    // Applied to the dereferenced pointer of a polymorphic class, typeid gives the dynamic type,
    // so a TestModule would fail here.
    EXPECT_EQ(typeid(*module), typeid(RModule));
    EXPECT_EQ(module->GetName(), RString("Cadmira"));
    // The service start does not depend on a product factory being set.
    EXPECT_EQ(counters.serviceReferences, 1);
}

TEST_F(ModuleTest, StoppingFreesWhatTheServicesHeld)
{
    // A local class cannot use the automatic variables of the function around it, so its
    // destructor counts in statics, which are reset before use.
    static int fontsDeleted = 0;
    static int registriesDeleted = 0;
    struct Font : RLibraryOwnedObject
    {
        ~Font() override { ++fontsDeleted; }
    };
    struct LayoutRegistry : RLibraryOwnedObject
    {
        ~LayoutRegistry() override { ++registriesDeleted; }
    };
    fontsDeleted = registriesDeleted = 0;

    RModule* module = GetOrCreateModule(RString("Cadmira"));
    // Makes the release further down the last one, which stops the services and empties the
    // globals.
    RModuleIncRef(module);
    // This reference is used again after the stop: the object itself stays, and only what it holds
    // is freed.
    RLibraryGlobals& globals = GetLibraryGlobals();
    // The list takes over ownership. Nothing in the test deletes the two fonts, so both deaths
    // must come from the stop.
    globals.fonts.Append(new Font);
    globals.fonts.Append(new Font);
    globals.layoutRegistry = std::make_unique<LayoutRegistry>();
    globals.textTable.Set(RString("Key"), RString("text"));
    globals.glBuffer.Resize(64);
    RModuleDecRef(module);

    EXPECT_EQ(fontsDeleted, 2);
    EXPECT_EQ(globals.fonts.GetCount(), 0);
    EXPECT_EQ(registriesDeleted, 1);
    EXPECT_EQ(globals.layoutRegistry, nullptr);
    EXPECT_EQ(globals.textTable.GetCount(), 0);
    // Checks the capacity, so emptying the buffer is not enough and its storage has to go as well.
    EXPECT_EQ(globals.glBuffer.GetCapacity(), 0);
}

TEST_F(ModuleTest, EmbeddedResourcesLoadAtEveryStartAndTheFileIsNotRead)
{
    // Different ids tell the two sources apart: fromfile could be found only if the file on disk
    // had been read.
    const std::vector<uint8_t> embedded = MakeResourceImage("rstyle", std::string(300, 's'));
    const std::vector<uint8_t> file = MakeResourceImage("fromfile", "file data");
    sandbox.WriteFile("lib/Cadmira.rrf", std::string(file.begin(), file.end()));
    RegisterEmbeddedLibraryResources(embedded.data(), static_cast<int32_t>(embedded.size()));
    RResourceLibrary& resources = GetLibraryGlobals().resources;

    // The second round shows that the library emptied by the first stop is filled again without
    // registering the image anew.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        RModule* module = GetOrCreateModule(RString("Cadmira"));
        ASSERT_NE(resources.FindResource("rstyle"), nullptr);
        EXPECT_EQ(resources.FindResource("rstyle")->GetSize(), 300);
        EXPECT_EQ(resources.FindResource("fromfile"), nullptr);
        RModuleIncRef(module);
        RModuleDecRef(module);
        EXPECT_TRUE(resources.IsEmpty());
    }
}

TEST_F(ModuleTest, WithoutEmbeddedResourcesTheFileBesideTheLibraryIsLoaded)
{
    const std::vector<uint8_t> file = MakeResourceImage("fromfile", "file data");
    sandbox.WriteFile("lib/Cadmira.rrf", std::string(file.begin(), file.end()));
    GetOrCreateModule(RString("Cadmira"));
    RResource* resource = GetLibraryGlobals().resources.FindResource("fromfile");
    ASSERT_NE(resource, nullptr);
    // The text "file data" has 9 characters, the size written into the definition.
    EXPECT_EQ(resource->GetSize(), 9);
}

TEST_F(ModuleTest, DamagedResourceFileIsIgnored)
{
    // The length 8 is given because a plain C string would end at the first zero byte. The second
    // header value is 0x40, announcing a definition of 64 bytes, but the file ends before even the
    // third value.
    sandbox.WriteFile("lib/Cadmira.rrf", std::string("\0\0\0\0\x40\0\0\0", 8));
    RModule* module = GetOrCreateModule(RString("Cadmira"));
    // A bad file beside the library does not stop the creation, whereas a bad embedded image makes
    // it throw.
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(counters.initialized, 1);
    EXPECT_TRUE(GetLibraryGlobals().resources.IsEmpty());
}

TEST_F(ModuleTest, DamagedEmbeddedResourcesFailTheCreationAndTheNextRequestTriesAgain)
{
    const std::vector<uint8_t> good = MakeResourceImage("rstyle", "style");
    // The header still announces 5 bytes of data while only 2 are left, so reading the data runs
    // short.
    const std::vector<uint8_t> cut(good.begin(), good.end() - 3);
    RegisterEmbeddedLibraryResources(cut.data(), static_cast<int32_t>(cut.size()));
    try
    {
        GetOrCreateModule(RString("Cadmira"));
        // FAIL records the failure and returns from the test without throwing, so the handler
        // below cannot hide it.
        FAIL() << "created a module over a damaged image";
    }
    catch (const RException& e)
    {
        EXPECT_EQ(e.GetMessageUTF8(), "Could not read the required data from stream.");
    }
    // What the failed creation had begun must be undone in full, so that the next request starts
    // from nothing and can succeed with the good image.
    EXPECT_EQ(GetModuleCount(), 0);
    EXPECT_FALSE(globalLockActive.load());
    EXPECT_TRUE(GetLibraryGlobals().resources.IsEmpty());

    RegisterEmbeddedLibraryResources(good.data(), static_cast<int32_t>(good.size()));
    EXPECT_NE(GetOrCreateModule(RString("Cadmira")), nullptr);
    EXPECT_NE(GetLibraryGlobals().resources.FindResource("rstyle"), nullptr);
}

TEST_F(ModuleTest, FailedProductModuleLeavesNothingRunning)
{
    counters.failInConstructor = true;
    EXPECT_THROW(GetOrCreateModule(RString("Cadmira")), RException);
    EXPECT_EQ(GetModuleCount(), 0);
    EXPECT_FALSE(globalLockActive.load());
    EXPECT_EQ(counters.serviceReferences, 0);
    counters.failInConstructor = false;
    // The same name again: the failed attempt must leave no entry behind that would be found in
    // place of a new module.
    EXPECT_NE(GetOrCreateModule(RString("Cadmira")), nullptr);
}

TEST_F(ModuleTest, DataFolderNameComesFromTheLibraryFileUnlessTheProductSetsIt)
{
    RModule* module = GetOrCreateModule(RString("Cadmira"));
    EXPECT_EQ(module->GetFilePath(), Text(libraryPath));
    // The stem of Cadmira.so, without folder and extension.
    EXPECT_EQ(module->GetDataFolderName(), RString("Cadmira"));
    // The first module has to go, because a further request for the same name would return it and
    // never run the constructor with the preset name.
    RModuleIncRef(module);
    RModuleDecRef(module);

    counters.presetFolderName = RString("Own Folder");
    EXPECT_EQ(GetOrCreateModule(RString("Cadmira"))->GetDataFolderName(), RString("Own Folder"));
}

TEST_F(ModuleTest, DefaultFilePathIsTheFileHoldingTheCode)
{
    // An empty override brings back the default path, which SetUp had replaced with one in the
    // sandbox.
    SetModuleFilePathOverride(RString());
    RModule* module = GetOrCreateModule(RString("Cadmira"));
    // Linked into this test program, the framework's code lives in the program itself.
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(module->GetFilePath(), Text(self));
    EXPECT_EQ(module->GetDataFolderName(), Text(self.stem()));
}

TEST_F(ModuleTest, DestroyedModuleLeavesTheEventsItSubscribedTo)
{
    struct Payload : REventPayload
    {
    };
    // Lives longer than the module, so a subscription left behind would refer to a deleted
    // receiver.
    REvent<Payload> event;
    RModule* module = GetOrCreateModule(RString("Cadmira"));
    event.Connect(module, [](REventReceiver*, const void*, const Payload&) {});
    EXPECT_EQ(event.GetSubscriberCount(), 1);
    RModuleIncRef(module);
    RModuleDecRef(module);
    EXPECT_EQ(event.GetSubscriberCount(), 0);
}

TEST_F(ModuleTest, ConcurrentFirstRequestsCreateOneModule)
{
    constexpr int kThreads = 6;
    // Holds the threads until all six have arrived, so that their first requests fall as close
    // together as possible.
    std::latch start(kThreads);
    std::vector<RModule*> results(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            // Each thread writes only its own element, so the vector needs no lock. The index is
            // captured by value because the loop goes on changing it.
            results[i] = GetOrCreateModule(RString("Cadmira"));
            // Each thread takes one reference, which must add up to exactly 6 with no increment
            // lost.
            RModuleIncRef(results[i]);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counters.created, 1);
    for (RModule* result : results)
        EXPECT_EQ(result, results[0]);
    EXPECT_EQ(results[0]->GetRefCount(), kThreads);

    // A latch counts down once and cannot be reset, so the releases need a second one.
    std::latch release(kThreads);
    threads.clear();
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            release.arrive_and_wait();
            RModuleDecRef(results[i]);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(GetModuleCount(), 0);
    // Of six releases from a count of 6, just one may reach 0 and delete the module.
    EXPECT_EQ(counters.destroyed, 1);
}

TEST(ModuleUnloadDeathTest, UnusedModuleIsDeletedAtUnloadWhileTheServicesStillRun)
{
    // In this style the child process runs the test program afresh and does not go on from a fork
    // of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct UnloadModule : RModule
    {
        ~UnloadModule() override
        {
            // Goes to stderr because that is the output a death test matches its pattern against.
            std::fputs(globalLockActive.load() ? "deleted while the services ran\n" : "services gone first\n", stderr);
        }
    };
    // The inner block ends before std::exit, which does not destroy automatic objects; the sandbox
    // would otherwise never clean up. No reference is taken on the module, so only the unload can
    // delete it and print the text.
    EXPECT_EXIT(
        {
            {
                RTest::RTestSandbox sandbox;
                SetProductModuleFactory([](const RString& name) -> RModule* {
                    auto* module = new UnloadModule;
                    module->SetName(name);
                    return module;
                });
                GetModuleInstance(RString("Cadmira"));
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "deleted while the services ran");
}

// ---- Data folders

class DataFolderTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        // Must come first, since creating the module uses the factory and the file path set there.
        ModuleTest::SetUp();
        module = GetOrCreateModule(RString("Cadmira"));
        userFolder = GetSystemFolderPath(kSystemFolderUserData);
        allUsersFolder = GetSystemFolderPath(kSystemFolderAllUsersData);
    }

    // Turns a framework path into one that std::filesystem can check, by way of its UTF-8 bytes.
    static std::filesystem::path Native(const RString& path) { return std::filesystem::path(path.ToUTF8String()); }

    // Holds no reference; the base TearDown finds the module by its name and releases it.
    RModule* module = nullptr;
    RString userFolder, allUsersFolder;
};

TEST_F(DataFolderTest, FoldersLieUnderTheSandboxedSystemFolders)
{
    const std::string root = sandbox.Root().string();
    // With a start position of 0, rfind tests only the beginning, so a result of 0 means that the
    // path starts with the sandbox root.
    EXPECT_EQ(userFolder.ToUTF8String().rfind(root, 0), 0u) << userFolder.ToUTF8String();
    EXPECT_EQ(allUsersFolder.ToUTF8String().rfind(root, 0), 0u) << allUsersFolder.ToUTF8String();
    EXPECT_NE(userFolder, allUsersFolder);

    // False asks for no copy from the all-users folder. The call still creates the module's
    // folder, but not the file.
    const RString user = module->GetDataPath_File_User(RString("GlobalConfiguration.xml"), false);
    EXPECT_EQ(user, RFile::CombinePath(RFile::CombinePath(userFolder, RString("Cadmira")),
                                       RString("GlobalConfiguration.xml")));
    EXPECT_TRUE(std::filesystem::is_directory(Native(RFile::GetParentPath(user))));
    EXPECT_FALSE(std::filesystem::exists(Native(user)));

    const RString global = module->GetDataPath_File_Global(RString("GlobalConfiguration.xml"));
    EXPECT_EQ(global, RFile::CombinePath(RFile::CombinePath(allUsersFolder, RString("Cadmira")),
                                         RString("GlobalConfiguration.xml")));
    EXPECT_TRUE(std::filesystem::is_directory(Native(RFile::GetParentPath(global))));

    // The shared forms are static and know no module, so the file lies directly in the system
    // folder.
    EXPECT_EQ(RModule::GetDataPath_File_User_Shared(RString("GPU.xml"), false),
              RFile::CombinePath(userFolder, RString("GPU.xml")));
    EXPECT_EQ(RModule::GetDataPath_File_Global_Shared(RString("GPU.xml")),
              RFile::CombinePath(allUsersFolder, RString("GPU.xml")));
}

TEST_F(DataFolderTest, EmptyFolderNameGivesTheSharedFolders)
{
    module->SetDataFolderName(RString());
    EXPECT_EQ(module->GetDataPath_File_User(RString("a.xml"), false),
              RModule::GetDataPath_File_User_Shared(RString("a.xml"), false));
    EXPECT_EQ(module->GetDataPath_File_Global(RString("a.xml")),
              RModule::GetDataPath_File_Global_Shared(RString("a.xml")));
}

TEST_F(DataFolderTest, FirstUserCopyComesFromAllUsers)
{
    // Asking for the path also creates its folder, without which fopen below would fail.
    const RString global = module->GetDataPath_File_Global(RString("FavoriteDirectories.xml"));
    {
        std::FILE* file = std::fopen(global.ToUTF8String().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("<shared/>", file);
        std::fclose(file);
    }
    const RString user = module->GetDataPath_File_User(RString("FavoriteDirectories.xml"), true);
    EXPECT_EQ(RTest::ReadWholeFile(Native(user)), "<shared/>");

    // An existing user file is kept.
    {
        std::FILE* file = std::fopen(user.ToUTF8String().c_str(), "wb");
        std::fputs("<mine/>", file);
        std::fclose(file);
    }
    // Asks for a copy again although the file exists; overwriting it would lose the user's own
    // settings.
    module->GetDataPath_File_User(RString("FavoriteDirectories.xml"), true);
    EXPECT_EQ(RTest::ReadWholeFile(Native(user)), "<mine/>");

    // Without an all-users file the copy fails silently and the path is still given.
    const RString missing = module->GetDataPath_File_User(RString("Missing.xml"), true);
    EXPECT_EQ(RFile::GetFileName(missing), RString("Missing.xml"));
    EXPECT_FALSE(std::filesystem::exists(Native(missing)));

    // Folders copy as well.
    const RString folder = RModule::GetDataPath_File_Global_Shared(RString("Presets"));
    std::filesystem::create_directories(Native(folder) / "Bank");
    // WriteFile takes a path relative to the sandbox root, so the absolute one is converted back.
    sandbox.WriteFile(std::filesystem::relative(Native(folder) / "Bank" / "a.preset", sandbox.Root()).string(), "p");
    const RString copied = RModule::GetDataPath_File_User_Shared(RString("Presets"), true);
    EXPECT_EQ(RTest::ReadWholeFile(Native(copied) / "Bank" / "a.preset"), "p");
}

TEST_F(DataFolderTest, UserFolderFallsBackToAllUsersOnlyWhenAsked)
{
    // The user folder has no Elsewhere yet, so the all-users path is the answer, and the next
    // check shows that the request created nothing.
    EXPECT_EQ(RModule::GetDataPath_User(RString("Elsewhere"), true),
              RFile::CombinePath(allUsersFolder, RString("Elsewhere")));
    EXPECT_FALSE(std::filesystem::exists(Native(RFile::CombinePath(userFolder, RString("Elsewhere")))));
    const RString made = RModule::GetDataPath_User(RString("Elsewhere"), false);
    EXPECT_EQ(made, RFile::CombinePath(userFolder, RString("Elsewhere")));
    EXPECT_TRUE(std::filesystem::is_directory(Native(made)));
    // Existing now, it is the answer even with the fall-back.
    EXPECT_EQ(RModule::GetDataPath_User(RString("Elsewhere"), true), made);
}

TEST_F(DataFolderTest, FolderThatCannotBeMadeStillGivesThePath)
{
    // A file where the module folder should be: creating it fails, quietly.
    const RString blocked = RFile::CombinePath(userFolder, RString("Blocked"));
    std::filesystem::create_directories(Native(userFolder));
    sandbox.WriteFile(std::filesystem::relative(Native(blocked), sandbox.Root()).string(), "");
    // Blocked is a file, so no folder Inner can be made below it.
    module->SetDataFolderName(RString("Blocked/Inner"));
    // The copy asked for has no source either; neither failure may throw or change the path.
    const RString path = module->GetDataPath_File_User(RString("x.xml"), true);
    EXPECT_EQ(path, RFile::CombinePath(RFile::CombinePath(userFolder, RString("Blocked/Inner")), RString("x.xml")));
}

}  // namespace
