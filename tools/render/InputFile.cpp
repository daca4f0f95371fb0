/*
 * Opens an audio file, refuses what the render cannot use, and then serves stereo blocks from it
 * at arbitrary positions. The constructor settles the reader, the frame count and the size of the
 * one buffer that later reads share. read() walks a request through that buffer, calling fill()
 * whenever the next frame lies outside it, so sequential small blocks touch the file only once per
 * piece. Refusals and failed reads leave as RenderError; mere oddities of the file become lines on
 * the warnings stream.
 */
#include "InputFile.h"

#include "RenderOptions.h"
#include "engine/SupportedRates.h"
#include "platform/OpenedAudioFile.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace vlk::render
{
namespace
{
    std::string hzText (double rate)
    {
        // The stream's default of six significant digits would print 1000000 as 1e+06; ten keep
        // such a rate in plain digits, and 44100 still prints without trailing zeros.
        std::ostringstream text;
        text << std::setprecision (10) << rate;
        return text.str();
    }
} // namespace

InputFile::InputFile (const UserPath& file, std::ostream& warnings)
    : name (file.path())
{
    const auto& path = name;
    if (file.lookupError() != 0)
        throw RenderError ("no such file: " + path + UserPath::reason (file.lookupError()));
    if (const auto planted = file.plantedLink(); ! planted.empty())
        throw RenderError ("input " + path + " " + planted);
    auto opened = vlk::platform::OpenedAudioFile::open (file.file());
    if (opened.missing)
        throw RenderError ("no such file: " + path);
    if (opened.refusal.isNotEmpty())
        throw RenderError ("input " + path + " " + opened.refusal.toStdString());
    if (opened.reader == nullptr)
        throw RenderError ("not a readable audio file: " + path + " (IN may be " +
                           vlk::platform::OpenedAudioFile::readableFormats + ")");
    // Both warnings are taken while `opened` still holds its reader, which the next statement
    // moves out; they are printed only once the rate and channel checks have passed.
    const auto lengthWarning = opened.lengthWarning(), lossWarning = opened.lossWarning();
    reader = std::move (opened.reader);
    if (! vlk::engine::isSupportedRate (reader->sampleRate))
        throw RenderError ("unsupported sample rate: " + hzText (reader->sampleRate) +
                           " Hz (supported: " + hzText (vlk::engine::kMinSampleRate) + " to " +
                           hzText (vlk::engine::kMaxSampleRate) + " Hz)");
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError ("expected a mono or stereo file, got " + std::to_string (reader->numChannels) + " channels");
    piece.setSize ((int) reader->numChannels, kPieceFrames);

    frames = reader->lengthInSamples;
    if (lengthWarning.isNotEmpty())
        warnings << "render: warning: " << path << " " << lengthWarning << "; read to the file's end\n";
    if (lossWarning.isNotEmpty())
        warnings << "render: warning: " << path << ": " << lossWarning << "\n";
}

void InputFile::fill (juce::int64 start, int n)
{
    // LEARN, the render and the snapshot each read IN again: a take that lost frames meanwhile
    // would make OUT and the measured take disagree with each other and with the file, so the
    // run ends here rather than play silence, or less, in their place.
    if (! reader->read (&piece, 0, n, start, true, true))
        throw RenderError ("input " + name + " changed while it was read: it no longer holds the " +
                           std::to_string (frames) + " frames it held when opened");
    // The window moves only after a successful read, so it describes frames that really are in
    // `piece`.
    pieceStart = start;
    pieceFrames = n;
}

void InputFile::read (juce::AudioBuffer<float>& dest, int destStart, juce::int64 start, int n)
{
    for (int done = 0; done < n;)
    {
        const auto at = start + done;
        // Silence fills the whole remainder at once: with 1000 frames, a request for 512 from 768
        // copies 232 and clears the last 280.
        if (at >= frames)
        {
            for (int c = 0; c < 2; ++c)
                dest.clear (c, destStart + done, n - done);
            return;
        }
        // With pieceFrames at 0 the first request misses and loads. A load starts at the wanted
        // frame, not at a multiple of the piece size, and is cut at the end: 100000 frames read in
        // order load as 65536, then 34464.
        if (at < pieceStart || at >= pieceStart + pieceFrames)
            fill (at, (int) std::min<juce::int64> (kPieceFrames, frames - at));
        const int offset = (int) (at - pieceStart);
        // A request may straddle two pieces: 512 frames from 65400 take 136 from the first, then
        // 376 after the reload.
        const int count = std::min (n - done, pieceFrames - offset);
        // For a mono piece the source index is held at 0, so both output channels copy the same
        // one.
        for (int c = 0; c < 2; ++c)
            dest.copyFrom (c, destStart + done, piece, std::min (c, piece.getNumChannels() - 1), offset, count);
        done += count;
    }
}
} // namespace vlk::render
