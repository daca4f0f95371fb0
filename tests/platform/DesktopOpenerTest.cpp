// The desktop opener: the target reaches xdg-open as one argument, untouched by any shell, the
// call returns before the opener runs, and no child is left behind.
#include "platform/DesktopOpener.h"
#include "support/AudioFiles.h"
#include "support/OpenerStub.h"
#include "support/ProcessState.h"

#include <gtest/gtest.h>

namespace vlk::test
{
TEST (DesktopOpener, PassesTheTargetAsItsOneArgumentWithoutWaiting)
{
    const ScratchWorkingDirectory scratch;
    // The first two targets carry a `touch M` that a shell would run; the third has a line feed,
    // which would show as a second argument if the target were split there.
    const std::string targets[] = {
        "/tmp/a folder/it's \"quoted\" $(touch M) `touch M` $HOME; touch M",
        "https://example.org/downloads?a=1&b=$(touch M)",
        "/tmp/ünïcode\nwith a line feed",
    };
    for (const auto& target : targets)
    {
        OpenerStub stub ("0.3");
        ASSERT_TRUE (platform::openWithDesktop (target)) << target;
        // Must come before waitForArguments(), since by then the opener has run and an early
        // return could no longer be told from a late one.
        EXPECT_FALSE (stub.called()) << "returned only after the opener ran: " << target;
        EXPECT_TRUE (hasNoChildProcess()) << "the opener is this process's child: " << target;
        EXPECT_EQ (stub.waitForArguments(), std::vector<std::string> { target });
        EXPECT_TRUE (hasNoChildProcess()) << target;
    }

    EXPECT_EQ (scratch.entries(), 0) << "a shell ran the target";
}

TEST (DesktopOpener, RefusesWhatXdgOpenWouldMisreadAndAMissingOpener)
{
    {
        OpenerStub stub;
        // The explicit length 8 keeps the NUL inside the string; without it the target would end
        // at "/tmp/a" and be an ordinary path.
        for (const std::string& target :
             { std::string(), std::string ("-x"), std::string ("--help"), std::string ("/tmp/a\0b", 8) })
            EXPECT_FALSE (platform::openWithDesktop (target)) << target;
        // The launch does not wait for the opener, so a wrongly started one needs time to show up.
        juce::Thread::sleep (500);
        EXPECT_FALSE (stub.called());
    }

    {
        const TempFolder empty;
        // PATH holds just an empty folder, so the refusal of the plain "/tmp" comes from the
        // missing opener.
        const ScopedEnv noOpener ("PATH", empty.path.getFullPathName().toStdString());
        EXPECT_FALSE (platform::openWithDesktop ("/tmp"));
    }
    EXPECT_TRUE (hasNoChildProcess());
}
} // namespace vlk::test
