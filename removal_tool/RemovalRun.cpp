#include "RemovalRun.h"

#include "ProductMatches.h"
#include "RemovalEntry.h"
#include "RemovalLog.h"
#include "RemovalOutcome.h"
#include "UpgradeRemoval.h"

#include "kelFiles.h"
#include "kelModules.h"
#include "kelReg.h"
#include "kelStrings.h"
#include "kelSystem.h"

#include <string.h>

bool WindowsInstallerEntry(const char* entryPath, const char* displayName, const char* name,
                           bool exactMatch, bool view64)
{
    char uninstallString[KEL_TEXT_SIZE];
    if (view64)
        kelReg::ReadStringValue64(HKEY_LOCAL_MACHINE, entryPath, "UninstallString", uninstallString);
    else
        kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, entryPath, "UninstallString", uninstallString);
    if (kelStrings::FindNoCase(uninstallString, "{") == 0)
        return false;
    return kelReg::DisplayNameMatches(displayName, name, exactMatch);
}

void FindMsiProductCode(const char* name, char* result, bool exactMatch, bool view64)
{
    kelReg::FindUninstallEntry(name, result, exactMatch, view64, WindowsInstallerEntry);
}

// Takes an unsigned char so that accented letters, bytes from 0x80 up, do not turn negative and
// count as control characters.
static bool UnsafeInFileName(unsigned char c)
{
    return c < 0x20 || c == 0x7F || strchr("\\/:*?\"<>|", c) != NULL;
}

void MakeLogFileName(const char* displayName, char* fileName)
{
    if (fileName == NULL)
        return;
    kelStrings::CopyText(fileName, KEL_PATH_SIZE, displayName);
    char original[KEL_PATH_SIZE];
    kelStrings::CopyText(original, sizeof original, fileName);
    for (int i = 0; original[i] != '\0'; ++i)
    {
        // Neighbours are read from the untouched copy: in fileName the first dot of a pair is
        // already "_", and the second would then pass as a single one. "A..B/6.1" becomes
        // "A__B_6.1".
        bool dotPair = original[i] == '.' &&
                       ((i > 0 && original[i - 1] == '.') || original[i + 1] == '.');
        if (dotPair || UnsafeInFileName((unsigned char)original[i]))
            fileName[i] = '_';
    }
}

// The name behind the switch's colon. A pair of double quotes around the switch or
// around the name is not part of it, and inside them the name may hold a "/";
// otherwise it runs to the next "/" or the end. Blanks around it are trimmed.
static void TakeDisplayName(const char* candidate, bool switchQuoted, char* name)
{
    char rest[KEL_PATH_SIZE];
    kelStrings::CopyText(rest, sizeof rest, candidate);
    char* start = rest;
    if (!switchQuoted)
    {
        while (*start == ' ' || *start == '\t')
            ++start;
        if (*start == '"' && strchr(start + 1, '"') != NULL)
            ++start;
        else
            start = rest;
    }
    char* closing = start != rest || switchQuoted ? strchr(start, '"') : NULL;
    if (closing != NULL)
    {
        *closing = '\0';
        kelStrings::CopyText(name, KEL_PATH_SIZE, start);
    }
    else
    {
        int slash = kelStrings::FindNoCase(rest, "/");
        if (slash != 0)
            kelStrings::Left(rest, name, slash - 1);
        else
            kelStrings::CopyText(name, KEL_PATH_SIZE, rest);
    }
    kelStrings::Trim(name);
}

int RunRemoval(const char* commandLine, bool commandLineExact)
{
    HeldLogCloser closeLog(RemovalRunLog());
    char switchText[KEL_PATH_SIZE] = "";
    char candidate[KEL_PATH_SIZE] = "";
    char name[KEL_PATH_SIZE] = "";
    char logPath[KEL_PATH_SIZE] = "";
    char message[KEL_TEXT_SIZE] = "";
    char productCode[KEL_TEXT_SIZE] = "";
    char errorText[KEL_ERROR_SIZE] = "";

    bool silent = kelStrings::FindNoCase(commandLine, "/silent") != 0;
    bool msiExitCodes = kelStrings::FindNoCase(commandLine, "/MsiExitCodes") != 0;
    int position = kelStrings::FindNoCase(commandLine, "/DisplayName:");
    if (position == 0)
        return RemovalExitCode(REMOVAL_NO_SWITCH, 0, msiExitCodes);

    // The text from "DisplayName:" on; a longer one than the buffer holds is cut.
    kelStrings::CopyText(switchText, sizeof switchText, commandLine + position);
    int colon = kelStrings::FindNoCase(switchText, ":");
    if (colon == 0)
        return RemovalExitCode(REMOVAL_NO_COLON, 0, msiExitCodes);
    kelStrings::Right(switchText, candidate, (int)strlen(switchText) - colon);
    TakeDisplayName(candidate, position >= 2 && commandLine[position - 2] == '"', name);

    char installerLogPath[KEL_PATH_SIZE] = "";
    MakeRemovalLogPaths(name, logPath, installerLogPath);
    OpenRemovalLog(logPath, kelSystem::IsAdmin());

    char nameLine[KEL_TEXT_SIZE] = "";
    bool commandFits =
        kelStrings::FormatText(message, sizeof message, "Command Line: %s", commandLine);
    kelStrings::FormatText(nameLine, sizeof nameLine, "Uninstalling %s", name);
    Log(logPath, commandFits ? message : NULL, nameLine);
    if (!commandLineExact)
    {
        // A name that lost characters could find some other product.
        Log(logPath, "The command line holds characters that this computer's code page "
                     "cannot hold; nothing was removed.");
        return RemovalExitCode(REMOVAL_NAME_NOT_HELD, 0, msiExitCodes);
    }

    // By UpgradeCode the products are Windows Installer's own relation, not names' guesses.
    char upgradeCode[KEL_SHORT_SIZE] = "";
    int upgradeSwitch = ReadUpgradeCodeSwitch(commandLine, upgradeCode);
    if (upgradeSwitch < 0)
    {
        kelStrings::FormatText(message, sizeof message,
                               "The upgrade code %s is no product code form; nothing was removed.",
                               upgradeCode);
        Log(logPath, message);
        return RemovalExitCode(REMOVAL_BAD_UPGRADE_CODE, 0, msiExitCodes);
    }
    if (upgradeSwitch > 0)
    {
        unsigned long answer = ERROR_SUCCESS;
        RemovalOutcome family =
            RemoveUpgradeFamily(upgradeCode, silent, logPath, installerLogPath, &answer);
        return RemovalExitCode(family, answer, msiExitCodes);
    }

    bool view64 = false;
    if (FindTheOneProduct(name, productCode, &view64, logPath) == MATCH_SEVERAL)
        return RemovalExitCode(REMOVAL_AMBIGUOUS, 0, msiExitCodes);
    if (productCode[0] == '\0')
    {
        kelReg::FindProductCode(name, productCode, false, true);
        view64 = true;
    }
    if (productCode[0] == '\0')
    {
        Log(logPath, "Unable to find product code in the registry.");
        return RemovalExitCode(name[0] == '\0' ? REMOVAL_EMPTY_NAME : REMOVAL_NOT_FOUND, 0,
                               msiExitCodes);
    }

    kelStrings::FormatText(nameLine, sizeof nameLine, "Product Code: %s", productCode);
    // A part of a name can match more than one product: say which entry this is.
    char displayName[KEL_TEXT_SIZE] = "";
    char displayVersion[KEL_TEXT_SIZE] = "";
    ReadEntryNames(productCode, view64, displayName, displayVersion);
    bool namesFit = kelStrings::FormatText(message, sizeof message,
                                           "Display Name: %s, Display Version: %s", displayName,
                                           displayVersion);
    Log(logPath, nameLine, namesFit ? message : NULL);

    // An entry found only in the 64-bit view need not be a Windows Installer
    // product; saying it was uninstalled would not be true. Without Windows Installer
    // no product reads as installed: the removal below then says why it failed.
    if (kelModules::IsInstallerAvailable() && !kelModules::IsProductInstalled(productCode))
    {
        kelStrings::FormatText(message, sizeof message,
                               "%s is not installed through Windows Installer; nothing was removed.",
                               name);
        Log(logPath, message);
        return RemovalExitCode(REMOVAL_NOT_INSTALLED, 0, msiExitCodes);
    }

    // Windows Installer's own log, beside ours under the same safe name.
    if (installerLogPath[0] != '\0')
        kelModules::EnableInstallerLog(installerLogPath);

    unsigned long result = kelModules::RemoveProductResult(productCode, silent, errorText);
    RemovalOutcome outcome = RemovalOutcomeOf(result);
    if (outcome == REMOVAL_REMOVED)
    {
        kelStrings::FormatText(message, sizeof message, "%s has been uninstalled.", name);
        Log(logPath, message);
    }
    else
    {
        Log(logPath, errorText,
            outcome == REMOVAL_RESTART_PENDING
                ? "Restart pending: the removal is complete after the next restart."
                : NULL);
    }
    return RemovalExitCode(outcome, result, msiExitCodes);
}
