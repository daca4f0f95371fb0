#pragma once

#include "DecodedFrames.h"
#include "LossBudget.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

namespace vlk::platform
{
// A reader of compressed audio. Its header's length is a hint (a stream cut short, a lying
// header, a frame count the encoder never wrote): how many frames the file holds is known only
// once every packet is decoded, which the opener has countFrames do before anyone reads. Past
// that, lengthInSamples is the true count.
//
// Every read yields what one decode of the whole file from its start yields at that place: a read
// further on decodes on to it, and a read further back decodes again from the start. No time stamp
// places audio; a decoder may only add silence where packets were lost, within `budget`, and
// hands it out as it is read like any other audio, so memory stays flat whatever a file claims.
// A read the stream ends short of (the file cut after it was counted) answers false. One thread
// at a time.
class DecodingReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    // Decodes the whole file, counting the frames it yields, and sets lengthInSamples to the
    // count and `losses` to what was lost on the way; false when `cancel` answered true first,
    // which it is asked between stretches of decoding.
    bool countFrames (const std::function<bool()>& cancel);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) final;

    // The frames the header says the file holds, -1 where it says none or only estimates them.
    juce::int64 claimedFrames = -1;
    // How far a whole file's count may lie from its claim: the codec's delay and padding.
    juce::int64 claimSlack = 0;
    // Set when the file cannot be read right, to follow its name ("has a FLAC header of 8 bits
    // a sample, while its frames hold 16").
    juce::String refusal;

    // Packets lost on the way through the file (that failed to decode or went missing), and the
    // frames of silence that stand in for them; known once the frames are counted.
    struct Losses
    {
        juce::int64 packets = 0, silentFrames = 0;
    };
    Losses losses;
    // What the decoder calls one lost packet, for a warning: "damaged frame".
    juce::String lostPacketName = "damaged packet";

protected:
    // What the decoder has yielded from `position` on, in the first part's rate and channels.
    DecodedFrames decoded;
    // Bounds the silence standing in for lost packets; started again with every pass.
    LossBudget budget;
    // Silence is handed out in stretches of at most this many frames.
    static constexpr juce::int64 kSilenceStretch = 65536;

    // `packets` were lost, and `frames` of silence (at the file's rate) stand in for them.
    void noteLoss (juce::int64 packets, juce::int64 frames) noexcept
    {
        passLosses.packets += packets;
        passLosses.silentFrames += frames;
    }

    // Makes the decoder start again at the file's first sample, as it was first opened.
    virtual bool restart() = 0;
    // Decodes the next stretch into `decoded`; false once the stream has ended.
    virtual bool decodeNext() = 0;

private:
    juce::int64 position = 0; // the file's frame at the front of `decoded`
    bool ended = false;
    Losses passLosses; // in the pass under way

    bool startOver();
    // Decodes from the start to the end: the frames it yields, nothing when cancelled.
    std::optional<juce::int64> countPass (const std::function<bool()>& cancel);
};
} // namespace vlk::platform
