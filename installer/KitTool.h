#ifndef KIT_TOOL_H
#define KIT_TOOL_H

#include "InstallOutcome.h"

#include <windows.h>

// The files an elevated run hands on: drovlet.exe and the package lie in a folder other
// accounts may be able to change (a folder at the root of a drive, a share), so each is
// held open without write or delete sharing from its check until it has been used.

// Opens a file for reading, shared for reading only, so that nobody can change, replace
// or delete it while the handle is open. INVALID_HANDLE_VALUE when it cannot be had so
// (another program has it open for writing, or it is missing).
HANDLE HoldFile(const char* path);

// The digest of a Windows image (64 lowercase hexadecimal digits into 65 characters): the
// SHA-256 of its bytes without the checksum, the certificate table's directory entry and
// the certificate data with the zero bytes before it, the parts that Authenticode signing
// changes. Read through the handle, from its start. False for a file that is no PE image
// or cannot be read.
bool ImageDigest(HANDLE file, char* digest);

// Whether the digest is one of the drovlet.exe built with this installer (as built, and as
// the install step strips it): one of kitToolDigests, the table the build writes.
bool IsKitToolDigest(const char* digest);
extern const char* const kitToolDigests[];
extern const int kitToolDigestCount;

// The package held (HoldFile) and its SHA-256 logged ("Package: <path> SHA-256 <digest>"),
// so that what Windows Installer installs is what the log names. INSTALL_DONE with the
// handle in *held (INVALID_HANDLE_VALUE, and no line, when there is no package: Windows
// Installer's answer then says so); otherwise the outcome, the failure text in errorText (2048 characters)
// and *held INVALID_HANDLE_VALUE.
InstallOutcome HoldPackage(const char* packagePath, const char* logPath, HANDLE* held,
                           char* errorText);

// Removes the older Vorlix through drovlet.exe at toolPath: the file is held, checked to be
// the kit's own drovlet.exe, then started with CreateProcess (the installer already runs
// elevated, so no shell verb is looked up) with "/Silent /DisplayName:Vorlix
// /UpgradeCode:<upgradeCode>", and waited for. INSTALL_DONE when it ran, whatever it did
// (its log says); INSTALL_TOOL_NOT_OURS or INSTALL_TOOL_NOT_HELD with errorText
// otherwise, and then nothing was started.
InstallOutcome RunKitTool(const char* toolPath, const char* upgradeCode, const char* logPath,
                          char* errorText);

#endif
