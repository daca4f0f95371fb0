#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

// What a test changes of the whole process, put back however the test ends: later tests in the
// same process start from what it found.
namespace vlk::test
{
// Sets (or with no value, removes) an environment variable for the life of this object and puts
// back what was there before.
class ScopedEnv
{
public:
    ScopedEnv (const char* variable, std::optional<std::string> value)
        : name (variable)
    {
        if (const char* old = std::getenv (variable))
            previous = old;
        apply (value);
    }
    ~ScopedEnv() { apply (previous); }

    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

private:
    void apply (const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    std::string name;
    std::optional<std::string> previous;
};

// A fresh empty folder as the working directory for the life of this object, removed afterwards:
// whatever a stray shell would write with a relative name lands in it.
class ScratchWorkingDirectory
{
public:
    ScratchWorkingDirectory()
        : folder (juce::File::createTempFile ("cwd"))
        , previous (juce::File::getCurrentWorkingDirectory())
    {
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }
    ~ScratchWorkingDirectory()
    {
        previous.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    ScratchWorkingDirectory (const ScratchWorkingDirectory&) = delete;
    ScratchWorkingDirectory& operator= (const ScratchWorkingDirectory&) = delete;

    const juce::File& path() const noexcept { return folder; }
    int entries() const { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

private:
    juce::File folder, previous;
};
} // namespace vlk::test
