/*
 * Runs the render tool in a forked child and reads back what it left on disk. Both run functions
 * build a command line and hand it to one launcher, which applies the child's setup, collects its
 * output through a pipe until end of file, then reaps it. The remaining helpers read or write
 * names, bytes, modes and logs, and the fixture's setup must have run before its reference render
 * is asked for.
 */
#include "RenderRuns.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iomanip>
#include <iterator>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vlk::test
{
std::vector<std::string> toolCommand (const juce::StringArray& args)
{
    std::vector<std::string> words { VLK_RENDER_TOOL };
    for (const auto& arg : args)
        words.push_back (arg.toStdString());
    return words;
}

std::vector<std::string> toolCommand (const std::vector<std::string>& args)
{
    std::vector<std::string> words { VLK_RENDER_TOOL };
    words.insert (words.end(), args.begin(), args.end());
    return words;
}

std::vector<char*> argvOf (std::vector<std::string>& words)
{
    // The pointers stay good only while `words` is neither resized nor destroyed.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back (word.data());
    argv.push_back (nullptr);
    return argv;
}

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

uid_t nobodyUid()
{
    const auto* nobody = ::getpwnam ("nobody");
    // Without a passwd entry the id is still not root's, so dropping rights keeps its meaning.
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

gid_t nobodyGid()
{
    const auto* nobody = ::getpwnam ("nobody");
    return nobody != nullptr ? nobody->pw_gid : 65534;
}

namespace
{
    // The tool run in a child of our own, so that it can take a file size limit in bytes, another
    // user's identity, a umask, a working folder or more environment, with `words` as its command
    // line byte for byte.
    RawRun runWords (std::vector<std::string> words, const ChildSetup& setup)
    {
        // Everything that allocates or looks up users is done here, before the fork, since the
        // child may not do so.
        auto argv = argvOf (words);
        std::vector<std::string> settings;
        for (char** setting = environ; *setting != nullptr; ++setting)
            settings.push_back (*setting);
        settings.insert (settings.end(), setup.environment.begin(), setup.environment.end());
        auto envp = argvOf (settings);
        const uid_t user = nobodyUid();
        const gid_t group = nobodyGid();

        int pipe[2];
        // Close-on-exec keeps the pipe's own descriptors out of the tool; the copies dup2 makes on
        // 1 and 2 do not carry the flag and survive.
        if (::pipe2 (pipe, O_CLOEXEC) != 0)
            return { -1, "no pipe" };
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls between fork and exec.
            ::dup2 (pipe[1], 1);
            ::dup2 (pipe[1], 2);
            // Soft and hard limit are set together, while still root where we are: raising a hard
            // limit needs that right.
            const rlimit limit { setup.fileSizeLimit, setup.fileSizeLimit };
            if (::setrlimit (RLIMIT_FSIZE, &limit) != 0)
                ::_exit (125);
            // Groups go first and the user last, as after setuid the child could no longer change
            // its groups.
            if (setup.ordinaryUser && runsAsRoot() &&
                (::setgroups (0, nullptr) != 0 || ::setgid (group) != 0 || ::setuid (user) != 0))
                ::_exit (125);
            if (setup.umask >= 0)
                ::umask ((mode_t) setup.umask);
            // Entered after the change of user, so the folder must be open to that user.
            if (! setup.workingFolder.empty() && ::chdir (setup.workingFolder.c_str()) != 0)
                ::_exit (125);
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
        ::close (pipe[1]);
        std::string output;
        char piece[4096];
        // Drained before waitpid, or a tool that fills the pipe would block while we wait for it.
        // End of file comes only once each write end is closed, hence our own close above.
        for (ssize_t n; (n = ::read (pipe[0], piece, sizeof (piece))) != 0;)
            if (n > 0)
                output.append (piece, (size_t) n);
            else if (errno != EINTR)
                break;
        ::close (pipe[0]);
        int status = 0;
        if (pid < 0 || ::waitpid (pid, &status, 0) != pid)
            return { -1, "could not run " VLK_RENDER_TOOL };
        // A tool killed by a signal gives -1; 125 means the setup failed and 127 that exec did.
        return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, output };
    }
} // namespace

Run runTool (const juce::StringArray& args, const ChildSetup& setup)
{
    const auto run = runWords (toolCommand (args), setup);
    return { run.exitCode, juce::String::createStringFromData (run.output.data(), (int) run.output.size()) };
}

RawRun runToolBytes (const std::vector<std::string>& args, const ChildSetup& setup)
{
    return runWords (toolCommand (args), setup);
}

juce::String modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    std::ostringstream octal;
    // The mask drops the file type but keeps setuid, setgid and sticky: 0100640 gives "0640",
    // 0101777 gives "1777".
    octal << std::oct << std::setw (4) << std::setfill ('0') << (info.st_mode & 07777);
    return octal.str();
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (entry.getFileName());
    // Case-sensitive order, whatever order the folder was listed in.
    names.sort (false);
    return names;
}

std::string bytesOf (const std::string& path)
{
    std::ifstream file (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

void writeBytes (const std::string& path, const std::string& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes can be read back
    // on return. An existing file is truncated, not replaced, and keeps its mode.
    std::ofstream (path, std::ios::binary) << bytes;
}

std::vector<std::string> rawNamesIn (const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator (folder))
        names.push_back (entry.path().filename().string());
    std::sort (names.begin(), names.end());
    return names;
}

std::string realPath (const juce::File& folder)
{
    char resolved[PATH_MAX] {};
    return ::realpath (folder.getFullPathName().toRawUTF8(), resolved) != nullptr ? resolved : "";
}

std::vector<std::vector<std::string>> shimCalls (const std::string& log)
{
    std::vector<std::vector<std::string>> calls;
    std::istringstream lines (bytesOf (log));
    for (std::string line; std::getline (lines, line);)
    {
        std::vector<std::string> words;
        std::istringstream fields (line);
        // "a\t\tb" gives "a", "" and "b", while a tab at the end of a line adds no empty word.
        for (std::string word; std::getline (fields, word, '\t');)
            words.push_back (word);
        calls.push_back (words);
    }
    return calls;
}

void RenderFolders::SetUp()
{
    ASSERT_TRUE (inputs.createDirectory());
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (writeWav (in, sungVowel ({}, 48000.0, 48000), 48000.0));
}

juce::File RenderFolders::wavRender()
{
    const auto file = inputs.getChildFile ("render.wav");
    // Rendered at the first call and reused within the test; a failed run is reported, yet the
    // path is still returned.
    if (! file.existsAsFile())
    {
        const auto run = runTool ({ in.getFullPathName(), file.getFullPathName() });
        EXPECT_EQ (run.exitCode, 0) << run.output;
    }
    return file;
}
} // namespace vlk::test
