// Where the library takes Windows libraries from: only the system folder, whatever
// lies beside the program, on this Windows and on a Windows 7 without KB2533623.
#include "kelTest.h"
#include "plantedLibraries.h"

#include "kelPlatform.h"
#include "kelStrings.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

using keltest::PlantedLibraries;

namespace
{
std::string SystemFolder()
{
    char folder[MAX_PATH] = "";
    GetSystemDirectoryA(folder, sizeof folder);
    return folder;
}

std::string ModulePath(HMODULE module)
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(module, path, sizeof path);
    return path;
}

bool HasDefaultDllDirectories()
{
    return GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories") != NULL;
}

// Each test once with this Windows' library search and once with that of a Windows 7
// without KB2533623; this Windows' own comes back afterwards.
class BothSearches : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { kelPlatform::UseOldLibrarySearch(GetParam()); }
    void TearDown() override { kelPlatform::UseOldLibrarySearch(false); }
};

std::string SearchName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Windows7WithoutUpdate" : "ThisWindows";
}
INSTANTIATE_TEST_SUITE_P(Search, BothSearches, ::testing::Values(false, true), SearchName);
} // namespace

TEST_P(BothSearches, LoadSystemLibraryTakesTheSystemFoldersLibraryOnly)
{
    HMODULE msi = kelPlatform::LoadSystemLibrary("msi.dll");
    ASSERT_NE((HMODULE)NULL, msi);
    EXPECT_EQ(keltest::UpperCase(SystemFolder() + "\\msi.dll"),
              keltest::UpperCase(ModulePath(msi)));
    // A library the process already holds is that one.
    EXPECT_EQ(GetModuleHandleA("kernel32.dll"), kelPlatform::LoadSystemLibrary("kernel32.dll"));

    struct Case
    {
        const char* what;
        const char* name;
        DWORD error;
    };
    const std::string tooLong(KEL_PATH_SIZE - 1 - SystemFolder().size(), 'n');
    const Case cases[] = {
        {"no name", NULL, ERROR_INVALID_PARAMETER},
        {"the empty name", "", ERROR_INVALID_PARAMETER},
        {"a full path", "C:\\windows\\system32\\msi.dll", ERROR_INVALID_PARAMETER},
        {"a folder above", "..\\msi.dll", ERROR_INVALID_PARAMETER},
        {"a folder with a slash", "sub/msi.dll", ERROR_INVALID_PARAMETER},
        {"a drive's current folder", "C:msi.dll", ERROR_INVALID_PARAMETER},
        {"a path of 260 characters with the system folder", tooLong.c_str(),
         ERROR_FILENAME_EXCED_RANGE},
        {"no such library", "kelNoSuchLibrary.dll", ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ((HMODULE)NULL, kelPlatform::LoadSystemLibrary(c.name));
        EXPECT_EQ(c.error, GetLastError());
    }
    // A name without its terminator within 260 characters is not read past its end.
    keltest::WallBuffer unterminated(KEL_PATH_SIZE, 'n');
    SetLastError(0);
    EXPECT_EQ((HMODULE)NULL, kelPlatform::LoadSystemLibrary(unterminated.get()));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
    keltest::WallText longest(std::string(tooLong.size() - 1, 'n'));
    SetLastError(0);
    EXPECT_EQ((HMODULE)NULL, kelPlatform::LoadSystemLibrary(longest.get()));
    EXPECT_EQ((DWORD)ERROR_MOD_NOT_FOUND, GetLastError());
}

// A library of another maker is taken by its full path only; a name or a relative path,
// which the search order would resolve, is refused. (The Kerberos client's library shows
// where its own imports come from.)
TEST_P(BothSearches, LoadLibraryByPathTakesFullPathsOnly)
{
    std::string msiPath = SystemFolder() + "\\msi.dll";
    HMODULE msi = kelPlatform::LoadLibraryByPath(msiPath.c_str());
    ASSERT_NE((HMODULE)NULL, msi);
    EXPECT_EQ(keltest::UpperCase(msiPath), keltest::UpperCase(ModulePath(msi)));
    FreeLibrary(msi);

    struct Case
    {
        const char* what;
        const char* path;
        DWORD error;
    };
    const std::string longest = "C:\\" + std::string(KEL_PATH_SIZE - 1 - 3, 'n');
    const Case cases[] = {
        {"no path", NULL, ERROR_INVALID_PARAMETER},
        {"the empty path", "", ERROR_INVALID_PARAMETER},
        {"a bare name", "msi.dll", ERROR_INVALID_PARAMETER},
        {"a relative path", "sub\\msi.dll", ERROR_INVALID_PARAMETER},
        {"a drive's current folder", "C:msi.dll", ERROR_INVALID_PARAMETER},
        {"the current drive's root", "\\windows\\system32\\msi.dll", ERROR_INVALID_PARAMETER},
        {"a missing library", "C:\\kelNoSuchFolder\\kelNoSuchLibrary.dll", ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ((HMODULE)NULL, kelPlatform::LoadLibraryByPath(c.path));
        EXPECT_EQ(c.error, GetLastError());
    }
    // Neither a path without its terminator within 260 characters nor the longest one
    // is read past its end.
    keltest::WallBuffer unterminated(KEL_PATH_SIZE, 'n');
    memcpy(unterminated.get(), "C:\\", 3);
    SetLastError(0);
    EXPECT_EQ((HMODULE)NULL, kelPlatform::LoadLibraryByPath(unterminated.get()));
    EXPECT_EQ((DWORD)ERROR_INVALID_PARAMETER, GetLastError());
    keltest::WallText atBound(longest);
    EXPECT_EQ((HMODULE)NULL, kelPlatform::LoadLibraryByPath(atBound.get()));
}

namespace
{
// A function asked for, and the last error that its look-up leaves when it fails.
struct Lookup
{
    const char* library;
    const char* function;
    DWORD error;
};
} // namespace

TEST_P(BothSearches, GetSystemFunctionTellsAMissingLibraryFromAMissingFunction)
{
    const Lookup cases[] = {
        {"msi.dll", "MsiQueryProductStateA", ERROR_SUCCESS},
        {"msi.dll", "kelNoSuchFunction", ERROR_PROC_NOT_FOUND},
        {"msi.dll", NULL, ERROR_PROC_NOT_FOUND},
        {"kelNoSuchLibrary.dll", "MsiQueryProductStateA", ERROR_MOD_NOT_FOUND},
        {NULL, "MsiQueryProductStateA", ERROR_INVALID_PARAMETER},
    };
    for (const Lookup& c : cases)
    {
        SCOPED_TRACE(std::string(c.library ? c.library : "(null)") + " " +
                     (c.function ? c.function : "(null)"));
        SetLastError(0);
        FARPROC found = kelPlatform::GetSystemFunction(c.library, c.function);
        if (c.error == ERROR_SUCCESS)
        {
            EXPECT_EQ(GetProcAddress(GetModuleHandleA(c.library), c.function), found);
            EXPECT_NE((FARPROC)NULL, found);
        }
        else
        {
            EXPECT_EQ((FARPROC)NULL, found);
            EXPECT_EQ(c.error, GetLastError());
        }
    }
}

// Eight arguments of four sizes through the object and straight: the same answer and
// the same bytes, call after call, so that the arguments and the stack come back
// as the function left them.
TEST_P(BothSearches, SystemFunctionCallsThroughWithTheFunctionsOwnArguments)
{
    kelPlatform::SystemFunction<int, UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, LPBOOL> convert(
        "kernel32.dll", "WideCharToMultiByte", -1);
    const wchar_t wide[] = L"Kelmorra \x00E9";
    for (int round = 0; round < 3; ++round)
    {
        keltest::GuardedBuffer<16> through, straight;
        BOOL usedThrough = TRUE, usedStraight = TRUE;
        int got = convert(CP_ACP, 0, wide, -1, through.get(), 16, "?", &usedThrough);
        int want = WideCharToMultiByte(CP_ACP, 0, wide, -1, straight.get(), 16, "?", &usedStraight);
        EXPECT_EQ(want, got);
        EXPECT_EQ(0, memcmp(straight.get(), through.get(), 16));
        EXPECT_EQ(usedStraight, usedThrough);
        EXPECT_TRUE(through.GuardIntact());
    }
}

TEST_P(BothSearches, SystemFunctionThatCannotBeHadAnswersItsFailure)
{
    const Lookup cases[] = {
        {"kelNoSuchLibrary.dll", "MsiInstallProductA", ERROR_MOD_NOT_FOUND},
        {"msi.dll", "kelNoSuchFunction", ERROR_PROC_NOT_FOUND},
    };
    for (const Lookup& c : cases)
    {
        SCOPED_TRACE(std::string(c.library) + " " + c.function);
        kelPlatform::SystemFunction<UINT, LPCSTR, LPCSTR> install(c.library, c.function,
                                                                   ERROR_INSTALL_SERVICE_FAILURE);
        // Asked again, it answers the same: nothing was kept of the failed look-up.
        for (int round = 0; round < 2; ++round)
        {
            SetLastError(0);
            EXPECT_EQ((UINT)ERROR_INSTALL_SERVICE_FAILURE, install("C:\\nothing.msi", ""));
            EXPECT_EQ(c.error, GetLastError());
        }
    }
}

namespace
{
std::string SignedProgram() { return keltest::BinDir() + "\\tests\\signing\\trusted.exe"; }

// The probe's report, line by line.
std::vector<std::string> RunProbe(const std::string& folder, const char* search,
                                  const std::string& names)
{
    std::string report = folder + "\\report.txt";
    keltest::RemoveFile(report);
    std::string line = "\"" + folder + "\\kelLibraryProbe.exe\" " + search + " \"" + report +
                       "\" \"" + SignedProgram() + "\" " + PKG_OTHER_CODE + names;
    EXPECT_EQ(0u, keltest::RunAndWait(line, 60000)) << line;
    return keltest::SplitLines(keltest::ReadFileBytes(report));
}
} // namespace

// The probe beside every planted library, and the same probe in a folder of its own:
// no planted library is loaded and every answer is the same. A library asked for by its
// bare name after the restriction comes from the system folder; on a Windows 7 without
// the update only those that the restriction loaded beforehand do, and any other one is
// still taken from the program's folder, as the last row shows.
TEST(RestrictLibrarySearch, NoPlantedLibraryIsLoadedAndTheAnswersStayTheSame)
{
    keltest::InstalledPackage other(PKG_OTHER_FILE, PKG_OTHER_CODE);
    ASSERT_EQ(0u, other.result);
    struct Case
    {
        const char* what;
        const char* search;
        const char* askedByName; // loaded by bare name after the restriction
        const char* takenFromTheFolder; // the one planted name loaded, or NULL
    };
    const Case cases[] = {
        {"this Windows", "new", " uxtheme.dll cabinet.dll crypt32.dll", NULL},
        {"Windows 7 without KB2533623", "old", " uxtheme.dll cabinet.dll", NULL},
        {"Windows 7 without KB2533623, a name not loaded beforehand", "old", " actxprxy.dll",
         "actxprxy"},
    };
    // What a program that restricts its search as Windows documents it loads, doing the
    // same: on Windows nothing. Under Wine, delay-loaded imports of its libraries are
    // found by the old search order (measured: wintrust's imagehlp.dll, and so its
    // dbghelp.dll, come from the program's folder after SetDefaultDllDirectories).
    std::set<std::string> documented = keltest::FloorLoadedNames(
        "/documented \"" + SignedProgram() + "\" " + PKG_OTHER_CODE);
    std::set<std::string> leftOut = keltest::PlatformLoadedNames();
    for (const std::string& name : leftOut)
        documented.erase(name);
    leftOut.insert(documented.begin(), documented.end());
    const bool restricts = HasDefaultDllDirectories();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string planted = keltest::MakeTempFolder("probe-planted");
        std::string clean = keltest::MakeTempFolder("probe-clean");
        for (const std::string& folder : {planted, clean})
            ASSERT_TRUE(CopyFileA(keltest::HelperPath("kelLibraryProbe.exe").c_str(),
                                  (folder + "\\kelLibraryProbe.exe").c_str(), FALSE));
        PlantedLibraries plants(planted, leftOut);
        ASSERT_TRUE(plants.Ready());

        std::vector<std::string> answers = RunProbe(planted, c.search, c.askedByName);
        std::vector<std::string> expected = RunProbe(clean, c.search, c.askedByName);
        std::map<std::string, std::string> loaded = plants.Loaded();
        std::set<std::string> names;
        for (const auto& entry : loaded)
            names.insert(entry.first);
        std::set<std::string> wanted;
        if (c.takenFromTheFolder != NULL)
            wanted.insert(c.takenFromTheFolder);
        EXPECT_EQ(wanted, names) << PlantedLibraries::Describe(loaded);
        ASSERT_EQ(8u, expected.size());
        EXPECT_EQ(expected, answers);
        bool newSearch = strcmp(c.search, "new") == 0;
        long asked = std::count(c.askedByName, c.askedByName + strlen(c.askedByName), ' ');
        EXPECT_EQ("restricted=" + std::to_string(newSearch && restricts ? 1 : 0) +
                      " loaded=" + std::to_string(asked),
                  expected[0]);
        EXPECT_EQ(0u, expected[1].find("version strings 1 ")) << expected[1];
        EXPECT_EQ(std::string("product 1 ") + PKG_OTHER_NAME, expected[7]);
        keltest::RemoveTree(planted);
        keltest::RemoveTree(clean);
    }
    if (!documented.empty())
        GTEST_SKIP() << "Wine loads " << keltest::NameList(documented)
                     << " from the folder of a program that restricts its search as Windows "
                        "documents it (SetDefaultDllDirectories, then "
                        "LOAD_LIBRARY_SEARCH_SYSTEM32): it resolves its libraries' delayed "
                        "imports by the old search order; left out";
}
