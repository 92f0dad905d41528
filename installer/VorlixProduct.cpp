#include "VorlixProduct.h"

#include "kelReg.h"
#include "kelStrings.h"
#include "kelSystem.h"

#include <windows.h>

#define VORLIX_KEY "Software\\Vorlix\\Vorlix 6"
#define RECYCLE_BIN "{645FF040-5081-101B-9F08-00AA002F954E}"
#define CLASSES_VERB RECYCLE_BIN "\\Shell\\"
#define MACHINE_VERB "SOFTWARE\\Classes\\CLSID\\" RECYCLE_BIN "\\Shell\\"

bool IsVorlixInstalled()
{
    char productCode[KEL_TEXT_SIZE] = "";
    kelReg::FindProductCode("Vorlix", productCode, false, true);
    if (productCode[0] != '\0')
        return true;
    productCode[0] = '\0';
    kelReg::FindProductCode("Vorlix", productCode, false, false);
    return productCode[0] != '\0';
}

// Two little-endian words, 0x01FF8282 and 0x00000100, as the application reads them.
static const BYTE libraryBytes[8] = {0x82, 0x82, 0xFF, 0x01, 0x00, 0x01, 0x00, 0x00};

const VorlixPreference vorlixPreferences[VORLIX_PREFERENCE_COUNT] = {
    {VORLIX_KEY "\\Acceler", "Erase", REG_SZ, "E", 0, NULL, 0},
    {VORLIX_KEY "\\Acceler", "Vorlix Secure Move", REG_SZ, "M", 0, NULL, 0},
    {VORLIX_KEY "\\Acceler", "Erase Unused Space", REG_SZ, "S", 0, NULL, 0},
    {VORLIX_KEY "\\Scheduler", "SchedulerStartup", REG_DWORD, NULL, 0, NULL, 0},
    {VORLIX_KEY, "Library", REG_BINARY, NULL, 0, libraryBytes, sizeof libraryBytes},
};

bool WriteVorlixPreference(const VorlixPreference& preference, const char* profileFolder)
{
    const char* key = preference.keyPath;
    const char* name = preference.valueName;
    bool own = profileFolder == NULL;
    switch (preference.type)
    {
    case REG_SZ:
        return own ? kelReg::SetStringValue(HKEY_CURRENT_USER, key, name, preference.text)
                   : kelReg::SetStringValueForProfile(key, name, preference.text, profileFolder);
    case REG_DWORD:
        return own ? kelReg::SetDwordValue(HKEY_CURRENT_USER, key, name, preference.number)
                   : kelReg::SetDwordValueForProfile(key, name, preference.number, profileFolder);
    case REG_BINARY:
        return own ? kelReg::SetBinaryValue(HKEY_CURRENT_USER, key, name, preference.bytes,
                                            preference.size)
                   : kelReg::SetBinaryValueForProfile(key, name, preference.bytes,
                                                      preference.size, profileFolder);
    default:
        return false;
    }
}

void WriteVorlixPreferences()
{
    // A failed write must not keep the others from being made.
    for (int i = 0; i < VORLIX_PREFERENCE_COUNT; ++i)
        WriteVorlixPreference(vorlixPreferences[i], NULL);

    // The verbs are registered only by the 32-bit edition of the application.
    if (!kelSystem::Is64BitWindows())
        RemoveShellVerbs();
}

struct ShellVerbKey
{
    HKEY root;
    const char* path;
};

// Each "\command" sub-key comes before its verb. There never was a verb 3, and the
// per-user classes never had Vorlext6\command or Vorlext8.
static const ShellVerbKey shellVerbKeys[] = {
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext\\command"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext2\\command"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext2"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext4\\command"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext4"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext5\\command"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext5"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext6"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext7\\command"},
    {HKEY_CLASSES_ROOT, CLASSES_VERB "Vorlext7"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext\\command"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext2\\command"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext2"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext4\\command"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext4"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext5\\command"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext5"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext6\\command"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext6"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext7\\command"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext7"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext8\\command"},
    {HKEY_LOCAL_MACHINE, MACHINE_VERB "Vorlext8"},
};

void RemoveShellVerbs()
{
    // The verbs lie in HKEY_CLASSES_ROOT, which takes in the user's own classes: a program
    // of the same account running without elevation may have planted links or deep trees
    // there. No key of a verb's path is followed as a link, and a link among the verbs is
    // deleted as a link.
    for (size_t i = 0; i < sizeof shellVerbKeys / sizeof shellVerbKeys[0]; ++i)
    {
        // Failures are not reported: a verb left behind harms nothing but the menu.
        kelReg::DeleteKeyTreeOffLinks(shellVerbKeys[i].root, shellVerbKeys[i].path);
    }
}
