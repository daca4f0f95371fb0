// The host's project state: a "VLKS" document with the DSP revision, the parameter tree, the
// target profile, the fit base and the learned take. The reader trusts nothing: every part is
// optional, every number is checked, and a blob it does not accept changes nothing.
#include "PluginProcessor.h"
#include "analysis/ProfileGuards.h"

#include <cmath>
#include <string>

using namespace vlk::analysis;

namespace
{
constexpr juce::uint32 containerMagic = 0x21324356; // "VC2!"

// The document inside a container, or nothing. Documents that declare a DTD or entities are
// refused before parsing: project files come from anywhere.
std::unique_ptr<juce::XmlElement> documentOf (const void* data, int size)
{
    if (data == nullptr || size <= 8)
        return nullptr;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != containerMagic)
        return nullptr;
    const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0 || (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4) <= 0)
        return nullptr;

    // The framework's UTF-8 decoder reads a broken sequence's continuation bytes past the end
    // it is given: decode from a copy whose terminating zero stops it.
    const std::string utf8 (bytes + 8, (size_t) std::min ((juce::int64) size - 8, length));
    const auto text = juce::String::fromUTF8 (utf8.c_str(), (int) utf8.size());
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY"))
        return nullptr;

    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();
    if (root == nullptr || ! document.getLastParseError().isEmpty() || ! root->getTagName().equalsIgnoreCase ("VLKS"))
        return nullptr;
    return root;
}

double numberAttribute (const juce::ValueTree& tree, const juce::Identifier& name, double fallback)
{
    return tree.hasProperty (name) ? numberOf (tree.getProperty (name)) : fallback;
}
} // namespace

void VelkorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const int revision = dspRevision.load();
    juce::XmlElement root ("VLKS");
    root.setAttribute ("stateVersion", revision > 1 ? 2 : 1);
    if (revision > 1)
        root.setAttribute ("dspRevision", revision);

    if (auto params = apvts.copyState().createXml())
        root.addChildElement (params.release());

    if (referenceProfile.confidence > 0.0f)
    {
        root.addChildElement (referenceProfile.toValueTree().createXml().release());
        if (fitBaseValid)
        {
            auto* base = root.createNewChildElement ("FITBASE");
            base->setAttribute ("version", 1);
            base->setAttribute ("anchor", (double) fitAnchor);
            base->setAttribute ("origin", (int) fitOrigin);
            for (int i = 0; i < FitDezer::count; ++i)
                base->setAttribute (FitDezer::id (i), (double) fitBase[i]);
        }
    }

    if (voiceProfile.confidence > 0.0f)
    {
        auto* take = root.createNewChildElement ("USERPROFILE");
        take->addChildElement (voiceProfile.toValueTree().createXml().release());
        if (heardProfile.confidence > 0.0f)
        {
            auto heard = heardProfile.toValueTree();
            heard.setProperty ("role", "heard", nullptr);
            take->addChildElement (heard.createXml().release());
            take->addChildElement (heardDezer.toValueTree().createXml().release());
        }
    }

    copyXmlToBinary (root, destData);
}

void VelkorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = documentOf (data, sizeInBytes);
    if (xml == nullptr)
        return;

    ++programmaticChangeDepth;
    struct Quiet
    {
        std::atomic<int>& depth;
        ~Quiet() { --depth; }
    } quiet { programmaticChangeDepth };

    ++analysisGeneration;
    if (referenceAnsweredId != referenceRequestId.load())
    {
        referenceStatus = 5; // superseded
        referenceAnsweredId = referenceRequestId.load();
    }

    const auto root = juce::ValueTree::fromXml (*xml);

    int revision = 1; // states from before the revision existed keep the legacy laws
    if (root.hasProperty ("dspRevision"))
    {
        const double stored = numberAttribute (root, "dspRevision", 0.0);
        if (std::isfinite (stored) && stored >= 1.0)
            revision = (int) std::min (stored, 1000000.0);
    }
    dspRevision.store (revision);

    auto params = root.getChildWithName (apvts.state.getType()).createCopy();
    if (params.isValid())
    {
        // A stored value that is no number, or lies outside its range, never reaches a parameter:
        // the framework's reader takes "nan" and "inf" at face value.
        for (auto child : params)
        {
            auto* param = apvts.getParameter (child.getProperty ("id").toString());
            if (param == nullptr || ! child.hasProperty ("value"))
                continue;
            const auto& range = param->getNormalisableRange();
            const double v = numberOf (child.getProperty ("value"));
            const double safe = std::isfinite (v) ? std::clamp (v, (double) range.start, (double) range.end)
                                                  : (double) range.convertFrom0to1 (param->getValue());
            // Stored as a number, so the framework never parses the text with its own reader.
            child.setProperty ("value", safe, nullptr);
        }

        apvts.replaceState (params);
        for (auto* p : getParameters())
            if (auto* param = dynamic_cast<juce::RangedAudioParameter*> (p); param != nullptr
                                                                              && (param->isDiscrete() || param->isBoolean()))
            {
                const float normalised = param->convertTo0to1 (apvts.getRawParameterValue (param->getParameterID())->load());
                if (normalised != param->getValue())
                    param->setValueNotifyingHost (normalised);
            }
    }

    const auto storedTarget = root.getChildWithName ("PROFILE");
    Profile target;
    referenceProfile = storedTarget.isValid() && acceptedProfile (storedTarget, target) ? target : Profile {};

    voiceProfile = {};
    fitResult = {};
    if (referenceProfile.confidence > 0.0f)
    {
        const auto notes = fitResult.notes();
        for (size_t k = 0; k < kFitLineKeys.size(); ++k)
            *notes[k] = apvts.state.getProperty (kFitLineKeys[k]).toString();
    }

    const auto take = root.getChildWithName ("USERPROFILE");
    const auto storedVoice = take.getChildWithName ("PROFILE");
    voiceProfile = storedVoice.isValid() ? profileFromTree (storedVoice) : Profile {};
    heardProfile = {};
    if (voiceProfile.confidence > 0.0f)
        for (auto child : take)
        {
            if (! child.hasType ("PROFILE") || child.getProperty ("role").toString() != "heard")
                continue;
            const auto heard = profileFromTree (child);
            LinearDezer chain;
            if (heard.confidence > 0.0f && LinearDezer::fromValueTree (take.getChildWithName ("DEZER"), chain))
            {
                heardProfile = heard;
                heardDezer = chain;
            }
        }

    fitBaseValid = fitLastValid = false;
    fitAnchor = 0.0f;
    fitAmount = matchAmountNow();
    fitOrigin = referenceProfile.presetTarget.isNotEmpty() ? FitOrigin::dezerTarget : FitOrigin::reference;

    const auto base = root.getChildWithName ("FITBASE");
    if (base.isValid() && referenceProfile.confidence > 0.0f)
    {
        const double origin = numberAttribute (base, "origin", -1.0);
        const auto anchor = (float) numberAttribute (base, "anchor", -1.0);
        bool ok = (origin == 0.0 || origin == 1.0) && std::isfinite (anchor) && anchor >= 0.0f && anchor <= 150.0f;

        FitDezer stored; // context values at the layout defaults
        for (int i = 0; ok && i < FitDezer::count; ++i)
        {
            auto* param = apvts.getParameter (FitDezer::id (i));
            const auto value = (float) numberAttribute (base, FitDezer::id (i), std::nan (""));
            ok = param != nullptr && std::isfinite (value) && value >= param->getNormalisableRange().start
                 && value <= param->getNormalisableRange().end;
            stored[i] = value;
        }
        if (ok)
        {
            fitBase = stored;
            fitAnchor = anchor;
            fitOrigin = (FitOrigin) (int) origin;
            fitBaseValid = true;
        }
    }

    fitDirty.exchange (false);
    lastMatchAmount.store (matchAmountNow());
    reportLatencyFromParameters();
}
