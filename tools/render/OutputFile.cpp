#include "OutputFile.h"

#include "RenderOptions.h"
#include "platform/RegularFileStream.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace vlk::render
{
OutputFile::OutputFile (const juce::File& file, double sampleRate, int numChannels)
    : target (file)
    , temporary (file)
{
    // Only a regular file is replaced: a folder, a FIFO or a device named as OUT is refused in
    // the words IN gets, and left as it is.
    if (const vlk::platform::RegularFileStream existing (file); ! existing.openedOk() && ! existing.missing())
        throw RenderError ("output " + file.getFullPathName().toStdString() + " " + existing.refusal().toStdString());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        throw RenderError ("unknown output format: " + file.getFileName().toStdString());

    auto out = temporary.getFile().createOutputStream();
    if (out == nullptr)
        throw RenderError (failure ("cannot write"));
    writer.reset (format->createWriterFor (out.get(), sampleRate, (unsigned) numChannels, 24, {}, 0));
    if (writer == nullptr)
        throw RenderError ("cannot write this format at " + std::to_string ((int) sampleRate) + " Hz");
    stream = out.release(); // the writer owns it now
}

void OutputFile::write (const juce::AudioBuffer<float>& audio, int start, int n)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const float* x = audio.getReadPointer (c, start);
        clipped += std::count_if (x, x + n, [] (float v) { return std::abs (v) > 1.0f; });
    }
    written += (juce::int64) n * audio.getNumChannels();
    if (! writer->writeFromAudioSampleBuffer (audio, start, n))
        throw RenderError (failure ("write failed:"));
}

void OutputFile::commit()
{
    // The header completed and the file synced to the disk (the stream's flush does both)
    // before it takes OUT's name; the rename then swaps the whole file in at once.
    if (! writer->flush())
        throw RenderError (failure ("write failed:"));
    stream->flush();
    if (! stream->getStatus().wasOk())
        throw RenderError (failure ("write failed:"));
    writer.reset();
    stream = nullptr;

    std::error_code error;
    std::filesystem::rename (temporary.getFile().getFullPathName().toStdString(),
                             target.getFullPathName().toStdString(), error);
    if (error)
        throw RenderError (failure ("cannot write") + " (" + error.message() + ")");
}

std::string OutputFile::failure (const char* what) const
{
    return what + (" " + target.getFullPathName().toStdString());
}
} // namespace vlk::render
