#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace vlk::test
{
// A stand-in xdg-open first on PATH for the life of this object. It waits `delaySeconds`,
// then writes its arguments, each followed by a zero byte, into a record file.
class OpenerStub
{
public:
    explicit OpenerStub (const char* delaySeconds = "0.3")
        : folder (juce::File::createTempFile ("opener-stub"))
        , record (folder.getChildFile ("argv"))
        , oldPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        folder.createDirectory();
        const auto stub = folder.getChildFile ("xdg-open");
        stub.replaceWithText ("#!/bin/sh\nsleep " + juce::String (delaySeconds) + "\nprintf '%s\\0' \"$@\" > '" +
                                  record.getFullPathName() + ".part' && mv '" + record.getFullPathName() + ".part' '" +
                                  record.getFullPathName() + "'\n",
                              false, false, "\n");
        stub.setExecutePermission (true);
        ::setenv ("PATH", (folder.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    }

    ~OpenerStub()
    {
        ::setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    OpenerStub (const OpenerStub&) = delete;
    OpenerStub& operator= (const OpenerStub&) = delete;

    bool called() const { return record.existsAsFile(); }

    // The recorded arguments once the stub has run; empty when it has not within `timeoutMs`.
    std::vector<std::string> waitForArguments (int timeoutMs = 5000) const
    {
        for (int waited = 0; ! called() && waited < timeoutMs; waited += 10)
            juce::Thread::sleep (10);

        juce::MemoryBlock bytes;
        record.loadFileAsData (bytes);
        std::vector<std::string> args;
        std::string current;
        for (size_t i = 0; i < bytes.getSize(); ++i)
        {
            const char c = static_cast<const char*> (bytes.getData())[i];
            if (c == '\0')
                args.push_back (std::exchange (current, {}));
            else
                current += c;
        }
        return args;
    }

private:
    juce::File folder, record;
    juce::String oldPath;
};

// True when this process has no child at all: none running, none left as a zombie.
inline bool hasNoChildProcess()
{
    int status = 0;
    return ::waitpid (-1, &status, WNOHANG) < 0 && errno == ECHILD;
}
} // namespace vlk::test
