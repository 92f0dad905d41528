/*
 * Reads an upgrade code from the command line and uninstalls the installed products related to it.
 * ReadUpgradeCodeSwitch extracts and checks the text behind the switch; only its answer 1 means
 * that the code is fit for RemoveUpgradeFamily, which does not check the form again. That function
 * lists the related products first, then removes them in turn, logging each step and folding the
 * single results into one outcome and one installer code.
 */
#include "UpgradeRemoval.h"

#include "RemovalLog.h"

#include "kelFiles.h"
#include "kelModules.h"
#include "kelStrings.h"

#include <windows.h>
#include <string.h>

#define SWITCH "/UpgradeCode:"

namespace
{
// "{8-4-4-4-12}" in hexadecimal digits of either case.
bool IsGuidText(const char* text)
{
    static const char form[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    for (size_t i = 0; i < sizeof form - 1; ++i)
    {
        // A text shorter than the form stops here: its terminator matches neither a hexadecimal
        // digit nor a brace or hyphen, so nothing behind it is read.
        char c = text[i];
        if (form[i] != 'x')
        {
            if (c != form[i])
                return false;
            continue;
        }
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    // The code ends there: at the end of the text, a blank or the next switch.
    char next = text[sizeof form - 1];
    return next == '\0' || next == ' ' || next == '\t' || next == '/';
}
} // namespace

int ReadUpgradeCodeSwitch(const char* commandLine, char* upgradeCode)
{
    upgradeCode[0] = '\0';
    int position = kelStrings::FindNoCase(commandLine, SWITCH);
    if (position == 0)
        return 0;
    // The position counts from 1, with 0 for not found. A switch at the very start gives 1, so the
    // code begins at commandLine + 1 - 1 + 13.
    const char* code = commandLine + position - 1 + (sizeof SWITCH - 1);
    // Up to the next blank or switch, for the log.
    size_t length = strcspn(code, " \t/");
    if (length > KEL_SHORT_SIZE - 1)
        length = KEL_SHORT_SIZE - 1;
    memcpy(upgradeCode, code, length);
    upgradeCode[length] = '\0';
    // The command line itself is tested, not the copy, which may be cut. A valid code has 38
    // characters without blank or slash, so the copy then holds it whole.
    return IsGuidText(code) ? 1 : -1;
}

RemovalOutcome RemoveUpgradeFamily(const char* upgradeCode, bool silent, const char* logPath,
                                   const char* installerLogPath, unsigned long* installerCode)
{
    char message[KEL_TEXT_SIZE];
    *installerCode = ERROR_SUCCESS;
    kelStrings::FormatText(message, sizeof message, "Upgrade Code: %s", upgradeCode);
    Log(logPath, message);
    // A whole name table, 125 KB of the stack's megabyte.
    char related[KEL_NAME_TABLE_ENTRIES][KEL_SHORT_SIZE];
    int count = kelModules::ListRelatedProducts(upgradeCode, related);
    if (count == 0)
    {
        kelStrings::FormatText(message, sizeof message,
                               "No product of the upgrade code %s is installed.", upgradeCode);
        Log(logPath, message);
        return REMOVAL_NOT_FOUND;
    }
    if (installerLogPath[0] != '\0')
        kelModules::EnableInstallerLog(installerLogPath);
    RemovalOutcome overall = REMOVAL_REMOVED;
    // Entries are used from 1 to count. A failed removal does not end the loop; the remaining
    // products are still tried.
    for (int i = 1; i <= count; ++i)
    {
        const char* productCode = related[i];
        kelStrings::FormatText(message, sizeof message, "Product Code: %s", productCode);
        Log(logPath, message);
        ProductInfo info = kelModules::GetProductInfo(productCode);
        if (kelStrings::FormatText(message, sizeof message,
                                   "Display Name: %s, Display Version: %s",
                                   info.InstalledProductName, info.VersionString))
            Log(logPath, message);
        char errorText[KEL_ERROR_SIZE] = "";
        unsigned long result = kelModules::RemoveProductResult(productCode, silent, errorText);
        RemovalOutcome outcome = RemovalOutcomeOf(result);
        if (outcome == REMOVAL_REMOVED)
        {
            kelStrings::FormatText(message, sizeof message, "%s has been uninstalled.",
                                   info.InstalledProductName);
            Log(logPath, message);
        }
        else
        {
            Log(logPath, errorText);
        }
        if (outcome == REMOVAL_RESTART_PENDING)
            Log(logPath, "Restart pending: the removal is complete after the next restart.");
        // The first failure stands for the run; a pending restart outweighs a removal.
        if (overall != REMOVAL_FAILED &&
            (outcome == REMOVAL_FAILED || outcome == REMOVAL_RESTART_PENDING))
        {
            // Outcome and code change together. Removed, restart pending, failed, failed ends as
            // failed with the third product's code.
            overall = outcome;
            *installerCode = result;
        }
    }
    return overall;
}
