#include "kelTest.h"

#include "kelStrings.h"
#include "kelSystem.h"

#include <string.h>

#include <string>

using keltest::GuardedBuffer;

namespace
{
// Whether token holds BUILTIN\<rid> among its groups, and with which attributes.
bool TokenHoldsGroup(HANDLE token, DWORD rid, DWORD* attributes = NULL)
{
    // The first call passes no buffer and is expected to fail; it is made for the size it reports.
    // A size still 0 means the token could not be asked, and the function answers false.
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, NULL, 0, &size);
    std::string bytes(size, '\0');
    // The Sid pointers in the group list point into this same block, so bytes has to outlive the
    // loop below.
    TOKEN_GROUPS* groups = (TOKEN_GROUPS*)&bytes[0];
    if (size == 0 || !GetTokenInformation(token, TokenGroups, groups, size, &size))
        return false;
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    PSID sid = NULL;
    // Two sub-authorities follow the NT authority: the BUILTIN domain and the rid. For
    // Administrators that gives S-1-5-32-544.
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, rid, 0, 0, 0, 0, 0, 0,
                                  &sid))
        return false;
    bool found = false;
    // Attributes are reported but not judged, so a group held for deny checks only still counts as
    // found. When the group is absent, *attributes keeps the caller's value.
    for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
    {
        if (EqualSid(groups->Groups[i].Sid, sid))
        {
            found = true;
            if (attributes != NULL)
                *attributes = groups->Groups[i].Attributes;
        }
    }
    FreeSid(sid);
    return found;
}

// Gives NULL when the token can't be opened with the wanted access, which callers have to check.
// The caller closes the handle.
HANDLE ProcessToken(DWORD access)
{
    HANDLE token = NULL;
    OpenProcessToken(GetCurrentProcess(), access, &token);
    return token;
}

// The caller releases the result with FreeSid. It stays NULL if the allocation fails.
PSID AdministratorsSid()
{
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    PSID sid = NULL;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                             0, 0, 0, 0, &sid);
    return sid;
}

// The process token with the Administrators group left for deny checks only, as
// Windows gives it to an administrator who runs without elevation.
HANDLE AdministratorsDenyOnlyToken()
{
    HANDLE token = ProcessToken(TOKEN_ALL_ACCESS);
    PSID admins = AdministratorsSid();
    SID_AND_ATTRIBUTES disable = {admins, 0};
    HANDLE restricted = NULL;
    // The one listed SID is turned to deny-only; no privilege is removed and no restricting SID is
    // added. If either input is missing the call is skipped and the function returns NULL, which
    // the tests assert against.
    if (token != NULL && admins != NULL)
        CreateRestrictedToken(token, 0, 1, &disable, 0, NULL, 0, NULL, &restricted);
    if (admins != NULL)
        FreeSid(admins);
    // The restricted token is an object of its own, so the source token can be closed before it is
    // used.
    if (token != NULL)
        CloseHandle(token);
    return restricted;
}

// What the answers are on a thread that impersonates a token.
struct ThreadAnswers
{
    // The one input; the fields below are filled in by the thread. If impersonated is false, the
    // rest were never asked and hold their zero values.
    HANDLE token;
    bool impersonated;
    bool isAdmin;
    bool isPowerUser;
    BOOL checkMembership;
    DWORD adminAttributes;
    bool threadTokenOpened;
    // Has a meaning only when threadTokenOpened is false, because a successful call need not reset
    // the last error.
    DWORD openError;
    bool isAdminAfterRevert;
};

// Puts the same question to kelSystem and to Windows while the token is in force. The questions
// must stay between SetThreadToken and RevertToSelf, except the last, which is meant for the
// process token.
DWORD WINAPI AnswerWhileImpersonating(void* parameter)
{
    ThreadAnswers* answers = (ThreadAnswers*)parameter;
    answers->impersonated = SetThreadToken(NULL, answers->token) != FALSE;
    if (!answers->impersonated)
        return 0;
    answers->isAdmin = kelSystem::IsAdmin();
    answers->isPowerUser = kelSystem::IsPowerUser();
    PSID admins = AdministratorsSid();
    answers->checkMembership = FALSE;
    // With a NULL token Windows checks the token the thread impersonates, and counts a group only
    // when it is enabled. A deny-only group therefore gives FALSE here.
    CheckTokenMembership(NULL, admins, &answers->checkMembership);
    FreeSid(admins);
    HANDLE threadToken = NULL;
    // TRUE has the access check made against the process rather than the impersonated token, which
    // might not be allowed to open itself.
    answers->threadTokenOpened =
        OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &threadToken) != FALSE;
    // Read before any other API call can replace the error of OpenThreadToken.
    answers->openError = GetLastError();
    if (answers->threadTokenOpened)
    {
        TokenHoldsGroup(threadToken, DOMAIN_ALIAS_RID_ADMINS, &answers->adminAttributes);
        CloseHandle(threadToken);
    }
    RevertToSelf();
    answers->isAdminAfterRevert = kelSystem::IsAdmin();
    return 0;
}

// Uses a thread of its own so that the test's thread never carries the impersonated token. The
// record starts zeroed: if the thread can't be created, impersonated stays false and the test's
// assertion on it fails.
ThreadAnswers AskOnImpersonatingThread(HANDLE impersonationToken)
{
    ThreadAnswers answers = {};
    answers.token = impersonationToken;
    HANDLE thread = CreateThread(NULL, 0, AnswerWhileImpersonating, &answers, 0, NULL);
    if (thread != NULL)
    {
        WaitForSingleObject(thread, 30000);
        CloseHandle(thread);
    }
    return answers;
}

// Runs the probe (with a primary token of its own when given) and returns its record.
DWORD probeStartError = 0;

// The child inherits this process's environment, so the variable must be set before the start and
// is cleared afterwards to keep it from later children. An empty result means the probe did not
// start or left no record; probeStartError tells the first case apart.
std::string RunProbe(const std::string& probePath, HANDLE primaryToken)
{
    std::string folder = keltest::MakeTempFolder("probe");
    std::string record = folder + "\\probe.txt";
    SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", record.c_str());
    // No application name is passed, so Windows takes the program from the command line; the
    // quotes keep a path with blanks in one piece.
    std::string command = "\"" + probePath + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    BOOL started =
        primaryToken == NULL
            ? CreateProcessA(NULL, &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                             &process)
            : CreateProcessAsUserA(primaryToken, NULL, &command[0], NULL, NULL, FALSE, 0, NULL,
                                   NULL, &startup, &process);
    // Taken straight after the start, before the clean-up calls can change the last error.
    probeStartError = started ? 0 : GetLastError();
    std::string content;
    if (started)
    {
        WaitForSingleObject(process.hProcess, 30000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        content = keltest::ReadFileBytes(record);
    }
    SetEnvironmentVariableA("KELTEST_LAUNCH_RECORD", NULL);
    keltest::RemoveTree(folder);
    return content;
}

// Without a newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
} // namespace

TEST(Membership, ProcessAnswersMatchItsToken)
{
    HANDLE token = ProcessToken(TOKEN_QUERY);
    ASSERT_NE((HANDLE)NULL, token);
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size));
    // The expected values are read from the token itself, so this test holds for any user,
    // elevated or not.
    EXPECT_EQ(TokenHoldsGroup(token, DOMAIN_ALIAS_RID_ADMINS), kelSystem::IsAdmin());
    EXPECT_EQ(TokenHoldsGroup(token, DOMAIN_ALIAS_RID_POWER_USERS), kelSystem::IsPowerUser());
    EXPECT_EQ(elevation.TokenIsElevated != 0, kelSystem::IsElevated());
    CloseHandle(token);
    // What this Windows (or Wine) gives a program started plainly.
    ::testing::Test::RecordProperty("isAdmin", kelSystem::IsAdmin());
    ::testing::Test::RecordProperty("isElevated", kelSystem::IsElevated());
    ::testing::Test::RecordProperty("isPowerUser", kelSystem::IsPowerUser());
}

TEST(Membership, ImpersonatingThreadIsAnsweredForItsToken)
{
    // Administrators held only for deny checks still counts as membership, although
    // an access check no longer grants it anything.
    HANDLE restricted = AdministratorsDenyOnlyToken();
    ASSERT_NE((HANDLE)NULL, restricted);
    HANDLE impersonation = NULL;
    // SetThreadToken needs an impersonation token, while the restricted one is primary like the
    // process token it was made from.
    ASSERT_TRUE(DuplicateTokenEx(restricted, TOKEN_ALL_ACCESS, NULL, SecurityImpersonation,
                                 TokenImpersonation, &impersonation));
    CloseHandle(restricted);
    ThreadAnswers answers = AskOnImpersonatingThread(impersonation);
    CloseHandle(impersonation);
    ASSERT_TRUE(answers.impersonated);
    ASSERT_TRUE(answers.threadTokenOpened);
    // Masks out the two bits of interest: the group must be marked deny-only and must not be
    // enabled. This proves the setup before the answers are judged.
    EXPECT_EQ((DWORD)SE_GROUP_USE_FOR_DENY_ONLY,
              answers.adminAttributes & (SE_GROUP_USE_FOR_DENY_ONLY | SE_GROUP_ENABLED));
    // The two answers differ for the same token: the access check says no, while IsAdmin says yes
    // because the group is still listed.
    EXPECT_FALSE(answers.checkMembership);
    EXPECT_TRUE(answers.isAdmin);
    EXPECT_FALSE(answers.isPowerUser);
    EXPECT_TRUE(answers.isAdminAfterRevert);
}

TEST(Membership, ThreadImpersonatingAtAnonymousLevelIsNoAdministrator)
{
    // Its token cannot be opened at all, and the process token is not asked in its
    // place: the thread acts for nobody in particular.
    HANDLE token = ProcessToken(TOKEN_ALL_ACCESS);
    ASSERT_NE((HANDLE)NULL, token);
    // Without this, a false from IsAdmin on the thread could simply reflect the process token and
    // would prove nothing.
    ASSERT_TRUE(kelSystem::IsAdmin()) << "needs a process whose token holds Administrators";
    HANDLE anonymous = NULL;
    ASSERT_TRUE(DuplicateTokenEx(token, TOKEN_ALL_ACCESS, NULL, SecurityAnonymous,
                                 TokenImpersonation, &anonymous));
    CloseHandle(token);
    ThreadAnswers answers = AskOnImpersonatingThread(anonymous);
    CloseHandle(anonymous);
    ASSERT_TRUE(answers.impersonated);
    if (answers.threadTokenOpened)
        GTEST_SKIP() << "this Windows opens a token impersonated at anonymous level";
    EXPECT_EQ((DWORD)ERROR_CANT_OPEN_ANONYMOUS, answers.openError);
    EXPECT_FALSE(answers.isAdmin);
    EXPECT_FALSE(answers.isPowerUser);
    EXPECT_TRUE(answers.isAdminAfterRevert);
}

TEST(Membership, ProgramsStartedWithOtherTokensAnswerForThem)
{
    std::string probe = keltest::HelperPath("kelSystemProbe.exe");
    ASSERT_TRUE(keltest::FileExists(probe)) << probe;
    // The probe is a 32-bit program: under WOW64 on 64-bit Windows, whatever this one is.
    std::string wow64 = keltest::IsWindows64() ? "1" : "0";

    EXPECT_EQ("admin=1 elevated=1 power=0 wow64=" + wow64, FirstLine(RunProbe(probe, NULL)));

    // An administrator without elevation: the filtered token that Windows links to
    // the elevated one.
    HANDLE token = ProcessToken(TOKEN_QUERY);
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size));
    CloseHandle(token);
    HANDLE filtered = NULL;
    ASSERT_TRUE(DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, NULL,
                                 SecurityImpersonation, TokenPrimary, &filtered));
    CloseHandle(linked.LinkedToken);
    EXPECT_EQ("admin=1 elevated=0 power=0 wow64=" + wow64, FirstLine(RunProbe(probe, filtered)));
    CloseHandle(filtered);

    // Administrators for deny checks only as the process token: still a member.
    HANDLE restricted = AdministratorsDenyOnlyToken();
    ASSERT_NE((HANDLE)NULL, restricted);
    std::string answers = FirstLine(RunProbe(probe, restricted));
    CloseHandle(restricted);
    EXPECT_EQ(0u, answers.find("admin=1 ")) << answers;
}

TEST(Bitness, Is64BitWindowsFollowsTheNativeProcessor)
{
    SYSTEM_INFO native = {};
    GetNativeSystemInfo(&native);
    // GetNativeSystemInfo describes the real processor even to a 32-bit program running on 64-bit
    // Windows.
    bool native64 = native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                    native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
    EXPECT_EQ(native64, kelSystem::Is64BitWindows());
    // The system folder of 32-bit programs exists only on 64-bit Windows.
    char wow64Folder[MAX_PATH];
    EXPECT_EQ(native64, GetSystemWow64DirectoryA(wow64Folder, sizeof wow64Folder) != 0);
}

TEST(ModulePath, IsTheFullPathOfTheRunningProgram)
{
    char expected[MAX_PATH] = "";
    ASSERT_NE(0u, GetModuleFileNameA(NULL, expected, sizeof expected));
    GuardedBuffer<KEL_PATH_SIZE> path;
    ASSERT_TRUE(kelSystem::GetModulePath(path.get()));
    EXPECT_STREQ(expected, path.get());
    EXPECT_TRUE(path.GuardIntact());
    std::string found = path.get();
    EXPECT_EQ(':', found[1]);
    EXPECT_EQ(keltest::Is64BitProcess() ? "\\kelSystem_test64.exe" : "\\kelSystem_test.exe",
              found.substr(found.rfind('\\')));
}

// Runs the probe from a copy at a path of exactly length characters; the probe's
// second line, or "" when it could not be started there.
class ModulePathOfLength : public ::testing::Test
{
protected:
    void SetUp() override
    {
        probe = keltest::HelperPath("kelSystemProbe.exe");
        ASSERT_TRUE(keltest::FileExists(probe)) << probe;
        base = keltest::MakeTempFolder("modulepath");
        // A folder of 200 characters, as CreateDirectoryA takes it everywhere.
        folder = base + "\\";
        // Pads the path to 200 characters: a base of 40 plus the backslash is 41, so 159 are
        // added. The subtraction is unsigned, so base must stay shorter than 199 characters.
        folder.append(200 - folder.size(), 'd');
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), NULL));
    }
    void TearDown() override
    {
        // The copy may lie beyond MAX_PATH, so it is deleted through its wide name first; its
        // folder can't be removed while it is there. The name is empty if ReportFrom never ran.
        if (!wideCopy.empty())
            DeleteFileW(wideCopy.c_str());
        keltest::RemoveTree(base);
    }
    std::string ReportFrom(size_t length)
    {
        copy = folder + "\\";
        // The 4 leaves room for ".exe". For 259 the prefix is 201 characters, so 54 are added; for
        // 300 it is 95. length must be at least 205.
        copy.append(length - copy.size() - 4, 'n');
        copy += ".exe";
        // The wide form with "\\?\" takes a path beyond MAX_PATH.
        std::wstring wideSource(probe.begin(), probe.end());
        // Widens byte by byte, which is right for ASCII paths only.
        wideCopy = L"\\\\?\\" + std::wstring(copy.begin(), copy.end());
        if (!CopyFileW(wideSource.c_str(), wideCopy.c_str(), FALSE))
            return "";
        std::string record = RunProbe(copy, NULL);
        // Skips the first line. With no newline, npos + 1 wraps to 0 and the whole record is
        // returned.
        return record.empty() ? "" : record.substr(record.find('\n') + 1);
    }
    std::string probe, base, folder, copy;
    std::wstring wideCopy;
};

TEST_F(ModulePathOfLength, LongestPathFillsTheBufferExactly)
{
    // 259 characters and the terminator make 260, the longest path that needs no cutting.
    std::string report = ReportFrom(259);
    ASSERT_EQ(259u, copy.size());
    EXPECT_EQ("1|1|" + copy, report);
}

TEST_F(ModulePathOfLength, OverLongPathIsCutAndTerminated)
{
    std::string report = ReportFrom(300);
    if (report.empty())
        GTEST_SKIP() << "Wine's CreateProcessA does not start a program at a path of 300 "
                        "characters (error "
                     << probeStartError << "), so a module path longer than the buffer cannot "
                                           "be shown";
    // Of the 300 characters the first 259 must remain, and the last 41, with the ".exe", are lost.
    EXPECT_EQ("1|1|" + copy.substr(0, 259), report);
}
