#include "FfmpegReader.h"

#include "FiniteSamples.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace vlk::platform
{
namespace
{
    constexpr int ioBufferSize = 32768;
    // Failures in a row (packets that cannot be read or decoded) after which the stream is taken to end.
    constexpr int kMaxFailures = 1000;

    // Decoders a file may use: FLAC, MP3, AAC and ALAC, and PCM in CAF.
    bool allowedCodec (AVCodecID id)
    {
        switch (id)
        {
            case AV_CODEC_ID_FLAC:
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

    // FFmpeg numbers its PCM codecs in one block, before the ADPCM ones.
    bool isPcm (AVCodecID id)
    {
        return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT;
    }

    // The bits a sample that a FLAC frame's header states; 0 where it leaves them to STREAMINFO.
    int flacFrameBits (const AVPacket& packet)
    {
        static constexpr int kBits[8] = { 0, 8, 12, 0, 16, 20, 24, 32 };
        if (packet.size < 4 || packet.data[0] != 0xff || (packet.data[1] & 0xfe) != 0xf8)
            return 0;
        return kBits[(packet.data[3] >> 1) & 7];
    }

    int readPacket (void* opaque, uint8_t* buffer, int size)
    {
        const int got = static_cast<juce::InputStream*> (opaque)->read (buffer, size);
        return got > 0 ? got : AVERROR_EOF;
    }

    int64_t seekStream (void* opaque, int64_t offset, int whence)
    {
        auto* stream = static_cast<juce::InputStream*> (opaque);
        if (whence == AVSEEK_SIZE)
            return stream->getTotalLength();
        whence &= ~AVSEEK_FORCE;
        const auto target = whence == SEEK_CUR   ? stream->getPosition() + offset
                            : whence == SEEK_END ? stream->getTotalLength() + offset
                                                 : offset;
        return target >= 0 && stream->setPosition (target) ? stream->getPosition() : -1;
    }
} // namespace

// One pass over the file: the demuxer and the decoder, made again to start over.
struct FfmpegReader::Session
{
    AVIOContext* io = nullptr;
    AVFormatContext* container = nullptr;
    AVCodecContext* decoder = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    bool draining = false;

    ~Session()
    {
        av_frame_free (&frame);
        av_packet_free (&packet);
        avcodec_free_context (&decoder);
        if (container != nullptr)
            avformat_close_input (&container);
        if (io != nullptr)
        {
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }

    AVStream& stream() const { return *container->streams[streamIndex]; }
};

FfmpegReader::FfmpegReader (juce::InputStream* stream, const char* demuxerNames)
    : DecodingReader (stream, "FFmpeg")
    , demuxers (demuxerNames)
    , originPts (AV_NOPTS_VALUE)
    , nextPts (AV_NOPTS_VALUE)
{
}

FfmpegReader::~FfmpegReader()
{
    session.reset();
    swr_free (&resampler);
}

std::unique_ptr<FfmpegReader> FfmpegReader::open (juce::InputStream* stream, const char* demuxers)
{
    static const bool quiet = []
    {
        av_log_set_level (AV_LOG_QUIET); // failures reach the user as a reason, never as console noise
        return true;
    }();
    juce::ignoreUnused (quiet);

    std::unique_ptr<FfmpegReader> reader (new FfmpegReader (stream, demuxers));
    if (! reader->start())
    {
        reader->input = nullptr; // the caller keeps its stream
        return nullptr;
    }

    const auto& s = *reader->session;
    const auto codec = s.stream().codecpar->codec_id;
    reader->flac = codec == AV_CODEC_ID_FLAC;
    reader->pcm = isPcm (codec);
    reader->streamBits = s.stream().codecpar->bits_per_raw_sample;
    if (! reader->decodeMore())
    {
        reader->refusal = reader->contradictingBits > 0
                              ? "has a FLAC header of " + juce::String (reader->streamBits) +
                                    " bits a sample, while its frames hold " + juce::String (reader->contradictingBits)
                              : juce::String ("holds no audio that decodes");
        return reader;
    }

    // Only a length the header states is a claim: an estimate from the bitrate is not.
    const auto& audio = s.stream();
    if (s.container->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && audio.duration > 0 &&
        audio.time_base.num > 0 && audio.time_base.den > 0)
        reader->claimedFrames = av_rescale_q (audio.duration, audio.time_base, AVRational { 1, reader->frameRate });
    // FLAC's header counts its samples exactly; the other codecs count whole packets, which
    // include an encoder's delay and padding.
    reader->claimSlack = reader->flac ? 0 : 2 * std::max (s.decoder->frame_size, 1152);
    reader->lengthInSamples = std::max<juce::int64> (reader->claimedFrames, 0);
    return reader;
}

bool FfmpegReader::start()
{
    session.reset();
    finished = false;
    position = 0;
    nextPts = AV_NOPTS_VALUE;
    for (auto& channel : decoded)
        channel.clear();
    input->setPosition (0);

    auto s = std::make_unique<Session>();
    auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
    if (ioBuffer == nullptr)
        return false;
    s->io = avio_alloc_context (ioBuffer, ioBufferSize, 0, input, readPacket, nullptr, seekStream);
    if (s->io == nullptr)
    {
        av_free (ioBuffer);
        return false;
    }
    s->container = avformat_alloc_context();
    if (s->container == nullptr)
        return false;
    s->container->pb = s->io;
    s->container->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVDictionary* options = nullptr;
    av_dict_set (&options, "format_whitelist", demuxers, 0);
    const int opened = avformat_open_input (&s->container, nullptr, nullptr, &options);
    av_dict_free (&options);
    if (opened < 0)
        return false; // avformat_open_input has freed the context
    if (avformat_find_stream_info (s->container, nullptr) < 0)
        return false;

    const AVCodec* codec = nullptr;
    s->streamIndex = av_find_best_stream (s->container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (s->streamIndex < 0 || codec == nullptr || ! allowedCodec (s->stream().codecpar->codec_id))
        return false;
    s->decoder = avcodec_alloc_context3 (codec);
    if (s->decoder == nullptr || avcodec_parameters_to_context (s->decoder, s->stream().codecpar) < 0 ||
        avcodec_open2 (s->decoder, codec, nullptr) < 0)
        return false;
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (s->frame == nullptr || s->packet == nullptr)
        return false;
    // A damaged FLAC frame fails its checksum and is dropped, rather than played as noise.
    if (s->decoder->codec_id == AV_CODEC_ID_FLAC)
        s->decoder->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
    session = std::move (s);
    return true;
}

bool FfmpegReader::rewind()
{
    return ! decoded.empty() && start();
}

juce::int64 FfmpegReader::skipAhead()
{
    if (! decodeMore())
        return 0;
    const auto frames = decoded[0].size();
    dropFront (frames);
    return (juce::int64) frames;
}

bool FfmpegReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;

    bool ready = session != nullptr && ! decoded.empty();
    if (ready && (startSampleInFile < position || startSampleInFile > position + (juce::int64) sampleRate))
        ready = seekTo (startSampleInFile);

    // Drop decoded samples before the start, then decode until enough are queued.
    while (ready)
    {
        const auto queued = (juce::int64) decoded[0].size();
        if (position + queued > startSampleInFile)
        {
            dropFront ((size_t) std::max<juce::int64> (0, startSampleInFile - position));
            if ((juce::int64) decoded[0].size() >= numSamples)
                break;
        }
        else
        {
            dropFront ((size_t) queued);
        }
        if (finished || ! decodeMore())
            break;
    }

    const int available = ready ? (int) std::min<size_t> (decoded[0].size(), (size_t) numSamples) : 0;
    for (int c = 0; c < numDestChannels; ++c)
    {
        if (destChannels[c] == nullptr)
            continue;
        auto* dest = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
        const auto& source = decoded[(size_t) std::min (c, (int) numChannels - 1)];
        std::copy_n (source.begin(), available, dest);
        std::fill (dest + available, dest + numSamples, 0.0f);
    }
    return ready;
}

bool FfmpegReader::seekTo (juce::int64 sample)
{
    // A second early, so the decoder has settled when the wanted sample arrives; from the start
    // the file is opened again, so that a read from there yields what the first did.
    const auto earlier = std::max<juce::int64> (0, sample - (juce::int64) sampleRate);
    if (earlier == 0)
        return start();
    auto& s = *session;
    const auto ts = av_rescale_q (earlier, AVRational { 1, frameRate }, s.stream().time_base) + originPts;
    if (av_seek_frame (s.container, s.streamIndex, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return start(); // a stream without an index is decoded from its start
    avcodec_flush_buffers (s.decoder);
    for (auto& channel : decoded)
        channel.clear();
    finished = s.draining = false;
    position = -1; // set from the first decoded frame's time stamp
    nextPts = AV_NOPTS_VALUE;
    return true;
}

bool FfmpegReader::decodeMore()
{
    auto& s = *session;
    int failures = 0;
    while (! finished)
    {
        const int received = avcodec_receive_frame (s.decoder, s.frame);
        if (received == 0)
        {
            const bool taken = accept (*s.frame);
            if (taken)
                queue (*s.frame);
            av_frame_unref (s.frame);
            if (taken)
                return true;
            ++failures;
        }
        else if (received == AVERROR_EOF || (received != AVERROR (EAGAIN) && s.draining))
        {
            finished = true;
        }
        else if (received != AVERROR (EAGAIN))
        {
            ++failures; // a damaged packet, which the decoder has dropped
        }
        else if (s.draining || failures > kMaxFailures || ! sendNextPacket (failures))
        {
            // At the end of the packets, the decoder hands out what it still holds.
            if (s.draining)
                finished = true;
            s.draining = true;
            avcodec_send_packet (s.decoder, nullptr);
        }
    }
    return false;
}

bool FfmpegReader::sendNextPacket (int& failures)
{
    auto& s = *session;
    const int read = av_read_frame (s.container, s.packet);
    if (read < 0)
    {
        // Past the file's last byte nothing more comes; before it, a packet that cannot be read
        // is skipped.
        ++failures;
        return read != AVERROR_EOF && avio_feof (s.container->pb) == 0;
    }
    if (s.packet->stream_index == s.streamIndex)
    {
        if (flac)
            if (const int bits = flacFrameBits (*s.packet); bits > 0 && streamBits > 0 && bits != streamBits)
                contradictingBits = bits;
        if (avcodec_send_packet (s.decoder, s.packet) < 0)
            ++failures;
    }
    av_packet_unref (s.packet);
    return true;
}

bool FfmpegReader::accept (const AVFrame& frame)
{
    const int channels = frame.ch_layout.nb_channels;
    if (frame.nb_samples <= 0 || channels < 1 || frame.sample_rate <= 0)
        return false;
    if (frameFormat >= 0)
        return frame.format == frameFormat && frame.sample_rate == frameRate && channels == frameChannels;

    // The first frame says what the audio is. Its channels are converted as they stand, never mixed.
    auto* layout = const_cast<AVChannelLayout*> (&frame.ch_layout); // read only, whatever the signature says
    const int made = swr_alloc_set_opts2 (&resampler, layout, AV_SAMPLE_FMT_FLTP, frame.sample_rate, layout,
                                          (AVSampleFormat) frame.format, frame.sample_rate, 0, nullptr);
    if (made < 0 || swr_init (resampler) < 0)
    {
        swr_free (&resampler);
        return false;
    }
    frameFormat = frame.format;
    frameRate = frame.sample_rate;
    frameChannels = channels;
    sampleRate = frameRate;
    numChannels = (unsigned int) channels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    decoded.resize ((size_t) channels);
    planes.resize ((size_t) channels);
    return true;
}

void FfmpegReader::queue (AVFrame& frame)
{
    // The first frame's time stamp is the file's first sample; the others place their frames.
    const auto pts = frame.best_effort_timestamp;
    const bool stamped = pts != AV_NOPTS_VALUE;
    if (originPts == AV_NOPTS_VALUE)
        originPts = pts;
    const auto samples = [this] (juce::int64 stamps) {
        return av_rescale_q (stamps, session->stream().time_base, AVRational { 1, frameRate });
    };
    if (position < 0)
    {
        position = stamped && originPts != AV_NOPTS_VALUE ? std::max<juce::int64> (0, samples (pts - originPts)) : 0;
    }
    else if (stamped && nextPts != AV_NOPTS_VALUE && ! pcm)
    {
        // A packet lost to damage leaves a gap in the time stamps: silence there keeps what
        // follows in time. Stamps are set against the packets' own durations, which an encoder's
        // trimmed delay does not shorten; a jump of more than a second is a stamp to distrust.
        // PCM loses no packet, and a container may stamp its packets by a frame count it gets wrong.
        const auto gap = samples (pts - nextPts);
        if (gap > 0 && gap <= frameRate)
            for (auto& channel : decoded)
                channel.insert (channel.end(), (size_t) gap, 0.0f);
    }
    // Where a container gives its packets no duration, the frame's samples are its length.
    const auto length = frame.pkt_duration > 0
                            ? frame.pkt_duration
                            : av_rescale_q (frame.nb_samples, AVRational { 1, frameRate }, session->stream().time_base);
    nextPts = stamped ? pts + length : AV_NOPTS_VALUE;

    const int count = frame.nb_samples;
    convertBuffer.resize ((size_t) count * numChannels);
    for (unsigned c = 0; c < numChannels; ++c)
        planes[c] = convertBuffer.data() + (size_t) c * (size_t) count;
    const int converted = swr_convert (resampler, reinterpret_cast<uint8_t**> (planes.data()), count,
                                       const_cast<const uint8_t**> (frame.extended_data), count);
    for (unsigned c = 0; c < numChannels && converted > 0; ++c)
    {
        silenceNonFinite (planes[c], converted);
        decoded[c].insert (decoded[c].end(), planes[c], planes[c] + converted);
    }
}

void FfmpegReader::dropFront (size_t count)
{
    for (auto& channel : decoded)
        channel.erase (channel.begin(), channel.begin() + (std::ptrdiff_t) std::min (count, channel.size()));
    position += (juce::int64) count;
}
} // namespace vlk::platform
