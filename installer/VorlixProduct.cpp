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

void WriteVorlixPreferences()
{
    // Two little-endian words, 0x01FF8282 and 0x00000100, as the application reads them.
    static const BYTE library[8] = {0x82, 0x82, 0xFF, 0x01, 0x00, 0x01, 0x00, 0x00};

    // A failed write must not keep the others from being made.
    kelReg::SetStringValue(HKEY_CURRENT_USER, VORLIX_KEY "\\Acceler", "Erase", "E");
    kelReg::SetStringValue(HKEY_CURRENT_USER, VORLIX_KEY "\\Acceler", "Vorlix Secure Move", "M");
    kelReg::SetStringValue(HKEY_CURRENT_USER, VORLIX_KEY "\\Acceler", "Erase Unused Space", "S");
    kelReg::SetDwordValue(HKEY_CURRENT_USER, VORLIX_KEY "\\Scheduler", "SchedulerStartup", 0);
    kelReg::SetBinaryValue(HKEY_CURRENT_USER, VORLIX_KEY, "Library", library, sizeof library);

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
