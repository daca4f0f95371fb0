#include "FfmpegReader.h"

#include "FlacFrameHeader.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace vlk::platform
{
namespace
{
    constexpr int ioBufferSize = 32768;
    // Failures in a row that leave the reader where it was in the file, after which the stream is
    // taken to end: failures that move on are read past however many there are.
    constexpr int kMostStalls = 1 << 16;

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

    // The largest block a FLAC stream's STREAMINFO (FFmpeg's extradata) states, else the largest
    // any FLAC stream may have.
    int flacMostBlock (const AVCodecParameters& codec)
    {
        constexpr int kAnyStream = 65535;
        if (codec.extradata == nullptr || codec.extradata_size < 4)
            return kAnyStream;
        const int most = (codec.extradata[2] << 8) | codec.extradata[3];
        return most >= 16 ? most : kAnyStream;
    }

    // `a - b` and `a + b`, or nothing where they do not fit: hostile stamps may lie anywhere.
    std::optional<int64_t> difference (int64_t a, int64_t b)
    {
        int64_t result;
        return __builtin_sub_overflow (a, b, &result) ? std::nullopt : std::optional (result);
    }

    std::optional<int64_t> sum (int64_t a, int64_t b)
    {
        int64_t result;
        return __builtin_add_overflow (a, b, &result) ? std::nullopt : std::optional (result);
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
    AVFrame* heldBack = nullptr; // a frame that follows a loss, until the silence before it is out
    AVPacket* packet = nullptr;
    int streamIndex = -1;
    bool draining = false, finished = false;
    // Failures in a row that left the reader at one place in the file, and that place.
    int stalls = 0;
    int64_t stalledAt = -1;

    ~Session()
    {
        av_frame_free (&frame);
        av_frame_free (&heldBack);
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

    void failed()
    {
        const auto at = avio_tell (container->pb);
        stalls = at == stalledAt ? stalls + 1 : 0;
        stalledAt = at;
    }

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
        heldBack = av_frame_alloc();
        packet = av_packet_alloc();
        return ready >= 0 && frame != nullptr && heldBack != nullptr && packet != nullptr;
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
    reader->packetFrames = reader->flac ? flacMostBlock (codec) : std::max (codec.frame_size, s.decoder->frame_size);
    if (reader->flac)
        reader->lostPacketName = "damaged frame";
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
    lostPackets = 0;
    owedSilence = 0;
    largestFrame = 0;
    auto fresh = std::make_unique<Session>();
    if (! fresh->open (*input, demuxers))
        return false;
    session = std::move (fresh);
    // A loss before the first frame that decodes is measured from where the stream starts.
    expectedStamp = session->stream().start_time;
    return true;
}

bool FfmpegReader::decodeNext()
{
    if (session == nullptr)
        return false;
    auto& s = *session;

    // The silence of a loss goes out a stretch at a time, then the frame that came after it.
    if (owedSilence > 0)
    {
        const auto stretch = std::min (owedSilence, kSilenceStretch);
        parts.addSilence (stretch, decoded);
        owedSilence -= stretch;
        return true;
    }
    if (s.heldBack->nb_samples > 0)
    {
        parts.convert (s.heldBack->extended_data, s.heldBack->nb_samples, decoded);
        av_frame_unref (s.heldBack);
        return true;
    }

    while (! s.finished)
    {
        const int received = avcodec_receive_frame (s.decoder, s.frame);
        if (received == 0)
        {
            const bool taken = take (*s.frame);
            av_frame_unref (s.frame);
            if (taken)
            {
                s.stalls = 0;
                return true;
            }
            s.failed();
        }
        else if (received == AVERROR_EOF || (received != AVERROR (EAGAIN) && s.draining))
        {
            s.finished = true;
        }
        else if (received != AVERROR (EAGAIN))
        {
            s.failed(); // a damaged packet, which the decoder has dropped
            ++lostPackets;
        }
        else if (s.draining || s.stalls > kMostStalls || ! sendNextPacket())
        {
            // At the end of the packets, the decoder hands out what it still holds.
            if (s.draining)
                s.finished = true;
            s.draining = true;
            avcodec_send_packet (s.decoder, nullptr);
        }
    }
    // Packets lost after the last frame have nothing after them to keep in time.
    noteLoss (lostPackets, 0);
    lostPackets = 0;
    // The resampler of a part at another rate still holds its last samples.
    const auto before = decoded.size();
    parts.finish (decoded);
    return decoded.size() > before;
}

bool FfmpegReader::sendNextPacket()
{
    auto& s = *session;
    const int read = av_read_frame (s.container, s.packet);
    if (read < 0)
    {
        // Past the file's last byte nothing more comes; before it, a packet that cannot be read
        // is skipped.
        const bool more = read != AVERROR_EOF && avio_feof (s.container->pb) == 0;
        if (more)
        {
            s.failed();
            ++lostPackets;
        }
        return more;
    }
    if (s.packet->stream_index == s.streamIndex)
    {
        if (flac)
            if (const int bits = FlacFrameHeader::bits (s.packet->data, (size_t) s.packet->size);
                bits > 0 && streamBits > 0 && bits != streamBits)
                contradictingBits = bits;
        if (avcodec_send_packet (s.decoder, s.packet) < 0)
        {
            s.failed();
            // FFmpeg's FLAC parser joins a frame that fails its checksum to those after it until
            // one passes, so one packet may be many frames.
            lostPackets += flac ? std::max (1, FlacFrameHeader::count (s.packet->data, (size_t) s.packet->size)) : 1;
        }
    }
    av_packet_unref (s.packet);
    return true;
}

bool FfmpegReader::take (AVFrame& frame)
{
    const int channels = frame.ch_layout.nb_channels;
    // FFmpeg's MP3 decoder stamps a frame with the rate of the frame before it (its context's,
    // which it sets only once the frame is decoded), so the rate is the context's.
    const int rate = session->decoder->codec_id == AV_CODEC_ID_MP3 ? session->decoder->sample_rate : frame.sample_rate;
    if (frame.nb_samples <= 0 || channels < 1 || rate <= 0)
        return false;
    if (numChannels == 0)
    {
        // The first frame says what the audio is.
        sampleRate = rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        decoded.setChannels (channels);
        parts.setOutput (frame.ch_layout, rate);
    }
    if (! parts.use (frame.ch_layout, frame.format, rate, decoded))
    {
        session->finished = true;
        return false;
    }

    // A packet lost to damage leaves a gap in the time stamps: silence there keeps what follows
    // in time, though never more than the lost packets could have held. Where nothing was lost
    // the stamps add nothing, and PCM loses no packet.
    const auto timeBase = session->stream().time_base;
    const AVRational partRate { 1, rate };
    const auto stamp = frame.best_effort_timestamp;
    juce::int64 silence = 0;
    if (lostPackets > 0 && ! pcm && stamp != AV_NOPTS_VALUE && expectedStamp != AV_NOPTS_VALUE)
        if (const auto late = difference (stamp, expectedStamp); late && *late > 0)
        {
            const auto perPacket = packetFrames > 0 ? packetFrames : largestFrame;
            silence = budget.allow (av_rescale_q (*late, timeBase, partRate), lostPackets * (juce::int64) perPacket);
        }
    noteLoss (lostPackets, parts.outputFrames (silence));
    lostPackets = 0;
    budget.heard (frame.nb_samples);
    largestFrame = std::max (largestFrame, frame.nb_samples);
    // A frame without a stamp (from a packet a parser joined to another) follows on from the last.
    const auto length =
        frame.pkt_duration > 0 ? frame.pkt_duration : av_rescale_q (frame.nb_samples, partRate, timeBase);
    const auto start = stamp != AV_NOPTS_VALUE ? stamp : expectedStamp;
    expectedStamp = start != AV_NOPTS_VALUE ? sum (start, length).value_or (AV_NOPTS_VALUE) : AV_NOPTS_VALUE;

    if (silence > 0)
    {
        owedSilence = silence;
        av_frame_move_ref (session->heldBack, &frame);
        return true;
    }
    parts.convert (frame.extended_data, frame.nb_samples, decoded);
    return true;
}
} // namespace vlk::platform
