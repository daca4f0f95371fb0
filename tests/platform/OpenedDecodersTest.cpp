// A hostile file reaches no decoder but its audio's: while FFmpeg probes a file it would open a
// decoder for every stream, a cover picture's or a video track's too. This program wraps FFmpeg's
// avcodec_open2 to see every decoder that opens, whoever asks for it.
#include "platform/OpenedAudioFile.h"
#include "support/AudioFiles.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <mutex>
#include <set>
#include <string>

extern "C"
{
#include <libavcodec/avcodec.h>
}

namespace
{
std::mutex openedLock;
std::set<std::string> opened;
} // namespace

// The shared library's callers reach this one first (the program's symbols come before the
// libraries'), and it hands every call on.
extern "C" __attribute__ ((visibility ("default"))) int avcodec_open2 (AVCodecContext* context, const AVCodec* codec,
                                                                       AVDictionary** options)
{
    using Open = int (*) (AVCodecContext*, const AVCodec*, AVDictionary**);
    static const auto next = reinterpret_cast<Open> (dlsym (RTLD_NEXT, "avcodec_open2"));
    const int result = next (context, codec, options);
    if (result >= 0 && context->codec != nullptr)
    {
        const std::lock_guard<std::mutex> hold (openedLock);
        opened.insert (context->codec->name);
    }
    return result;
}

namespace vlk::test
{
TEST (OpenedDecoders, OnlyTheAudiosDecoderOpensWhateverElseTheFileCarries)
{
    if (! juce::File (kFfmpeg).existsAsFile())
        GTEST_SKIP() << "ffmpeg is not installed (the setup script installs it)";
    TempFolder temp;
    juce::WavAudioFormat wav;
    const auto tone = sine (440.0, 48000.0, 48000, 0.5f);
    const auto source = writeAudioFile (temp.path.getChildFile ("tone.wav"), wav, bufferOf (tone, &tone), 48000.0, 16);
    const juce::StringArray picture { "-f",
                                      "lavfi",
                                      "-i",
                                      "color=c=red:size=32x32:duration=0.1",
                                      "-frames:v",
                                      "1",
                                      "-map",
                                      "0:a",
                                      "-map",
                                      "1:v",
                                      "-c:v",
                                      "png",
                                      "-disposition:v",
                                      "attached_pic" };
    const juce::StringArray video { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1", "-c:v", "mpeg4" };
    const struct
    {
        const char* name;
        juce::StringArray options;
        const char* decoder;
    } cases[] = {
        { "cover.mp3", picture, "mp3float" },
        { "cover.m4a", picture, "aac" },
        { "video.mp4", video, "aac" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.path.getChildFile (c.name);
        ASSERT_EQ (encodeWithFfmpeg (source, c.options, file), "");

        {
            const std::lock_guard<std::mutex> hold (openedLock);
            opened.clear();
        }
        const auto read = platform::OpenedAudioFile::open (file);
        ASSERT_NE (read.reader, nullptr) << read.refusal;
        EXPECT_GT (readAll (*read.reader).getRMSLevel (0, 0, 48000), 0.3f);
        const std::lock_guard<std::mutex> hold (openedLock);
        EXPECT_EQ (opened, std::set<std::string> { c.decoder });
    }
}
} // namespace vlk::test
