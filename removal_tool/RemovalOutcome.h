#ifndef REMOVAL_OUTCOME_H
#define REMOVAL_OUTCOME_H

// How a removal run ended. The exit code follows from it alone, in RemovalExitCode.
enum RemovalOutcome
{
    REMOVAL_NO_SWITCH,       // no "/DisplayName:": nothing done, nothing logged
    REMOVAL_NO_COLON,        // the switch text lost its colon: nothing done, nothing logged
    REMOVAL_EMPTY_NAME,      // "/DisplayName:" with no name after it
    REMOVAL_NAME_NOT_HELD,   // the command line lost characters the code page cannot hold
    REMOVAL_NOT_FOUND,       // no Uninstall entry of that name
    REMOVAL_AMBIGUOUS,       // the name fits more than one product: none was removed
    REMOVAL_BAD_UPGRADE_CODE, // "/UpgradeCode:" followed by no such code: nothing done
    REMOVAL_NOT_INSTALLED,   // an entry, but no product Windows Installer has installed
    REMOVAL_REMOVED,         // Windows Installer removed the product
    REMOVAL_RESTART_PENDING, // removed, complete after the next restart (3010)
    REMOVAL_FAILED           // Windows Installer refused or failed; its code goes with it
};

// The exit code for an outcome: without /MsiExitCodes the codes drovlet has always
// given; with it the codes a distribution system acts on, Windows Installer's own answer
// for a failed removal.
int RemovalExitCode(RemovalOutcome outcome, unsigned long installerCode, bool msiExitCodes);

// The outcome of a removal that got as far as Windows Installer, by its answer.
RemovalOutcome RemovalOutcomeOf(unsigned long installerCode);

#endif
