// The Uninstall walk with display names and key names of every script, in a program of
// the UTF-8 code page (as the programs run) and in one of the prefix's ANSI code page
// (1252), where a name that code page cannot hold must be compared whole, never as the
// question marks it would become.
#include "kelTest.h"

#include "kelReg.h"

#include <string>

namespace
{
const wchar_t uninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// An Uninstall entry of a UTF-16 key name and display name, deleted afterwards.
class WideEntry
{
public:
    WideEntry(const std::wstring& keyName, const std::wstring& displayName)
        : path(uninstallKey + keyName)
    {
        HKEY key = NULL;
        created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, NULL, 0, KEY_SET_VALUE,
                                  NULL, &key, NULL) == ERROR_SUCCESS;
        if (created)
        {
            RegSetValueExW(key, L"DisplayName", 0, REG_SZ, (const BYTE*)displayName.c_str(),
                           (DWORD)((displayName.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(key);
        }
    }
    ~WideEntry() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str()); }
    bool created;

private:
    std::wstring path;
};

std::string Narrow(const std::wstring& wide)
{
    char text[KEL_TEXT_SIZE] = "";
    WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text, NULL, NULL);
    return text;
}

std::string seen;

bool Record(const char*, const char* displayName, const char* name, bool exactMatch, bool)
{
    if (!kelReg::DisplayNameMatches(displayName, name, exactMatch))
        return false;
    seen = displayName;
    return true;
}

const wchar_t chinese[] = L"\x5FAE\x8F6F\x529E\x516C\x8F6F\x4EF6\x5957\x88C5";

TEST(UninstallNames, NamesTheCodePageCannotHoldAreComparedWhole)
{
    bool utf8 = GetACP() == CP_UTF8;
    WideEntry office(L"{0A000000-0000-4000-8000-0000000000C1}", chinese);
    WideEntry mixed(L"{0A000000-0000-4000-8000-0000000000C2}",
                    L"KelNames Vorlix \x5FAE\x8F6F");
    WideEntry cyrillicKey(L"\x041A\x0435\x043B\x0422\x0435\x0441\x0442", L"KelNames Cyrillic Key");
    ASSERT_TRUE(office.created && mixed.created && cyrillicKey.created);

    char result[KEL_TEXT_SIZE];
    // Seven question marks are not eight Chinese characters, in any code page.
    kelReg::FindProductCode("???????", result, false, false);
    EXPECT_STREQ("", result);
    kelReg::FindProductCode("?", result, false, false);
    EXPECT_STREQ("", result);

    // A name found in a display name the code page cannot hold; the test is handed the
    // name with "?" for what was lost, or whole in UTF-8.
    seen.clear();
    kelReg::FindUninstallEntry("kelnames vorlix", result, false, false, Record);
    EXPECT_STREQ("{0A000000-0000-4000-8000-0000000000C2}", result);
    EXPECT_EQ(utf8 ? Narrow(L"KelNames Vorlix \x5FAE\x8F6F") : std::string("KelNames Vorlix ??"),
              seen);
    kelReg::FindProductCode("KelNames Vorlix ??", result, true, false);
    EXPECT_STREQ("", result) << "question marks never stand for lost characters";

    // A key name the code page cannot hold is not one the walk could hand back.
    kelReg::FindProductCode("KelNames Cyrillic Key", result, false, false);
    EXPECT_EQ(utf8 ? Narrow(L"\x041A\x0435\x043B\x0422\x0435\x0441\x0442") : std::string(), result);

    if (!utf8)
        return;
    kelReg::FindProductCode(Narrow(L"\x8F6F\x4EF6").c_str(), result, false, false);
    EXPECT_STREQ("{0A000000-0000-4000-8000-0000000000C1}", result);
    kelReg::FindProductCode(Narrow(chinese).c_str(), result, true, false);
    EXPECT_STREQ("{0A000000-0000-4000-8000-0000000000C1}", result);
}
} // namespace
