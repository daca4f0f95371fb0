#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <unistd.h>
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

// True when no child of this process is left behind by the opener: none running the opener
// (or the shell of the stub) and none a zombie. Children of other tests in the same process
// are not counted, and nothing is reaped by looking.
inline bool hasNoChildProcess()
{
    const auto self = (int) ::getpid();
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        // pid (comm) state ppid ...; comm may hold spaces, so read after its closing bracket.
        const auto close = stat.lastIndexOfChar (')');
        if (close < 0)
            continue;
        const auto comm = stat.substring (stat.indexOfChar ('(') + 1, close);
        const auto fields = juce::StringArray::fromTokens (stat.substring (close + 1), " ", {});
        if (fields.size() < 2 || fields[1].getIntValue() != self)
            continue;
        if (fields[0] == "Z" || comm == "xdg-open" || comm == "sh" || comm == "sleep")
            return false;
    }
    return true;
}
} // namespace vlk::test
