// The desktop opener: the target reaches xdg-open as one argument, untouched by any shell, the
// call returns before the opener runs, and no child is left behind.
#include "platform/DesktopOpener.h"
#include "support/OpenerStub.h"

#include <gtest/gtest.h>

namespace vlk::test
{
TEST (DesktopOpener, PassesTheTargetAsItsOneArgumentWithoutWaiting)
{
    const auto scratch = juce::File::createTempFile ("opener-cwd");
    ASSERT_TRUE (scratch.createDirectory());
    const auto oldCwd = juce::File::getCurrentWorkingDirectory();
    scratch.setAsCurrentWorkingDirectory();

    const std::string targets[] = {
        "/tmp/a folder/it's \"quoted\" $(touch M) `touch M` $HOME; touch M",
        "https://example.org/downloads?a=1&b=$(touch M)",
        "/tmp/ünïcode\nwith a line feed",
    };
    for (const auto& target : targets)
    {
        OpenerStub stub ("0.3");
        ASSERT_TRUE (platform::openWithDesktop (target)) << target;
        EXPECT_FALSE (stub.called()) << "returned only after the opener ran: " << target;
        EXPECT_TRUE (hasNoChildProcess()) << "the opener is this process's child: " << target;
        EXPECT_EQ (stub.waitForArguments(), std::vector<std::string> { target });
        EXPECT_TRUE (hasNoChildProcess()) << target;
    }

    oldCwd.setAsCurrentWorkingDirectory();
    EXPECT_EQ (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "a shell ran the target";
    scratch.deleteRecursively();
}

TEST (DesktopOpener, RefusesWhatXdgOpenWouldMisreadAndAMissingOpener)
{
    {
        OpenerStub stub;
        for (const std::string& target :
             { std::string(), std::string ("-x"), std::string ("--help"), std::string ("/tmp/a\0b", 8) })
            EXPECT_FALSE (platform::openWithDesktop (target)) << target;
        juce::Thread::sleep (500);
        EXPECT_FALSE (stub.called());
    }

    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    const auto empty = juce::File::createTempFile ("no-opener");
    ASSERT_TRUE (empty.createDirectory());
    ::setenv ("PATH", empty.getFullPathName().toRawUTF8(), 1);
    EXPECT_FALSE (platform::openWithDesktop ("/tmp"));
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);
    empty.deleteRecursively();
    EXPECT_TRUE (hasNoChildProcess());
}
} // namespace vlk::test
