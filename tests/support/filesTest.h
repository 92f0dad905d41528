#ifndef FILES_TEST_H
#define FILES_TEST_H

#include "kelTest.h"

#include <string>

namespace filestest
{
// Sets a file's creation and last-write times to the given seconds since 1970 (UTC).
bool SetFileSeconds(const std::string& path, long long seconds);
// Every file and folder below path and path itself, by their UTF-16 names, so that
// names the ANSI code page cannot spell go too.
void RemoveTreeW(const std::wstring& path);
std::wstring Wide(const std::string& text);

// Under Wine: the host's path of a Windows path, empty elsewhere or when there is none.
std::string UnixPath(const std::string& windowsPath);
// Under Wine: runs a command of the host's shell and waits; true when it ended with 0.
// For set-up that Windows calls would make slow (thousands of folders) or cannot make.
bool RunHostShell(const std::string& command);
// Empty files (or folders) named by format ("%03g" style, as seq takes it) for the
// numbers first to last, in an existing folder; by the host when there is one, since
// Wine takes milliseconds for each.
bool MakeNumbered(const std::string& folder, const char* format, int first, int last,
                  bool folders);
// Removes a folder the host filled: moved aside at once, deleted in the background.
bool RemoveByHost(const std::string& folder);

// A file held open by another process (kelHoldFile) until the object ends or Release
// is called. mode "none": reading and writing, nothing shared; "write": writing, with
// reading and writing shared.
class HeldFile
{
public:
    HeldFile(const std::string& path, const char* mode);
    ~HeldFile();
    bool Holding() const { return holding; }
    // Ends the holder and waits until it has gone, so the file is free again.
    void Release();

private:
    HeldFile(const HeldFile&);
    HeldFile& operator=(const HeldFile&);
    HANDLE process;
    bool holding;
};

// The restart-time renames and deletions the system has been asked for, as they stood
// when the object was made; the object puts them back when it ends, so that a test's
// scheduled operations do not outlive it.
class PendingRenamesKept
{
public:
    PendingRenamesKept();
    ~PendingRenamesKept();
    // The list as it stands now, as UTF-16 text with its separating zeros.
    static std::wstring Current();

private:
    bool existed;
    std::string saved;
};
} // namespace filestest

#endif
