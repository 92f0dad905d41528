#ifndef REMOVAL_ENTRY_H
#define REMOVAL_ENTRY_H

// The "DisplayName" and "DisplayVersion" of the Uninstall entry named productCode, as
// stored, each into 4096 characters (empty where the entry has none): from the 64-bit
// view when view64, else as kelReg::ReadStringValue finds them.
void ReadEntryNames(const char* productCode, bool view64, char* displayName,
                    char* displayVersion);

#endif
