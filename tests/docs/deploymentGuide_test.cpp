// The deployment guide's command lines, run as the guide gives them. The guide is read
// when the test runs: each command line of a cmd block is started, exactly as written,
// from a deployment folder holding the real VorlixSetup.exe and drovlet.exe and this
// Windows' Vorlix package, once for each outcome that follows it ("On a computer ...").
// The outcome's words up to its first comma or " it " name what the computer holds
// before the run: "On a computer without Vorlix", "... with an older Vorlix" or "... with
// Vorlix". Each run must end with the exit code the outcome states, every log the outcome names
// must be there afterwards and be the only files the run wrote into the log folder, and
// a log with a log block must hold exactly the block's lines. tests/docs/check-docs
// reads the guide by the same rules on the build machine.
#include "dialogTest.h"
#include "kelFiles.h"

#include <ctype.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Lines;

struct Outcome
{
    int line;
    std::string text;  // the paragraph that begins "On a computer", on one line
    Lines logs;        // the logs it names, in order
    std::map<std::string, Lines> blocks; // what a log gains, where the guide shows it
};

struct GuideRun
{
    int line;
    std::string command;
    std::vector<Outcome> outcomes;
};

bool StartsWith(const std::string& text, const char* start)
{
    return text.compare(0, strlen(start), start) == 0;
}

std::string Lower(std::string text)
{
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = (char)tolower((unsigned char)text[i]);
    return text;
}

// The backticked texts of a line that name a log file by its full path.
Lines LogPathsIn(const std::string& line)
{
    Lines paths;
    size_t open = line.find('`');
    while (open != std::string::npos)
    {
        size_t close = line.find('`', open + 1);
        if (close == std::string::npos)
            break;
        std::string span = line.substr(open + 1, close - open - 1);
        if (span.find('\\') != std::string::npos && span.size() > 4 &&
            span.compare(span.size() - 4, 4, ".log") == 0)
            paths.push_back(span);
        open = line.find('`', close + 1);
    }
    return paths;
}

// The guide's runs, by the rules above; faults tells what does not fit them.
std::vector<GuideRun> ReadRuns(const Lines& lines, Lines& faults)
{
    std::vector<GuideRun> runs;
    GuideRun* run = NULL;
    Outcome* outcome = NULL;
    std::string pending;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        int number = (int)i + 1;
        if (StartsWith(line, "#"))
        {
            run = NULL;
            outcome = NULL;
            pending.clear();
        }
        else if (StartsWith(line, "```"))
        {
            std::string info = line.substr(3);
            Lines content;
            size_t j = i + 1;
            for (; j < lines.size() && !StartsWith(lines[j], "```"); ++j)
                content.push_back(lines[j]);
            if (info == "cmd")
            {
                GuideRun found = {number, content.empty() ? "" : content[0],
                                  std::vector<Outcome>()};
                runs.push_back(found);
                run = &runs.back();
                outcome = NULL;
                pending.clear();
            }
            else if (info == "log")
            {
                if (outcome == NULL || pending.empty() || outcome->blocks.count(pending) != 0)
                    faults.push_back("line " + std::to_string(number) +
                                     ": a log block that belongs to no log of an outcome");
                else
                    outcome->blocks[pending] = content;
                pending.clear();
            }
            i = j;
            continue;
        }
        else if (StartsWith(line, "On a computer"))
        {
            if (run == NULL)
            {
                faults.push_back("line " + std::to_string(number) +
                                 ": an outcome without its command line");
                continue;
            }
            Outcome found = {number, line, Lines(), std::map<std::string, Lines>()};
            for (size_t j = i + 1; j < lines.size() && !lines[j].empty() &&
                                   !StartsWith(lines[j], "```");
                 ++j)
                found.text += " " + lines[j];
            run->outcomes.push_back(found);
            outcome = &run->outcomes.back();
            pending.clear();
        }
        if (outcome != NULL)
        {
            Lines paths = LogPathsIn(line);
            for (size_t p = 0; p < paths.size(); ++p)
            {
                bool named = false;
                for (size_t k = 0; k < outcome->logs.size(); ++k)
                    named = named || outcome->logs[k] == paths[p];
                if (!named)
                    outcome->logs.push_back(paths[p]);
                pending = paths[p];
            }
        }
    }
    return runs;
}

Lines GuideLines()
{
    Lines lines = keltest::SplitLines(keltest::ReadFileBytes(KEL_DEPLOYMENT_GUIDE));
    return lines;
}

// What the computer holds before a run, as an outcome names it.
enum Situation
{
    WITHOUT_VORLIX,
    WITH_OLDER_VORLIX,
    WITH_VORLIX,
    UNKNOWN_SITUATION
};

// The situation is the outcome's words up to its first comma or " it ".
Situation SituationOf(const std::string& text)
{
    std::string words = text.substr(0, std::min(text.find(','), text.find(" it ")));
    if (words == "On a computer without Vorlix")
        return WITHOUT_VORLIX;
    if (words == "On a computer with an older Vorlix")
        return WITH_OLDER_VORLIX;
    if (words == "On a computer with Vorlix")
        return WITH_VORLIX;
    return UNKNOWN_SITUATION;
}

// The number after "exit code", or -1.
int ExitCodeOf(const std::string& text)
{
    std::string lower = Lower(text);
    size_t at = lower.find("exit code ");
    if (at == std::string::npos || !isdigit((unsigned char)lower[at + 10]))
        return -1;
    return atoi(lower.c_str() + at + 10);
}

// The message of a guide's log line "[y-m-d hh:mm:ss] message"; false when it has no such
// stamp.
bool MessageOf(const std::string& line, std::string& message)
{
    unsigned year, month, day, hour, minute, second;
    int length = 0;
    if (sscanf(line.c_str(), "[%u-%u-%u %2u:%2u:%2u] %n", &year, &month, &day, &hour, &minute,
               &second, &length) != 6 ||
        length == 0 || line.compare(length - 2, 2, "] ") != 0)
        return false;
    message = line.substr(length);
    return true;
}

// The guide's placeholders put in; false for a placeholder this test does not know.
bool FillIn(std::string& text, const std::map<std::string, std::string>& values)
{
    for (std::map<std::string, std::string>::const_iterator v = values.begin();
         v != values.end(); ++v)
    {
        size_t at;
        while ((at = text.find(v->first)) != std::string::npos)
            text.replace(at, v->first.size(), v->second);
    }
    size_t open = text.find('<');
    return open == std::string::npos || text.find('>', open) == std::string::npos;
}

// The files of a folder with their sizes, to tell which ones a run wrote.
std::map<std::string, ULONGLONG> FolderFiles(const std::string& folder)
{
    std::map<std::string, ULONGLONG> files;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do
    {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            files[Lower(folder + "\\" + found.cFileName)] =
                ((ULONGLONG)found.nFileSizeHigh << 32) | found.nFileSizeLow;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return files;
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('\\'));
}

bool Interactive(const std::string& command)
{
    std::string lower = Lower(command);
    return StartsWith(lower, "vorlixsetup.exe") && lower.find("/silent") == std::string::npos &&
           lower.find("/reallysilent") == std::string::npos;
}

void RunOutcome(const GuideRun& run, const Outcome& outcome)
{
    installertest::CleanComputer::Clean();
    Situation situation = SituationOf(outcome.text);
    ASSERT_NE(UNKNOWN_SITUATION, situation)
        << "the guide names a situation this test cannot make: " << outcome.text;
    std::string productCode;
    if (situation == WITH_OLDER_VORLIX)
    {
        ASSERT_EQ(0u, installertest::InstallOlderVorlix());
        productCode = installertest::OlderVorlixCode();
    }
    else if (situation == WITH_VORLIX)
    {
        ASSERT_EQ(0u, keltest::InstallPackage(
                          keltest::PackagePath(installertest::ThisWindowsVorlixFile())));
        productCode = installertest::ThisWindowsVorlixCode();
    }
    int exitCode = ExitCodeOf(outcome.text);
    ASSERT_GE(exitCode, 0) << "the outcome states no exit code";
    ASSERT_FALSE(outcome.logs.empty()) << "the outcome names no log";

    installertest::SetupFolder folder("guide");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.AddPackage(installertest::ThisWindowsVorlixFile(),
                                  installertest::PackageNameHere()));
    std::string logFolder = FolderOf(outcome.logs[0]);
    for (size_t i = 0; i < outcome.logs.size(); ++i)
        ASSERT_EQ(Lower(logFolder), Lower(FolderOf(outcome.logs[i])))
            << "the logs of one run lie in one folder";
    std::map<std::string, ULONGLONG> before = FolderFiles(logFolder);

    std::string program = run.command.substr(0, run.command.find(' '));
    installertest::RunningProgram started(folder.Path() + "\\" + program, run.command,
                                          folder.Path());
    ASSERT_TRUE(started.Started()) << program << " does not start from the folder";
    DWORD ended;
    if (Interactive(run.command))
    {
        std::vector<int> answers;
        if (outcome.text.find("answering Yes") != std::string::npos)
            answers.push_back(IDYES);
        else if (outcome.text.find("answering No") != std::string::npos)
            answers.push_back(IDNO);
        ASSERT_FALSE(answers.empty()) << "the outcome of a run with dialogs states no answer";
        dialogtest::Run seen = dialogtest::Drive(started, answers,
                                                 "guide-" + std::to_string(outcome.line));
        ended = seen.exitCode;
        EXPECT_FALSE(seen.boxes.empty()) << "no dialog was shown";
    }
    else
    {
        ended = started.Wait(installertest::RUN_TIMEOUT_MS);
    }
    EXPECT_EQ((DWORD)exitCode, ended);

    std::map<std::string, std::string> values;
    values["<folder>"] = folder.Path();
    values["<product code>"] = productCode;
    // The profile of the user the guide's runs run as, as the profile list names it.
    values["<your profile>"] = keltest::EnvironmentText("USERPROFILE");
    values["<version>"] = situation == WITH_OLDER_VORLIX ? PKG_VORLIX_OLD_VERSION : PKG_VORLIX_VERSION;
    values["<package>"] = installertest::PackageNameHere();
    values["<upgrade code>"] = PKG_VORLIX_UPGRADE_CODE;
    char packageDigest[KEL_TEXT_SIZE] = "";
    char digestError[KEL_ERROR_SIZE] = "";
    kelFiles::HashFileSha256(
        (folder.Path() + "\\" + installertest::PackageNameHere()).c_str(), packageDigest,
        digestError);
    values["<digest>"] = packageDigest;
    for (size_t i = 0; i < outcome.logs.size(); ++i)
    {
        const std::string& log = outcome.logs[i];
        SCOPED_TRACE(log);
        EXPECT_TRUE(keltest::FileExists(log)) << "the run wrote no such log";
        std::map<std::string, Lines>::const_iterator block = outcome.blocks.find(log);
        if (block == outcome.blocks.end())
            continue;
        Lines expected;
        for (size_t k = 0; k < block->second.size(); ++k)
        {
            std::string message;
            ASSERT_TRUE(MessageOf(block->second[k], message))
                << "the guide's line has no time stamp: " << block->second[k];
            ASSERT_TRUE(FillIn(message, values))
                << "a placeholder this test does not know: " << message;
            expected.push_back(installertest::CheckedPackageLine(message));
        }
        EXPECT_EQ(expected, installertest::LogMessages(log));
    }
    std::map<std::string, ULONGLONG> after = FolderFiles(logFolder);
    for (std::map<std::string, ULONGLONG>::const_iterator f = after.begin(); f != after.end();
         ++f)
    {
        if (before.count(f->first) != 0 && before[f->first] == f->second)
            continue;
        bool named = false;
        for (size_t i = 0; i < outcome.logs.size(); ++i)
            named = named || Lower(outcome.logs[i]) == f->first;
        EXPECT_TRUE(named) << "the run also wrote " << f->first << ", which the guide leaves out";
    }
}

TEST(DeploymentGuide, EveryCommandLineRunsAsTheGuideStates)
{
    Lines lines = GuideLines();
    ASSERT_FALSE(lines.empty()) << "cannot read " << KEL_DEPLOYMENT_GUIDE;
    Lines faults;
    std::vector<GuideRun> runs = ReadRuns(lines, faults);
    EXPECT_TRUE(faults.empty()) << faults[0];
    ASSERT_FALSE(runs.empty()) << "the guide has no command lines";
    for (size_t r = 0; r < runs.size(); ++r)
    {
        SCOPED_TRACE("guide line " + std::to_string(runs[r].line) + ": " + runs[r].command);
        EXPECT_FALSE(runs[r].outcomes.empty()) << "the command line states no outcome";
        for (size_t o = 0; o < runs[r].outcomes.size(); ++o)
        {
            SCOPED_TRACE("outcome of guide line " + std::to_string(runs[r].outcomes[o].line));
            RunOutcome(runs[r], runs[r].outcomes[o]);
        }
    }
    installertest::CleanComputer::Clean();
}
} // namespace
