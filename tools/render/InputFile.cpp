#include "InputFile.h"

#include "RenderOptions.h"
#include "engine/SupportedRates.h"
#include "platform/RegularFileStream.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace vlk::render
{
namespace
{
    std::string hzText (double rate)
    {
        std::ostringstream text;
        text << std::setprecision (10) << rate;
        return text.str();
    }
} // namespace

InputFile::InputFile (const juce::File& file, std::ostream& warnings)
    : name (file.getFullPathName())
{
    const auto path = name.toStdString();
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto opened = vlk::platform::OpenedAudioFile::open (formats, file);
    if (opened.missing)
        throw RenderError ("no such file: " + path);
    if (opened.refusal.isNotEmpty())
        throw RenderError ("input " + path + " " + opened.refusal.toStdString());
    if (opened.reader == nullptr)
        throw RenderError ("not a readable audio file: " + path);
    reader = std::move (opened.reader);
    auto* const watched = opened.watched;
    if (! vlk::engine::isSupportedRate (reader->sampleRate))
        throw RenderError ("unsupported sample rate: " + hzText (reader->sampleRate) +
                           " Hz (supported: " + hzText (vlk::engine::kMinSampleRate) + " to " +
                           hzText (vlk::engine::kMaxSampleRate) + " Hz)");
    if (reader->numChannels < 1 || reader->numChannels > 2)
    {
        // The framework's AIFF reader takes the header's 16-bit channel count as signed, so that
        // 65535 arrives as 4294967295: say what the header holds.
        throw RenderError ("expected a mono or stereo file, got " + std::to_string (reader->numChannels & 0xffffu) +
                           " channels");
    }
    piece.setSize ((int) reader->numChannels, kPieceFrames);

    // A header may claim more than the file holds. Samples read straight from the file take at
    // least a byte a frame, so the file's size bounds them; whether the file holds them all
    // shows in its last frame.
    const juce::int64 claimed = reader->lengthInSamples;
    frames = watched != nullptr ? std::min (claimed, watched->getTotalLength()) : claimed;
    if (watched == nullptr || frames == 0)
        return;
    watched->watch();
    fill (frames - 1, 1);
    if (! watched->cutShort())
        return;

    // Read to the file's real end, as the common audio tools do: from the start until a read
    // comes short, the frames delivered whole are what the file holds.
    watched->watch();
    juce::int64 asked = 0;
    while (asked < frames && ! watched->cutShort())
    {
        const int n = (int) std::min<juce::int64> (kPieceFrames, frames - asked);
        fill (asked, n);
        asked += n;
    }
    const auto bytesPerFrame = std::max<juce::int64> (watched->bytesAsked() / asked, 1);
    frames = watched->bytesDelivered() / bytesPerFrame;
    pieceFrames = 0; // what the reader made up past the end is not kept
    warnings << "render: warning: " << path << " holds " << frames << " of the " << claimed
             << " frames its header claims; read to the file's end\n";
}

void InputFile::fill (juce::int64 start, int n)
{
    if (! reader->read (&piece, 0, n, start, true, true))
        throw RenderError ("could not read " + name.toStdString());
    pieceStart = start;
    pieceFrames = n;
}

void InputFile::read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 start, int n)
{
    for (int done = 0; done < n;)
    {
        const auto at = start + done;
        if (at >= frames)
        {
            for (int c = 0; c < 2; ++c)
                dest.clear (c, destStart + done, n - done);
            return;
        }
        if (at < pieceStart || at >= pieceStart + pieceFrames)
            fill (at, (int) std::min<juce::int64> (kPieceFrames, frames - at));
        const int offset = (int) (at - pieceStart);
        const int count = std::min (n - done, pieceFrames - offset);
        for (int c = 0; c < 2; ++c)
            dest.copyFrom (c, destStart + done, piece, std::min (c, piece.getNumChannels() - 1), offset, count);
        done += count;
    }
}
} // namespace vlk::render
