#pragma once

#include "UserPath.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <vector>

namespace vlk::render
{
// A file written beside the one it replaces, under a hidden name the user can recognise
// (".NAME.render-XXXXXX.tmp", NAME cut short where the whole would be longer than the folder
// takes a name), and renamed over it once complete, so the old file stays whole until then; the
// folder is synced after the rename, so the replacement survives a power cut too. A new file
// takes the mode the user's umask leaves of 0666, as cp's would; a replacement takes the old
// file's mode and, where allowed, its group. A symlink at the name is written through (the
// temporary stands beside the link's target and replaces the target), as the kernel follows it
// (UserPath::destination: not another user's link in a sticky folder). Every write goes out in
// full or leaves the system's error, which commit() reports. OUT, the saved state and the
// snapshot are all written through it.
// Message thread only, and one at a time: the signal handlers know of one temporary (OUT's
// stands during the render only, a state is saved before it and the snapshot after it).
class ReplacementFile : public juce::OutputStream
{
public:
    // Creates the temporary, after refusing all refuse() refuses. `what` says what the file
    // holds, for the messages: empty for OUT ("output NAME is read-only", "cannot write NAME"),
    // else "the state" ("cannot write the state to NAME: it is read-only").
    explicit ReplacementFile (const UserPath& file, std::string what = {});
    // Removes the temporary unless it was committed.
    ~ReplacementFile() override;

    // Once a write has failed, says why as a RenderError.
    void checkWrites() const;
    // Writes out what is buffered, syncs and closes the temporary and checks that all of it
    // reached the file; only then renames it over the file it replaces.
    void commit();

    // Refuses as a RenderError, with the system's reason, creating nothing: a path the system
    // finds no folder for, or that names a folder (a trailing slash, "." or ".."); a symlink the
    // kernel's protected_symlinks rule would not follow; a file at the path (symlinks followed)
    // that is no regular file (a folder, a FIFO, a device: judged by its type alone, never
    // opened, never replaced); an existing file the user may not write; another user's file in a
    // sticky folder (which only its owner, the folder's or a process with CAP_FOWNER may
    // replace); a name longer than the folder takes; a folder the user may not create files in.
    static void refuse (const UserPath& file, const std::string& what = {});

    // The whole of a small file (a state, a picture): `write` writes it into the temporary,
    // which is then committed. Refuses as the constructor and commit() do, and where `write`
    // returns false.
    static void writeWhole (const UserPath& file, const std::string& what,
                            const std::function<bool (juce::OutputStream&)>& write);

    // From here on, SIGINT, SIGTERM and SIGHUP remove the temporary (when one stands) and then
    // end the process as the signal would (a shell reports 128 + the signal). A signal the
    // process ignores stays ignored.
    static void removeWhenSignalled();
    // Removes the temporary, when one stands, for a process about to end at once (_Exit) on
    // any thread; async-signal-safe, as the handlers' removal it shares.
    static void removeBeforeExit() noexcept;

    bool write (const void* data, size_t bytes) override;
    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position + (juce::int64) buffer.size(); }

private:
    std::string name; // the path as the user gave it, for the messages
    std::string what; // what the file holds, for the messages; empty for OUT
    std::string target, folder, temporary;
    int handle = -1;
    bool standing = false; // the temporary exists and is ours to remove
    int error = 0;         // the first write's errno
    juce::int64 position = 0;
    std::vector<char> buffer;

    bool drain();
    // Syncs the folder, so that the rename reaches the disk.
    void syncFolder() const;
    bool writeOut (const char* data, size_t bytes);
    void remove();
};
} // namespace vlk::render
