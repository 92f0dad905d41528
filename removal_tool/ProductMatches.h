#ifndef PRODUCT_MATCHES_H
#define PRODUCT_MATCHES_H

#include "kelStrings.h"

// A Windows Installer product whose Uninstall entry's display name holds the name asked
// for: its entry's name (the product code), display name and DisplayVersion.
struct ProductMatch
{
    char productCode[KEL_SHORT_SIZE];
    char displayName[KEL_TEXT_SIZE];
    char version[KEL_SHORT_SIZE];
    bool view64; // the entry was read in the 64-bit view
};

// The Windows Installer entries of both registry views (UninstallString holding "{")
// whose display name holds name without regard to case. An entry listed in both views
// (on 32-bit Windows both views are one) counts once. The first maxMatches go into
// matches; the number of distinct products is returned, also when it is larger.
int FindMsiProducts(const char* name, ProductMatch* matches, int maxMatches);

enum MatchOutcome
{
    MATCH_NONE,   // no Windows Installer product has the name
    MATCH_ONE,    // productCode names it
    MATCH_SEVERAL // the name fits more than one: each is logged, none may be removed
};
// The one Windows Installer product the name fits, into productCode (4096 characters,
// emptied first), with the view its entry was read in. Where it fits several, each is logged (display name, version, product
// code) with a line that says so, and nothing is to be removed.
MatchOutcome FindTheOneProduct(const char* name, char* productCode, bool* view64,
                               const char* logPath);

#endif
