#include "OutputFile.h"

#include "RenderOptions.h"

#include <algorithm>
#include <cmath>

namespace vlk::render
{
namespace
{
    constexpr int kBits = 24;

    // The framework's quality option: Ogg Vorbis at its "192 kbps" (the lowest, 64 kbps, would
    // be audibly poorer than the take); the lossless formats at their first, which loses nothing.
    int qualityFor (juce::AudioFormat& format)
    {
        if (dynamic_cast<juce::OggVorbisAudioFormat*> (&format) != nullptr)
            return std::max (0, format.getQualityOptions().indexOf ("192 kbps"));
        return 0;
    }

    // Whether `format` writes `channels` channels at `rate`: tried on a stream in memory.
    bool writes (juce::AudioFormat& format, double rate, int channels)
    {
        auto memory = std::make_unique<juce::MemoryOutputStream>();
        const std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (memory.get(), rate, (unsigned) channels, kBits, {}, qualityFor (format)));
        if (writer == nullptr)
            return false;
        memory.release(); // the writer's
        return true;
    }

    // "WAV" for the framework's "WAV file".
    juce::String shortName (const juce::AudioFormat& format)
    {
        return format.getFormatName().upToLastOccurrenceOf (" file", false, false);
    }

    // "WAV (.wav .bwf), AIFF (.aiff .aif), FLAC (.flac) and Ogg-Vorbis (.ogg)".
    std::string formatsWritten (juce::AudioFormatManager& formats, int channels)
    {
        juce::StringArray names;
        for (auto* format : formats)
            if (writes (*format, 48000.0, channels))
                names.add (shortName (*format) + " (" + format->getFileExtensions().joinIntoString (" ") + ")");
        auto text = names.joinIntoString (", ", 0, names.size() - 1);
        if (names.size() > 1)
            text << " and ";
        return (text + names[names.size() - 1]).toStdString();
    }

    RenderError notAtRate (const std::string& name, const juce::AudioFormat& format, double rate)
    {
        return RenderError ("output " + name + ": cannot write " + shortName (format).toStdString() + " files at " +
                            std::to_string ((int) rate) + " Hz");
    }

    // The writer deletes the stream it is given; this one hands everything on to OUT's
    // temporary, which outlives the writer, so that what the writer's destructor writes (the
    // last samples, the header) is checked too.
    class StreamInto : public juce::OutputStream
    {
    public:
        explicit StreamInto (juce::OutputStream& destination)
            : to (destination)
        {
        }

        void flush() override { to.flush(); }
        bool setPosition (juce::int64 newPosition) override { return to.setPosition (newPosition); }
        juce::int64 getPosition() override { return to.getPosition(); }
        bool write (const void* data, size_t bytes) override { return to.write (data, bytes); }

    private:
        juce::OutputStream& to;
    };
} // namespace

OutputFile::OutputFile (const UserPath& file, double sampleRate, int numChannels)
    : path (file)
    , rate (sampleRate)
    , channels (numChannels)
{
    const auto& name = file.path();
    ReplacementFile::refuse (file);

    formats.registerBasicFormats();
    // The extension as the name's bytes hold it: only an ASCII one can name a format.
    const auto extension = file.extension();
    const bool ascii = std::all_of (extension.begin(), extension.end(),
                                    [] (char c) { return (unsigned char) c >= 0x20 && (unsigned char) c < 0x7f; });
    format = ascii && ! extension.empty() ? formats.findFormatForFileExtension (extension) : nullptr;
    if (format == nullptr || ! writes (*format, 48000.0, numChannels))
    {
        const auto what = format != nullptr     ? "cannot write " + shortName (*format).toStdString() + " files"
                          : ! extension.empty() ? "cannot write " + extension + " files"
                                                : std::string ("no extension names its format");
        throw RenderError ("output " + name + ": " + what + "; the tool writes " +
                           formatsWritten (formats, numChannels));
    }
    if (! writes (*format, sampleRate, numChannels))
        throw notAtRate (name, *format, sampleRate);
}

void OutputFile::open()
{
    if (out != nullptr)
        return;
    out = std::make_unique<ReplacementFile> (path);
    auto stream = std::make_unique<StreamInto> (*out);
    writer.reset (format->createWriterFor (stream.get(), rate, (unsigned) channels, kBits, {}, qualityFor (*format)));
    if (writer == nullptr)
        throw notAtRate (path.path(), *format, rate);
    stream.release(); // the writer owns it now
}

void OutputFile::write (const juce::AudioBuffer<float>& audio, int start, int n)
{
    open();
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer (c, start);
        clipped += std::count_if (x, x + n, [] (float v) { return std::abs (v) > 1.0f; });
    }
    written += (juce::int64) n * audio.getNumChannels();
    // Some writers (Ogg Vorbis) ignore a failed write: the file's own record is asked too, so
    // the render stops at the first failure whatever the format.
    const bool wrote = writer->writeFromAudioSampleBuffer (audio, start, n);
    out->checkWrites();
    if (! wrote)
        throw RenderError ("write failed: " + path.path());
}

void OutputFile::commit()
{
    open();
    // The writer's destructor writes the samples it still holds and completes the header;
    // only after that can the file be judged whole.
    writer.reset();
    out->commit();
}
} // namespace vlk::render
