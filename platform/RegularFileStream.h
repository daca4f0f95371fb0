#pragma once

#include <juce_core/juce_core.h>

namespace vlk::platform
{
// A read-only stream over a regular file. The open never blocks (a FIFO named like audio would
// wait for a writer, and its reader with it), and the type is judged on the open descriptor, not
// on the path, so a file swapped in after a check is seen for what it is. A FIFO, a device or a
// folder is never read from.
class RegularFileStream : public juce::InputStream
{
public:
    explicit RegularFileStream (const juce::File& file);
    ~RegularFileStream() override;

    bool openedOk() const noexcept { return handle >= 0; }
    // Nothing stands at the path (or a folder on the way is missing).
    bool missing() const noexcept { return absent; }
    // Why the file was not opened, to follow its name: "is a FIFO, not a regular file",
    // "is a directory, not a regular file", "cannot be opened (Permission denied)" and the like.
    const juce::String& refusal() const noexcept { return whyNot; }
    // The refusal for a file of this type (a stat's st_mode) that is no regular file: "is a
    // FIFO, not a regular file", judged without opening it.
    static juce::String notRegular (unsigned int mode);

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* dest, int bytes) override;

private:
    int handle = -1;
    juce::int64 length = 0, position = 0;
    bool absent = false;
    juce::String whyNot;
};
} // namespace vlk::platform
