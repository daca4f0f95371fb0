/*
 * Decodes AAC, MP4 and CAF audio with FFmpeg and hands it to JUCE as 32-bit float. createReaderFor
 * wraps the caller's stream in a reader whose open() builds a chain: stream callbacks, demuxer,
 * decoder, then a converter to planar float. From then on readSamples pulls. It seeks if the
 * wanted sample is out of reach, decodes frames into one queue per channel, drops what lies before
 * the start and copies the rest. The queues and the file position of their front are the state
 * shared by reading, seeking and decoding, so they must change together. open() must succeed
 * before any read.
 */
#include "FfmpegAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <deque>

namespace vlk::platform
{
namespace
{
    constexpr int ioBufferSize = 32768;

    // Decoders a reference file may use: AAC and ALAC in MPEG-4 and CAF, MP3 and PCM in CAF.
    bool allowedCodec (AVCodecID id)
    {
        switch (id)
        {
            case AV_CODEC_ID_AAC:
            case AV_CODEC_ID_ALAC:
            case AV_CODEC_ID_MP3:
            case AV_CODEC_ID_PCM_S16LE:
            case AV_CODEC_ID_PCM_S16BE:
            case AV_CODEC_ID_PCM_S24LE:
            case AV_CODEC_ID_PCM_S24BE:
            case AV_CODEC_ID_PCM_S32LE:
            case AV_CODEC_ID_PCM_S32BE:
            case AV_CODEC_ID_PCM_F32LE:
            case AV_CODEC_ID_PCM_F32BE:
            case AV_CODEC_ID_PCM_F64LE:
            case AV_CODEC_ID_PCM_F64BE:
            case AV_CODEC_ID_PCM_S8:
            case AV_CODEC_ID_PCM_U8:
                return true;
            default:
                return false;
        }
    }

    // Keeps two rules between calls: the queues in decoded are equally long, so decoded[0] answers
    // for all of them, and position is the file sample at their front, or negative after a seek
    // until a frame arrives.
    class FfmpegReader : public juce::AudioFormatReader
    {
    public:
        FfmpegReader (juce::InputStream* stream)
            : AudioFormatReader (stream, "FFmpeg")
        {
        }

        // Copes with an open() that stopped halfway, since FFmpeg's free functions accept null
        // pointers. The base class deletes the input stream only after this body has run, so the
        // callbacks' stream outlives the contexts that use it.
        ~FfmpegReader() override
        {
            swr_free (&resampler);
            av_frame_free (&frame);
            av_packet_free (&packet);
            avcodec_free_context (&decoder);
            if (container != nullptr)
                avformat_close_input (&container);
            if (io != nullptr)
            {
                // With custom I/O, closing the container leaves io alone, so it is freed here. The
                // buffer is reached through io because FFmpeg may have replaced the one open()
                // allocated.
                av_freep (&io->buffer);
                avio_context_free (&io);
            }
        }

        bool open()
        {
            auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
            // The stream is passed as the opaque pointer that both callbacks cast back. The 0 and
            // the null write callback make the context read-only.
            io = avio_alloc_context (ioBuffer, ioBufferSize, 0, input, readPacket, nullptr, seekStream);
            container = avformat_alloc_context();
            if (ioBuffer == nullptr || io == nullptr || container == nullptr)
            {
                // Until io exists nothing else owns the buffer; afterwards the destructor frees it
                // through io.
                if (io == nullptr)
                    av_free (ioBuffer);
                return false;
            }
            container->pb = io;
            container->flags |= AVFMT_FLAG_CUSTOM_IO;

            AVDictionary* options = nullptr;
            // These are FFmpeg's demuxer names, not file extensions: "mov" also covers .mp4 and
            // .m4a.
            av_dict_set (&options, "format_whitelist", "mov,aac,caf", 0);
            const int opened = avformat_open_input (&container, nullptr, nullptr, &options);
            av_dict_free (&options);
            if (opened < 0)
                return false; // avformat_open_input frees the context on failure
            // Reads ahead into the file to fill in what the header does not state, which matters
            // for raw AAC, as it has no file header.
            if (avformat_find_stream_info (container, nullptr) < 0)
                return false;

            const AVCodec* codec = nullptr;
            streamIndex = av_find_best_stream (container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
            if (streamIndex < 0 || codec == nullptr)
                return false;
            auto* stream = container->streams[streamIndex];
            if (! allowedCodec (stream->codecpar->codec_id))
                return false;

            decoder = avcodec_alloc_context3 (codec);
            if (decoder == nullptr || avcodec_parameters_to_context (decoder, stream->codecpar) < 0 ||
                avcodec_open2 (decoder, codec, nullptr) < 0)
                return false;

            const int channels = decoder->ch_layout.nb_channels;
            if (channels < 1 || decoder->sample_rate <= 0)
                return false;

            AVChannelLayout outLayout;
            av_channel_layout_default (&outLayout, channels);
            // Changes the sample format to planar float and keeps the rate, so a frame of 1024
            // samples gives 1024 back. appendFrame sizes its buffer on that.
            const int made =
                swr_alloc_set_opts2 (&resampler, &outLayout, AV_SAMPLE_FMT_FLTP, decoder->sample_rate,
                                     &decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
            av_channel_layout_uninit (&outLayout);
            if (made < 0 || swr_init (resampler) < 0)
                return false;

            frame = av_frame_alloc();
            packet = av_packet_alloc();
            if (frame == nullptr || packet == nullptr)
                return false;

            sampleRate = decoder->sample_rate;
            numChannels = (unsigned int) channels;
            bitsPerSample = 32;
            // Tells JUCE that the int pointers given to readSamples really point to floats.
            usesFloatingPointData = true;

            double seconds = 0.0;
            if (stream->duration != AV_NOPTS_VALUE)
                seconds = (double) stream->duration * av_q2d (stream->time_base);
            else if (container->duration != AV_NOPTS_VALUE)
                seconds = (double) container->duration / AV_TIME_BASE;
            // A duration of 441000 in a time base of 1/44100 is 10 seconds, or 441000 samples at
            // 44100 Hz. Rounding absorbs the error of going through a double. With no duration
            // stated the length stays 0 and open() fails.
            lengthInSamples = (juce::int64) std::llround (seconds * sampleRate);
            // Time stamps may not begin at zero. Taking this off them makes file sample 0 the
            // start of the stream; seekTo adds it back.
            startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            decoded.resize (numChannels);
            return lengthInSamples > 0;
        }

        // Leaves the samples it returns in the queue, with position at the requested start, so
        // reading the same place again needs no seek. Past the end of the audio it still succeeds,
        // with silence.
        bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                          juce::int64 startSampleInFile, int numSamples) override
        {
            // A gap of up to one second forward is decoded through and dropped. Anything before
            // the queue's front, or further ahead, seeks: at 44100 Hz with position 0, sample
            // 20000 decodes on and sample 50000 seeks.
            if (startSampleInFile < position || startSampleInFile > position + (juce::int64) sampleRate)
                if (! seekTo (startSampleInFile))
                    return false;

            // Drop decoded samples before the start, then decode until enough are queued.
            while (true)
            {
                const auto queued = (juce::int64) decoded[0].size();
                if (position + queued > startSampleInFile)
                {
                    // With position 1000, 1024 samples queued and a start of 1500, 500 are dropped
                    // and 524 stay, enough for a request of 512 but not for 600.
                    const auto skip = (size_t) std::max<juce::int64> (0, startSampleInFile - position);
                    dropFront (skip);
                    if ((juce::int64) decoded[0].size() >= numSamples || finished)
                        break;
                }
                else
                {
                    // Everything queued lies before the start. Dropping it moves position to the
                    // end of the queue, which is where the next frame belongs.
                    dropFront ((size_t) queued);
                    if (finished)
                        break;
                }
                if (! decodeMore())
                    return false;
            }

            const int available = (int) std::min<size_t> (decoded[0].size(), (size_t) numSamples);
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (destChannels[c] == nullptr)
                    continue;
                auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
                // Destination channels beyond the file's own repeat its last one, so a mono file
                // fills both sides of a stereo buffer.
                const auto& source = decoded[(size_t) std::min (c, (int) numChannels - 1)];
                std::copy_n (source.begin(), available, dest);
                std::fill (dest + available, dest + numSamples, 0.0f);
            }
            return true;
        }

    private:
        AVIOContext* io = nullptr;
        AVFormatContext* container = nullptr;
        AVCodecContext* decoder = nullptr;
        SwrContext* resampler = nullptr;
        AVFrame* frame = nullptr;
        AVPacket* packet = nullptr;
        int streamIndex = -1;
        juce::int64 startPts = 0;
        juce::int64 position = 0; // file position of decoded[c][0]
        // The decoder has handed out its last frame. Only a seek clears this.
        bool finished = false;
        std::vector<std::deque<float>> decoded;
        std::vector<float> convertBuffer;

        // FFmpeg expects AVERROR_EOF rather than 0 at the end, so a read that yields nothing,
        // failed or not, counts as the end of the file.
        static int readPacket (void* opaque, uint8_t* buffer, int size)
        {
            const int got = static_cast<juce::InputStream*> (opaque)->read (buffer, size);
            return got > 0 ? got : AVERROR_EOF;
        }

        static int64_t seekStream (void* opaque, int64_t offset, int whence)
        {
            auto* stream = static_cast<juce::InputStream*> (opaque);
            // A question about the size, not a move: the stream's position must stay as it is.
            if (whence == AVSEEK_SIZE)
                return stream->getTotalLength();
            whence &= ~AVSEEK_FORCE;
            const auto target = whence == SEEK_CUR   ? stream->getPosition() + offset
                                : whence == SEEK_END ? stream->getTotalLength() + offset
                                                     : offset;
            return stream->setPosition (target) ? stream->getPosition() : -1;
        }

        // The erase is capped at the queue's length but position moves by the full count, so
        // callers must not pass more than is queued. A count of 0 keeps the negative position that
        // follows a seek.
        void dropFront (size_t count)
        {
            for (auto& channel : decoded)
                channel.erase (channel.begin(), channel.begin() + (std::ptrdiff_t) std::min (count, channel.size()));
            position += (juce::int64) count;
        }

        bool seekTo (juce::int64 sample)
        {
            auto* stream = container->streams[streamIndex];
            // A second early, so the decoder has settled when the wanted sample arrives.
            const auto earlier = std::max<juce::int64> (0, sample - (juce::int64) sampleRate);
            const auto ts = av_rescale_q (earlier, AVRational { 1, (int) sampleRate }, stream->time_base) + startPts;
            // The backward flag picks a point at or before the time asked for; readSamples then
            // decodes up to the wanted sample and drops the lead-in.
            if (av_seek_frame (container, streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
                return false;
            // Besides discarding frames from the old place, this lets a decoder that was drained
            // at the end take packets again.
            avcodec_flush_buffers (decoder);
            for (auto& channel : decoded)
                channel.clear();
            finished = false;
            position = -1; // set from the first decoded frame's time stamp
            return true;
        }

        // Decodes at least one more frame into the queue; false on a decoding error.
        bool decodeMore()
        {
            // The decoder is asked for a frame before it is given a packet, as one packet may
            // yield several frames or none. Only EAGAIN, its request for more input, leads to a
            // read.
            while (true)
            {
                const int received = avcodec_receive_frame (decoder, frame);
                if (received == 0)
                {
                    appendFrame();
                    return true;
                }
                if (received == AVERROR_EOF)
                {
                    // Still a success: readSamples sees the flag and stops asking.
                    finished = true;
                    return true;
                }
                if (received != AVERROR (EAGAIN))
                    return false;

                const int read = av_read_frame (container, packet);
                if (read == AVERROR_EOF)
                {
                    avcodec_send_packet (decoder, nullptr); // drain
                    continue;
                }
                if (read < 0)
                    return false;
                // Packets of other streams, such as video, count as sent and are dropped.
                const bool ours = packet->stream_index == streamIndex;
                const int sent = ours ? avcodec_send_packet (decoder, packet) : 0;
                av_packet_unref (packet);
                if (sent < 0 && sent != AVERROR (EAGAIN))
                    return false;
            }
        }

        void appendFrame()
        {
            // Only the first frame after a seek is placed by its time stamp; otherwise position
            // follows from counting samples.
            if (position < 0)
            {
                auto* stream = container->streams[streamIndex];
                const auto pts =
                    frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : startPts;
                position = std::max<juce::int64> (
                    0, av_rescale_q (pts - startPts, stream->time_base, AVRational { 1, (int) sampleRate }));
            }

            const int count = frame->nb_samples;
            convertBuffer.resize ((size_t) count * numChannels);
            std::vector<uint8_t*> planes (numChannels);
            // The channels lie one after another in a single buffer: with two channels of 1024
            // samples, the second starts at 1024.
            for (unsigned c = 0; c < numChannels; ++c)
                planes[c] = reinterpret_cast<uint8_t*> (convertBuffer.data() + (size_t) c * (size_t) count);
            const int converted = swr_convert (resampler, planes.data(), count,
                                               const_cast<const uint8_t**> (frame->extended_data), count);
            for (unsigned c = 0; c < numChannels && converted > 0; ++c)
                decoded[c].insert (decoded[c].end(), convertBuffer.begin() + (std::ptrdiff_t) c * count,
                                   convertBuffer.begin() + (std::ptrdiff_t) c * count + converted);
            av_frame_unref (frame);
        }
    };
} // namespace

FfmpegAudioFormat::FfmpegAudioFormat()
    : AudioFormat ("FFmpeg audio", juce::StringArray { ".m4a", ".aac", ".caf", ".mp4" })
{
    // The level holds for all use of FFmpeg in the process, not just for this format.
    av_log_set_level (AV_LOG_QUIET); // failures reach the user as a status, never as console noise
}

// On success the reader owns the stream and the caller owns the reader. On failure the reader is
// destroyed here and takes the stream with it, unless its input is cleared first.
juce::AudioFormatReader* FfmpegAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                             bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    auto reader = std::make_unique<FfmpegReader> (sourceStream);
    if (reader->open())
        return reader.release();
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr; // the caller keeps its stream
    return nullptr;
}
} // namespace vlk::platform
