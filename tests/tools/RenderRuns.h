#pragma once

// The render tool run in a child of the tests' own, with a command line byte for byte, another
// user's identity, limits and environment, and what it leaves on the disk: for the tests of the
// files the tool writes.
#include "plugin/ProcessorFixture.h"
#include "support/AudioFiles.h"
#include "support/ChildRun.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <string>
#include <sys/resource.h>
#include <vector>

namespace vlk::test
{
// The tool's command line: its path, then `args`.
std::vector<std::string> toolCommand (const juce::StringArray& args);
std::vector<std::string> toolCommand (const std::vector<std::string>& args);
// `words` as an argv, null-terminated; it points into `words`.
std::vector<char*> argvOf (std::vector<std::string>& words);

// How the child that runs the tool is set up.
struct ChildSetup
{
    rlim_t fileSizeLimit = RLIM_INFINITY; // bytes
    // Run as a user without root's rights: as `nobody` when the tests run as root (root may
    // write any file, so a refusal needs another user), else as the user running the tests.
    bool ordinaryUser = false;
    int umask = -1;                       // the child's umask; -1 keeps ours
    std::string workingFolder;            // where the child runs; empty: here
    std::vector<std::string> environment; // NAME=VALUE settings added to ours
};

bool runsAsRoot();
// `nobody`'s user and group ids.
uid_t nobodyUid();
gid_t nobodyGid();

// What the tool printed, byte for byte, and its exit code (-1 when it did not exit).
struct RawRun
{
    int exitCode;
    std::string output; // stdout and stderr
};

Run runTool (const juce::StringArray& args, const ChildSetup& setup = {});
// The tool with `args` byte for byte, whatever their encoding.
RawRun runToolBytes (const std::vector<std::string>& args, const ChildSetup& setup = {});

// A file's permission bits as ls -l's octal ("0640"); empty when there is no file.
juce::String modeOf (const juce::File& file);
juce::StringArray namesIn (const juce::File& folder);
// A file's bytes; empty when it cannot be read.
std::string bytesOf (const std::string& path);
void writeBytes (const std::string& path, const std::string& bytes);
// The names in a folder as the system holds them, byte for byte, sorted.
std::vector<std::string> rawNamesIn (const std::string& folder);
// The folder's path as the system resolves it.
std::string realPath (const juce::File& folder);

// The shim's log (RenderShim.cpp): one line of tab-separated words for each call.
std::vector<std::vector<std::string>> shimCalls (const std::string& log);

// A take to render in `inputs`, with the renders to compare with, apart from `folder`, which
// holds only what the test writes there.
class RenderFolders : public ::testing::Test
{
protected:
    TempFolder temp;
    const juce::File inputs = temp.path.getChildFile ("inputs"), folder = temp.path.getChildFile ("out");
    const juce::File in = inputs.getChildFile ("take.wav");

    void SetUp() override;
    // The render of IN as a WAV file, to compare with.
    juce::File wavRender();
};
} // namespace vlk::test
