#include "ProductMatches.h"

#include "RemovalLog.h"
#include "RemovalRun.h"

#include "kelFiles.h"
#include "kelReg.h"
#include "kelStrings.h"

#include <string.h>

namespace
{
// The walk's test gets no pointer of ours, so the listing it fills lies here for the one
// walk in progress; the tool is single-threaded.
struct Listing
{
    ProductMatch* matches;
    int maxMatches;
    int count;
};
Listing* listing = NULL;

bool IsListed(const Listing* list, const char* productCode)
{
    int listed = list->count < list->maxMatches ? list->count : list->maxMatches;
    for (int i = 0; i < listed; ++i)
    {
        if (kelStrings::EqualNoCaseAscii(list->matches[i].productCode, productCode))
            return true;
    }
    return false;
}

// Records every matching Windows Installer entry and answers false, so the walk goes on.
bool RecordEntry(const char* entryPath, const char* displayName, const char* name,
                 bool exactMatch, bool view64)
{
    if (listing == NULL ||
        !WindowsInstallerEntry(entryPath, displayName, name, exactMatch, view64))
        return false;
    const char* slash = strrchr(entryPath, '\\');
    const char* productCode = slash != NULL ? slash + 1 : entryPath;
    if (IsListed(listing, productCode))
        return false;
    // Past the table's end a product still counts, though it cannot be shown.
    if (listing->count >= listing->maxMatches)
    {
        ++listing->count;
        return false;
    }
    ProductMatch* match = &listing->matches[listing->count++];
    kelStrings::CopyText(match->productCode, sizeof match->productCode, productCode);
    kelStrings::CopyText(match->displayName, sizeof match->displayName, displayName);
    char version[KEL_TEXT_SIZE] = "";
    if (view64)
        kelReg::ReadStringValue64(HKEY_LOCAL_MACHINE, entryPath, "DisplayVersion", version);
    else
        kelReg::ReadStringValue(HKEY_LOCAL_MACHINE, entryPath, "DisplayVersion", version);
    kelStrings::CopyText(match->version, sizeof match->version, version);
    match->view64 = view64;
    return false;
}
} // namespace

int FindMsiProducts(const char* name, ProductMatch* matches, int maxMatches)
{
    if (name == NULL || matches == NULL || maxMatches < 0)
        return 0;
    Listing list = {matches, maxMatches, 0};
    listing = &list;
    char unused[KEL_TEXT_SIZE];
    kelReg::FindUninstallEntry(name, unused, false, false, RecordEntry);
    kelReg::FindUninstallEntry(name, unused, false, true, RecordEntry);
    listing = NULL;
    return list.count;
}

namespace
{
// Shown in the log when a name fits several products; a count of them all is logged.
enum { LISTED_MATCHES = 16 };
} // namespace

MatchOutcome FindTheOneProduct(const char* name, char* productCode, bool* view64,
                               const char* logPath)
{
    productCode[0] = '\0';
    *view64 = false;
    ProductMatch matches[LISTED_MATCHES];
    int count = FindMsiProducts(name, matches, LISTED_MATCHES);
    if (count == 0)
        return MATCH_NONE;
    if (count == 1)
    {
        kelStrings::CopyText(productCode, KEL_TEXT_SIZE, matches[0].productCode);
        *view64 = matches[0].view64;
        return MATCH_ONE;
    }
    char message[KEL_TEXT_SIZE];
    for (int i = 0; i < count && i < LISTED_MATCHES; ++i)
    {
        if (kelStrings::FormatText(message, sizeof message,
                                   "Matching product: %s, version %s, product code %s",
                                   matches[i].displayName, matches[i].version,
                                   matches[i].productCode))
            Log(logPath, message);
    }
    kelStrings::FormatText(message, sizeof message,
                           "The name %s fits %d products; none of them was removed.", name, count);
    Log(logPath, message);
    return MATCH_SEVERAL;
}
