// libFuzzer target for the processor's saved state reader. Each input is restored as it is;
// an input that does not begin with the container's magic is also restored wrapped in a
// container, so mutations of the document itself reach the reader. Every input lands in one
// live processor, as a host restores a project into a running instance, and reads as if that
// instance were fresh. Afterwards every parameter holds a finite value inside its range, the
// revision lies from 1 to 1,000,000, and the state written now restores to itself (saving,
// restoring and saving again gives the same bytes) and names each parameter once.
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

struct Rig
{
    // Built once: a processor takes far longer to build than most inputs take to read.
    VelkorAudioProcessor processor;
    juce::MemoryBlock initial;

    Rig() { processor.getStateInformation (initial); }

    // A refused input changes nothing (the reader checks the whole document before it touches
    // the processor), so only an accepted one is checked and then forgotten.
    void restore (const void* data, size_t size)
    {
        const int generation = processor.currentAnalysisGeneration();
        processor.setStateInformation (data, (int) size);
        if (processor.currentAnalysisGeneration() == generation)
            return;
        check();
        forget();
    }

    void check()
    {
        for (auto* p : processor.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*p);
            const float plain = processor.apvts.getRawParameterValue (ranged.getParameterID())->load();
            const auto& range = ranged.getNormalisableRange();
            require (std::isfinite (plain) && plain >= range.start && plain <= range.end, "parameter in range");
            require (ranged.getValue() >= 0.0f && ranged.getValue() <= 1.0f, "normalised value in 0..1");
        }
        const int revision = processor.currentDspRevision();
        require (revision >= 1 && revision <= 1000000, "revision in 1..1000000");

        juce::MemoryBlock first, second;
        processor.getStateInformation (first);
        processor.setStateInformation (first.getData(), (int) first.getSize());
        processor.getStateInformation (second);
        require (first == second, "a written state restores to itself");

        std::set<juce::String> written;
        const auto document = juce::AudioProcessor::getXmlFromBinary (first.getData(), (int) first.getSize());
        for (auto* child : document->getChildByName ("PARAMETERS")->getChildIterator())
            if (const auto id = child->getStringAttribute ("id"); id.isNotEmpty())
                require (written.insert (id).second, "each id written once");
    }

    // Back to the state the processor was built with before the next input: a restore keeps a
    // parameter its input leaves out, so inputs would otherwise depend on the ones before and a
    // crash would not reproduce from its input alone. The names the input brought into the
    // framework's string pool go too: an input that leaves allocations behind makes libFuzzer
    // run it again to look for a leak.
    void forget()
    {
        processor.setStateInformation (initial.getData(), (int) initial.getSize());
        juce::StringPool::getGlobalPool().garbageCollect();
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Rig* rig = new Rig(); // lives to the end of the process
    if (size > (std::size_t) 1 << 20)
        return 0;

    rig->restore (data, size);

    static constexpr std::uint8_t magic[] { 'V', 'C', '2', '!' };
    if (size < 4 || std::memcmp (data, magic, 4) != 0)
    {
        juce::MemoryOutputStream wrapped;
        wrapped.writeInt (0x21324356);
        wrapped.writeInt ((int) size);
        wrapped.write (data, size);
        wrapped.writeByte (0);
        rig->restore (wrapped.getData(), wrapped.getDataSize());
    }
    return 0;
}
