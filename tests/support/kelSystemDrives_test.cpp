#include "kelTest.h"

#include "kelStrings.h"
#include "kelSystem.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

using keltest::GuardedBuffer;
using keltest::WallBuffer;

namespace
{
// A figure that with-host-facts measured on the host just before the program started.
unsigned long long HostFigure(const char* name)
{
    const char* text = getenv(name);
    return text == NULL ? 0 : strtoull(text, NULL, 10);
}

// The prefix's drive letters as its dosdevices folder holds them, capitals, e.g. "CZ".
std::string HostDrives()
{
    const char* text = getenv("KELTEST_HOST_DRIVES");
    return text == NULL ? "" : text;
}

// A capital letter that names no drive of the prefix.
char UnusedLetter()
{
    std::string drives = HostDrives();
    for (char c = 'Q'; c <= 'Y'; ++c)
        if (drives.find(c) == std::string::npos)
            return c;
    return 0;
}

unsigned long long FreeMB(const char* root)
{
    unsigned long long total = 0, freeSpace = 0;
    kelSystem::GetDiskSpaceMB(root, &total, &freeSpace);
    return freeSpace;
}

// The folder behind C: is on the host's file system: its size and what a user may
// still use, in millions of bytes, as the host itself counts them.
TEST(kelSystemDiskSpace, FiguresOfTheHostFolderBehindDriveC)
{
    unsigned long long hostTotal = HostFigure("KELTEST_HOST_DISK_C_TOTAL");
    unsigned long long hostFree = HostFigure("KELTEST_HOST_DISK_C_FREE");
    ASSERT_NE(0u, hostTotal) << "run through with-host-facts";
    unsigned long long total = 1, freeSpace = 1;
    kelSystem::GetDiskSpaceMB("C:\\", &total, &freeSpace);
    RecordProperty("total_mb", std::to_string(total));
    RecordProperty("free_mb", std::to_string(freeSpace));
    EXPECT_EQ(hostTotal / 1000000, total);
    // Others write to the same disk meanwhile: a tolerance of 2000 million bytes.
    long long drift = (long long)freeSpace - (long long)(hostFree / 1000000);
    EXPECT_LT(llabs(drift), 2000) << "host " << hostFree / 1000000 << " MB, drive " << freeSpace;
    // Past 32 bits of bytes: the figures are not cut.
    EXPECT_GT(total, 4295u);
    // The root with its terminator at the wall.
    WallBuffer root(4);
    unsigned long long walledTotal = 0, walledFree = 0;
    kelSystem::GetDiskSpaceMB(root.PutText("C:\\"), &walledTotal, &walledFree);
    EXPECT_EQ(total, walledTotal);
}

TEST(kelSystemDiskSpace, DriveThatCannotBeQueriedGivesZero)
{
    char root[] = "?:\\";
    root[0] = UnusedLetter();
    // (Wine answers "C:" without its backslash for drive C, so it is not among them.)
    const char* roots[] = {root, "C::", "", "\\\\nohost\\noshare\\"};
    for (size_t i = 0; i < sizeof roots / sizeof roots[0]; ++i)
    {
        SCOPED_TRACE(roots[i]);
        unsigned long long total = 7, freeSpace = 7;
        kelSystem::GetDiskSpaceMB(roots[i], &total, &freeSpace);
        EXPECT_EQ(0u, total);
        EXPECT_EQ(0u, freeSpace);
    }
    // A root without its terminator in 260 characters is refused at once, not read past
    // its end; so is a null one.
    WallBuffer unterminated(260, 'C');
    const char* refused[] = {unterminated.get(), NULL};
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i)
    {
        unsigned long long total = 7, freeSpace = 7;
        kelSystem::GetDiskSpaceMB(refused[i], &total, &freeSpace);
        EXPECT_EQ(7u, total);
        EXPECT_EQ(7u, freeSpace);
    }
}

std::string RefusalText(const char* drive, unsigned int required, unsigned long long freeMB)
{
    char text[2048];
    snprintf(text, sizeof text,
             "Insufficient free disk space on %s: %u GB are required and only %f GB are "
             "available.",
             drive, required, (double)freeMB / 1024.0);
    return text;
}

// Just below what is free passes; just above is refused with the full text. Free space
// moves while others write to the same file system (the other prefix's tests among
// them): a try whose figure changed under it is taken again, after a pause that grows to
// a tenth of a second so that a burst of writing can pass, for up to five seconds.
TEST(kelSystemHasRequiredSpace, JustBelowAndJustAboveWhatIsFree)
{
    const DWORD patience = 5000;
    const char* drives[] = {"C", "C:\\"};
    for (size_t d = 0; d < 2; ++d)
    {
        SCOPED_TRACE(drives[d]);
        bool checked = false;
        int tries = 0;
        ULONGLONG start = GetTickCount64();
        for (DWORD pause = 1; !checked && GetTickCount64() - start < patience;
             pause = pause < 100 ? pause * 2 : 100)
        {
            ++tries;
            unsigned long long before = FreeMB("C:\\");
            unsigned int gigabytes = (unsigned int)(before / 1024);
            GuardedBuffer<2048> below;
            bool belowAnswer = kelSystem::HasRequiredSpace(drives[d], gigabytes, below.get());
            GuardedBuffer<2048> above;
            bool aboveAnswer = kelSystem::HasRequiredSpace(drives[d], gigabytes + 1, above.get());
            if (FreeMB("C:\\") != before)
            {
                Sleep(pause);
                continue;
            }
            checked = true;
            EXPECT_TRUE(belowAnswer);
            EXPECT_STREQ("", below.get());
            EXPECT_FALSE(aboveAnswer);
            EXPECT_EQ(RefusalText(drives[d], gigabytes + 1, before), std::string(above.get()));
            EXPECT_TRUE(below.GuardIntact());
            EXPECT_TRUE(above.GuardIntact());
        }
        RecordProperty(d == 0 ? "tries_letter" : "tries_root", tries);
        EXPECT_TRUE(checked) << "free space kept moving through " << tries << " tries in "
                             << patience << " ms";
    }
}

TEST(kelSystemHasRequiredSpace, RefusalsOverATable)
{
    char unused[2] = {UnusedLetter(), '\0'};
    const struct
    {
        const char* drive;
        unsigned int required;
        bool enough;
        const char* text;
    } cases[] = {
        {unused, 1, false, ""},
        {unused, 0, true, ""}, // nothing required: 0 GB are enough
        {"C:", 1, false, ""},  // no backslash: a root that names no drive
        {"c", 1, true, ""},    // the drive query itself ignores letter case
        // The requirement is unsigned: never printed as a negative number.
        {"C", 3000000000u, false, ""},
        {"C:\\", 4294967295u, false, ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(std::string(cases[i].drive) + " " + std::to_string(cases[i].required));
        GuardedBuffer<2048> text;
        bool enough = kelSystem::HasRequiredSpace(cases[i].drive, cases[i].required, text.get());
        EXPECT_EQ(cases[i].enough, enough);
        EXPECT_TRUE(text.GuardIntact());
        if (enough)
        {
            EXPECT_STREQ("", text.get());
            continue;
        }
        std::string got = text.get();
        char start[512];
        snprintf(start, sizeof start,
                 "Insufficient free disk space on %s: %u GB are required and only ",
                 cases[i].drive, cases[i].required);
        EXPECT_EQ(0u, got.find(start)) << got;
        EXPECT_EQ(got.size() - strlen(" GB are available."), got.rfind(" GB are available."));
    }
    GuardedBuffer<2048> text;
    EXPECT_FALSE(kelSystem::HasRequiredSpace(unused, 1, text.get()));
    EXPECT_EQ(RefusalText(unused, 1, 0), std::string(text.get()));
    EXPECT_NE(std::string::npos, std::string(text.get()).find("only 0.000000 GB"));
}

// The longest drive text (259 characters, terminator at the wall) into an error text
// of exactly 2048 bytes at the wall; 260 characters are refused with the text untouched.
TEST(kelSystemHasRequiredSpace, LongestDriveText)
{
    WallBuffer drive(260);
    WallBuffer text(2048);
    EXPECT_FALSE(kelSystem::HasRequiredSpace(drive.FillText('C'), 1, text.get()));
    EXPECT_EQ(RefusalText(std::string(259, 'C').c_str(), 1, 0), std::string(text.get()));

    WallBuffer tooLong(261);
    GuardedBuffer<2048> untouched('q');
    EXPECT_FALSE(kelSystem::HasRequiredSpace(tooLong.FillText('C'), 0, untouched.get()));
    EXPECT_EQ('q', untouched.get()[0]);
    EXPECT_TRUE(untouched.GuardIntact());
    EXPECT_FALSE(kelSystem::HasRequiredSpace(NULL, 0, untouched.get()));
    EXPECT_EQ('q', untouched.get()[0]);
}

TEST(kelSystemGetDriveKind, AgainstThePrefixDriveList)
{
    std::string drives = HostDrives();
    ASSERT_NE(std::string::npos, drives.find('C')) << drives;
    EXPECT_EQ(DRIVE_FIXED, kelSystem::GetDriveKind("C"));
    EXPECT_EQ(DRIVE_FIXED, kelSystem::GetDriveKind("C:\\"));
    for (size_t i = 0; i < drives.size(); ++i)
    {
        char letter[2] = {drives[i], '\0'};
        SCOPED_TRACE(letter);
        int kind = kelSystem::GetDriveKind(letter);
        RecordProperty(std::string("drive_") + letter, kind);
        EXPECT_GE(kind, DRIVE_REMOVABLE);
        EXPECT_LE(kind, DRIVE_RAMDISK);
        char root[4] = {drives[i], ':', '\\', '\0'};
        EXPECT_EQ(kind, kelSystem::GetDriveKind(root));
        EXPECT_EQ((int)GetDriveTypeA(root), kind);
    }
    char unused[2] = {UnusedLetter(), '\0'};
    // Capitals only, as Windows lists the drives; texts that name no root give -1.
    const char* none[] = {unused, "c", "c:\\", "C:", "", "\\", ":\\", "CC", NULL};
    for (size_t i = 0; i < sizeof none / sizeof none[0]; ++i)
    {
        SCOPED_TRACE(none[i] == NULL ? "(null)" : none[i]);
        EXPECT_EQ(-1, kelSystem::GetDriveKind(none[i]));
    }
}

TEST(kelSystemGetDriveKind, InputsAtTheWall)
{
    WallBuffer letter(2);
    EXPECT_EQ(DRIVE_FIXED, kelSystem::GetDriveKind(letter.PutText("C")));
    WallBuffer root(4);
    EXPECT_EQ(DRIVE_FIXED, kelSystem::GetDriveKind(root.PutText("C:\\")));
    WallBuffer longest(260);
    EXPECT_EQ(-1, kelSystem::GetDriveKind(longest.FillText('C')));
    WallBuffer tooLong(261);
    EXPECT_EQ(-1, kelSystem::GetDriveKind(tooLong.FillText('C')));
}

std::string Joined(const std::string& letters)
{
    std::string list;
    for (size_t i = 0; i < letters.size(); ++i)
    {
        if (i > 0)
            list += ", ";
        list += letters[i];
    }
    return list;
}

TEST(kelSystemListDrives, EveryTypeTheHostHasAndNone)
{
    std::string drives = HostDrives();
    const int types[] = {-1, -5, DRIVE_UNKNOWN, DRIVE_NO_ROOT_DIR, DRIVE_REMOVABLE, DRIVE_FIXED,
                         DRIVE_REMOTE, DRIVE_CDROM, DRIVE_RAMDISK};
    for (size_t t = 0; t < sizeof types / sizeof types[0]; ++t)
    {
        SCOPED_TRACE(types[t]);
        std::string letters;
        for (size_t i = 0; i < drives.size(); ++i)
        {
            char root[4] = {drives[i], ':', '\\', '\0'};
            if (types[t] < 0 || (int)GetDriveTypeA(root) == types[t])
                letters += drives[i];
        }
        GuardedBuffer<260> list;
        EXPECT_EQ(list.get(), kelSystem::ListDrives(list.get(), types[t]));
        EXPECT_EQ(Joined(letters), std::string(list.get()));
        EXPECT_TRUE(list.GuardIntact());
        WallBuffer walled(260);
        kelSystem::ListDrives(walled.get(), types[t]);
        EXPECT_EQ(Joined(letters), std::string(walled.get()));
    }
    GuardedBuffer<260> fixed;
    EXPECT_NE(std::string::npos, std::string(kelSystem::ListDrives(fixed.get(), DRIVE_FIXED))
                                     .find('C'));
    RecordProperty("drives", HostDrives());
}
} // namespace

namespace
{
// Drives of the other types, which in-drives-prefix arranges ("D5 E2 N4": letter and
// type): each gives its type and is the one letter of its type's list.
TEST(kelSystemListDrives, ArrangedDrivesOfOtherTypes)
{
    const char* arranged = getenv("KELTEST_ARRANGED_DRIVES");
    if (arranged == NULL)
        GTEST_SKIP() << "only in the prefix with arranged drives (in-drives-prefix)";
    std::string entries = arranged;
    int seen = 0;
    for (size_t at = 0; at + 1 < entries.size(); at += 3)
    {
        char letter[2] = {entries[at], '\0'};
        int kind = entries[at + 1] - '0';
        SCOPED_TRACE(letter);
        EXPECT_NE(std::string::npos, HostDrives().find(letter[0]));
        EXPECT_EQ(kind, kelSystem::GetDriveKind(letter));
        char root[4] = {letter[0], ':', '\\', '\0'};
        EXPECT_EQ(kind, kelSystem::GetDriveKind(root));
        GuardedBuffer<260> list;
        EXPECT_STREQ(letter, kelSystem::ListDrives(list.get(), kind));
        EXPECT_TRUE(list.GuardIntact());
        ++seen;
    }
    EXPECT_EQ(3, seen);
    GuardedBuffer<260> all;
    EXPECT_EQ(Joined(HostDrives()), std::string(kelSystem::ListDrives(all.get(), -1)));
    RecordProperty("all_drives", all.get());
}
} // namespace
