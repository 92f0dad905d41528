// The floor against which the two programs are timed: the least program that makes
// their one Windows Installer call, silently, in a fresh process of their code page (its
// manifest; MsiFloorAnsi, built without one, runs in the ANSI code page).
//   MsiFloor /x PRODUCTCODE [/log PATH]   removes, as drovlet does
//   MsiFloor /i PACKAGE [/log PATH]       installs, as VorlixSetup /Silent does
// With /log, Windows Installer's verbose log is turned on first (appending), as the
// programs do once they keep Windows Installer's own log beside theirs.
#include <windows.h>
#include <msi.h>

#include <string.h>

// Everything but the extra debugging information, as "msiexec /l*v" logs.
static const DWORD verboseLogModes =
    INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING |
    INSTALLLOGMODE_USER | INSTALLLOGMODE_INFO | INSTALLLOGMODE_RESOLVESOURCE |
    INSTALLLOGMODE_OUTOFDISKSPACE | INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA |
    INSTALLLOGMODE_COMMONDATA | INSTALLLOGMODE_PROPERTYDUMP | INSTALLLOGMODE_VERBOSE;

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 5 && strcmp(argv[3], "/log") == 0))
        return 87;
    if (argc == 5)
        MsiEnableLogA(verboseLogModes, argv[4], INSTALLLOGATTRIBUTES_APPEND);
    MsiSetInternalUI(INSTALLUILEVEL_NONE, NULL);
    if (strcmp(argv[1], "/x") == 0)
        return (int)MsiConfigureProductExA(argv[2], INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT,
                                           "REBOOT=ReallySuppress");
    if (strcmp(argv[1], "/i") == 0)
        return (int)MsiInstallProductA(argv[2], "REBOOT=ReallySuppress");
    return 87;
}
