#pragma once

#include <juce_core/juce_core.h>

namespace vlk::test
{
// A build with the sanitizers: its programs run with a shared runtime that must come first among
// the libraries, which a library the tests preload into one (LD_PRELOAD) would not.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Run
{
    int exitCode;
    juce::String output; // stdout and stderr
};

// Runs `program` with `args`, with the NAME=VALUE settings of `environment` added through env
// when there are any, and waits for it (a minute at most).
inline Run runProgram (const juce::String& program, const juce::StringArray& args,
                       const juce::StringArray& environment = {})
{
    juce::ChildProcess child;
    juce::StringArray command;
    if (! environment.isEmpty())
    {
        command.add ("/usr/bin/env");
        command.addArray (environment);
    }
    command.add (program);
    command.addArray (args);
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start " + program };
    auto text = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    return { (int) child.getExitCode(), text };
}
} // namespace vlk::test
