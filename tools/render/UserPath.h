#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace vlk::render
{
// A file named on the command line, found where the system finds it. The folder part of the
// path (everything before its last slash) is resolved by the system at once, symlinks and ".."
// taken as the kernel takes them, and the last component is kept as typed: a symlink there is
// followed by whoever opens the file. The path stays bytes throughout, whatever their encoding,
// so the file opened or written has exactly the name the user typed; the framework's path
// text, which folds ".." and trailing slashes away and reads the bytes as UTF-8, never
// touches it (file() only carries the bytes to code that takes a juce::File).
class UserPath
{
public:
    UserPath() = default;
    // `typed` relative to the working folder, unless it starts with a slash.
    explicit UserPath (std::string typed);

    const std::string& typed() const noexcept { return text; }
    // The file's full path, to open and to print: its folder as the system resolved it and its
    // name. Where the folder does not resolve, or the path names a folder, the path as typed
    // after the working folder, nothing folded.
    const std::string& path() const noexcept { return full; }
    // The folder the file stands in: resolved, or `path` up to its last slash.
    const std::string& folder() const noexcept { return parent; }
    // The last component as typed.
    const std::string& name() const noexcept { return last; }
    // The name's extension with its dot (".wav"), from its last dot on; empty when none.
    std::string extension() const;

    // The last component is empty (a trailing slash), "." or "..": the path names a folder or
    // nothing, never a file.
    bool namesFolder() const noexcept { return folderName; }
    // Why the system finds nothing there before the file itself is looked at (an errno): the
    // folder part does not resolve (ENOENT, ENOTDIR, EACCES, ELOOP ...), or a path that names a
    // folder names none. 0 otherwise.
    int lookupError() const noexcept { return error; }
    // Why the system refuses to create a file at the path (an errno, as open(2) with O_CREAT
    // answers): lookupError(), or for a path that names a folder EISDIR (ENOTDIR where a file
    // stands before the trailing slash). 0 when a file may be created there as far as the path
    // goes.
    int creationError() const noexcept { return creation; }

    // Where a write or a read of the path lands: the symlinks at its name followed to their end,
    // which may not exist yet (a write through a dangling link creates it), its folder resolved
    // where it can be. They are followed as the kernel follows them with fs.protected_symlinks
    // on, whatever this machine's setting: a symlink in a world-writable sticky folder (/tmp)
    // leads on only where we own it or the folder's owner does, so a link another user planted
    // there never leads the tool to a file of ours.
    struct Destination
    {
        std::string path;
        int error = 0; // EACCES for such a link, ELOOP past the kernel's 40 links; else 0
        // For EACCES, the words to follow the file's name: "is another user's symlink in the
        // sticky folder F, which only its owner may follow".
        std::string refusal;
    };
    Destination destination() const;
    // For a file to read: why destination() refuses to lead on, to follow the file's name with the
    // system's reason ("is another user's symlink in the sticky folder F, which only its owner may
    // follow (Permission denied)"); empty where nothing refuses.
    std::string plantedLink() const;
    // Whether the two paths lead to one file: the same destination, or one file by two names.
    bool sameFile (const UserPath& other) const;

    // The same bytes as a juce::File, for code that takes one.
    juce::File file() const;

    // " (No such file or directory)": the system's words for `error`, to follow a message.
    static std::string reason (int error);
    // Whether `bytes` is valid UTF-8.
    static bool isUtf8 (const std::string& bytes) noexcept;
    // A juce::String holding exactly `bytes` (the framework's UTF-8 reader would change what is
    // not UTF-8).
    static juce::String bytesAsString (const char* bytes, size_t size);

private:
    std::string text, full, parent, last;
    bool folderName = false;
    int error = 0, creation = 0;
};
} // namespace vlk::render
