#include "FfmpegReader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace vlk::platform
{
namespace
{
    constexpr int ioBufferSize = 32768;
    // Failures in a row (packets that cannot be read or decoded) after which the stream is taken to end.
    constexpr int kMaxFailures = 1000;

    // Codecs a file may use: FLAC, MP3, AAC and ALAC, and PCM in CAF.
    constexpr std::array kAllowedCodecs {
        AV_CODEC_ID_FLAC,      AV_CODEC_ID_MP3,       AV_CODEC_ID_AAC,       AV_CODEC_ID_ALAC,
        AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S24BE,
        AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE, AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE,
        AV_CODEC_ID_PCM_F64LE, AV_CODEC_ID_PCM_F64BE, AV_CODEC_ID_PCM_S8,    AV_CODEC_ID_PCM_U8,
    };

    bool allowedCodec (AVCodecID id)
    {
        return std::find (kAllowedCodecs.begin(), kAllowedCodecs.end(), id) != kAllowedCodecs.end();
    }

    // The decoders FFmpeg picks for those codecs, by name: "flac,mp3float,aac,...".
    const std::string& decoderNames()
    {
        static const std::string names = []
        {
            std::string list;
            for (const auto id : kAllowedCodecs)
                if (const auto* codec = avcodec_find_decoder (id))
                    list += (list.empty() ? "" : ",") + std::string (codec->name);
            return list;
        }();
        return names;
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
    bool draining = false, finished = false;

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

    // Opens `input` with only the `demuxerNames` and the allowed decoders; false when none takes it.
    bool open (juce::InputStream& input, const char* demuxerNames)
    {
        input.setPosition (0);
        auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
        if (ioBuffer == nullptr)
            return false;
        io = avio_alloc_context (ioBuffer, ioBufferSize, 0, &input, readPacket, nullptr, seekStream);
        if (io == nullptr)
        {
            av_free (ioBuffer);
            return false;
        }
        container = avformat_alloc_context();
        if (container == nullptr)
            return false;
        container->pb = io;
        container->flags |= AVFMT_FLAG_CUSTOM_IO;

        // While it probes, FFmpeg opens a decoder for every stream it finds: the whitelist keeps
        // those of a cover picture or a video track shut.
        AVDictionary* options = nullptr;
        av_dict_set (&options, "format_whitelist", demuxerNames, 0);
        av_dict_set (&options, "codec_whitelist", decoderNames().c_str(), 0);
        const int opened = avformat_open_input (&container, nullptr, nullptr, &options);
        av_dict_free (&options);
        if (opened < 0)
            return false; // avformat_open_input has freed the context
        if (avformat_find_stream_info (container, nullptr) < 0)
            return false;

        const AVCodec* codec = nullptr;
        streamIndex = av_find_best_stream (container, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (streamIndex < 0 || codec == nullptr || ! allowedCodec (stream().codecpar->codec_id))
            return false;
        decoder = avcodec_alloc_context3 (codec);
        if (decoder == nullptr || avcodec_parameters_to_context (decoder, stream().codecpar) < 0)
            return false;
        // The stamps of frames the decoder trims (an encoder's delay) stay those of their samples.
        decoder->pkt_timebase = stream().time_base;
        // A damaged FLAC frame fails its checksum and is dropped, rather than played as noise.
        if (decoder->codec_id == AV_CODEC_ID_FLAC)
            decoder->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
        const int ready = avcodec_open2 (decoder, codec, nullptr);
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        return ready >= 0 && frame != nullptr && packet != nullptr;
    }
};

FfmpegReader::FfmpegReader (juce::InputStream* stream, const char* demuxerNames)
    : DecodingReader (stream, "FFmpeg")
    , demuxers (demuxerNames)
    , expectedStamp (AV_NOPTS_VALUE)
{
}

FfmpegReader::~FfmpegReader() = default;

std::unique_ptr<FfmpegReader> FfmpegReader::open (juce::InputStream* stream, const char* demuxers)
{
    static const bool quiet = []
    {
        av_log_set_level (AV_LOG_QUIET); // failures reach the user as a reason, never as console noise
        return true;
    }();
    juce::ignoreUnused (quiet);

    std::unique_ptr<FfmpegReader> reader (new FfmpegReader (stream, demuxers));
    if (! reader->restart())
    {
        reader->input = nullptr; // the caller keeps its stream
        return nullptr;
    }

    const auto& s = *reader->session;
    const auto& codec = *s.stream().codecpar;
    reader->flac = codec.codec_id == AV_CODEC_ID_FLAC;
    reader->pcm = isPcm (codec.codec_id);
    reader->streamBits = codec.bits_per_raw_sample;
    if (! reader->decodeNext())
    {
        reader->refusal = reader->contradictingBits > 0
                              ? "has a FLAC header of " + juce::String (reader->streamBits) +
                                    " bits a sample, while its frames hold " + juce::String (reader->contradictingBits)
                              : juce::String ("holds no audio that decodes");
        return reader;
    }

    // Only a length the header states is a claim: an estimate from the bitrate is not. A Core
    // Audio file states its frames in its packet table or its data chunk's size, which FFmpeg
    // keeps apart from the duration it finds in the packets themselves.
    const auto& audio = s.stream();
    if (std::strcmp (s.container->iformat->name, "caf") == 0 && audio.nb_frames > 0)
        reader->claimedFrames = audio.nb_frames;
    else if (s.container->duration_estimation_method == AVFMT_DURATION_FROM_STREAM && audio.duration > 0 &&
             audio.time_base.num > 0 && audio.time_base.den > 0)
        reader->claimedFrames =
            av_rescale_q (audio.duration, audio.time_base, AVRational { 1, (int) reader->sampleRate });
    // FLAC's header counts its samples exactly; the other codecs count whole packets, which
    // include an encoder's delay and padding.
    reader->claimSlack = reader->flac ? 0 : 2 * std::max (s.decoder->frame_size, 1152);
    reader->lengthInSamples = std::max<juce::int64> (reader->claimedFrames, 0);
    return reader;
}

bool FfmpegReader::restart()
{
    session.reset();
    parts.reset();
    losses = {};
    lostPackets = 0;
    expectedStamp = AV_NOPTS_VALUE;
    auto fresh = std::make_unique<Session>();
    if (! fresh->open (*input, demuxers))
        return false;
    session = std::move (fresh);
    return true;
}

bool FfmpegReader::decodeNext()
{
    if (session == nullptr)
        return false;
    auto& s = *session;
    int failures = 0;
    while (! s.finished)
    {
        const int received = avcodec_receive_frame (s.decoder, s.frame);
        if (received == 0)
        {
            const bool taken = take (*s.frame);
            av_frame_unref (s.frame);
            if (taken)
                return true;
            ++failures;
        }
        else if (received == AVERROR_EOF || (received != AVERROR (EAGAIN) && s.draining))
        {
            s.finished = true;
        }
        else if (received != AVERROR (EAGAIN))
        {
            ++failures; // a damaged packet, which the decoder has dropped
            ++lostPackets;
        }
        else if (s.draining || failures > kMaxFailures || ! sendNextPacket (failures))
        {
            // At the end of the packets, the decoder hands out what it still holds.
            if (s.draining)
                s.finished = true;
            s.draining = true;
            avcodec_send_packet (s.decoder, nullptr);
        }
    }
    // The resampler of a part at another rate still holds its last samples.
    const auto before = decoded.size();
    parts.finish (decoded);
    return decoded.size() > before;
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
        const bool more = read != AVERROR_EOF && avio_feof (s.container->pb) == 0;
        if (more)
            ++lostPackets;
        return more;
    }
    if (s.packet->stream_index == s.streamIndex)
    {
        if (flac)
            if (const int bits = flacFrameBits (*s.packet); bits > 0 && streamBits > 0 && bits != streamBits)
                contradictingBits = bits;
        if (avcodec_send_packet (s.decoder, s.packet) < 0)
        {
            ++failures;
            ++lostPackets;
        }
    }
    av_packet_unref (s.packet);
    return true;
}

bool FfmpegReader::take (const AVFrame& frame)
{
    const int channels = frame.ch_layout.nb_channels;
    if (frame.nb_samples <= 0 || channels < 1 || frame.sample_rate <= 0)
        return false;
    if (numChannels == 0)
    {
        // The first frame says what the audio is.
        sampleRate = frame.sample_rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        decoded.setChannels (channels);
        parts.setOutput (frame.ch_layout, frame.sample_rate);
    }
    if (! parts.use (frame.ch_layout, frame.format, frame.sample_rate, decoded))
    {
        session->finished = true;
        return false;
    }

    // A packet lost to damage leaves a gap in the time stamps: silence there keeps what follows
    // in time, though never more than the lost packets could have held. Where nothing was lost
    // the stamps add nothing, and PCM loses no packet.
    const auto timeBase = session->stream().time_base;
    const AVRational partRate { 1, frame.sample_rate };
    const auto stamp = frame.best_effort_timestamp;
    if (lostPackets > 0 && ! pcm && stamp != AV_NOPTS_VALUE && expectedStamp != AV_NOPTS_VALUE)
    {
        const auto gap = av_rescale_q (stamp - expectedStamp, timeBase, partRate);
        const auto silence = losses.allow (gap, lostPackets);
        parts.addSilence (silence, decoded);
    }
    lostPackets = 0;
    losses.heard (frame.nb_samples);
    // A frame without a stamp (from a packet a parser joined to another) follows on from the last.
    const auto length =
        frame.pkt_duration > 0 ? frame.pkt_duration : av_rescale_q (frame.nb_samples, partRate, timeBase);
    const auto start = stamp != AV_NOPTS_VALUE ? stamp : expectedStamp;
    expectedStamp = start != AV_NOPTS_VALUE ? start + length : AV_NOPTS_VALUE;

    parts.convert (frame.extended_data, frame.nb_samples, decoded);
    return true;
}
} // namespace vlk::platform
