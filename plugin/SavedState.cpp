// The host's project state: a "VLKS" document with the DSP revision, the parameter tree, the
// target profile, the fit base and the learned take. The reader trusts nothing: every part is
// optional, every number is checked, and a blob it does not accept changes nothing.
#include "PluginProcessor.h"
#include "analysis/ProfileGuards.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

using namespace vlk::analysis;

namespace
{
constexpr juce::uint32 containerMagic = 0x21324356; // "VC2!"

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, no
// sequence cut short. The framework's text code trusts its input: a broken sequence makes it
// step over the end of a string, and an overlong form can hide a '<' or '>' from the checks
// below while its parser still reads one.
bool isStrictUtf8 (const unsigned char* p, size_t size)
{
    const auto* end = p + size;
    while (p < end)
    {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int extra = 0;
        unsigned char low = 0x80, high = 0xbf; // the range of the second byte
        if (c >= 0xc2 && c <= 0xdf)
            extra = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            extra = 2;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            extra = 3;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        if (end - p < extra || *p < low || *p > high)
            return false;
        for (int i = 0; i < extra; ++i)
            if ((*p++ & 0xc0) != 0x80)
                return false;
    }
    return true;
}

// The framework's XML parser recurses once for every element it opens, and each element it
// opens ends at a '>' that no '/' precedes. Counting those characters bounds the recursion
// before it starts: a crafted blob of a few hundred kilobytes would otherwise run the parser
// out of stack. A state nests three deep and holds a handful of them.
bool opensFewElements (const juce::String& text)
{
    constexpr int limit = 512;
    int opened = 0;
    char previous = 0;
    for (auto* p = text.toRawUTF8(); *p != 0; previous = *p++)
        if (*p == '>' && previous != '/' && ++opened > limit)
            return false;
    return true;
}

// A processing instruction followed by text inside an element sends the framework's parser
// round in a loop for ever. A state holds none besides the XML declaration it starts with.
bool hasNoProcessingInstructions (const juce::String& text)
{
    auto body = text.trimStart();
    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);
    return ! body.contains ("<?");
}

// Well-formed XML names an attribute once per element. The framework's reader keeps both
// copies, and its value tree would then read the first and write the last.
bool attributesAreUnique (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> pending { root };
    std::vector<const void*> names;
    while (! pending.empty())
    {
        const auto tree = pending.back();
        pending.pop_back();
        names.clear();
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.push_back (tree.getPropertyName (i).getCharPointer().getAddress()); // pooled: one address per name
        std::sort (names.begin(), names.end());
        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return false;
        for (const auto& child : tree)
            pending.push_back (child);
    }
    return true;
}

// The document inside a container as a value tree, or an invalid tree. Documents that declare
// a DTD or entities are refused before parsing: project files come from anywhere.
juce::ValueTree documentOf (const void* data, int size)
{
    if (data == nullptr || size <= 8)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != containerMagic)
        return {};
    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const int textSize = std::min (size - 8, length);
    if (! isStrictUtf8 (reinterpret_cast<const unsigned char*> (bytes + 8), (size_t) textSize))
        return {};
    const auto text = juce::String::fromUTF8 (bytes + 8, textSize);
    if (text.containsIgnoreCase ("<!DOCTYPE") || text.containsIgnoreCase ("<!ENTITY") || ! opensFewElements (text) ||
        ! hasNoProcessingInstructions (text))
        return {};

    juce::XmlDocument document (text);
    const auto root = document.getDocumentElement();
    if (root == nullptr || ! document.getLastParseError().isEmpty() || ! root->getTagName().equalsIgnoreCase ("VLKS"))
        return {};
    auto tree = juce::ValueTree::fromXml (*root);
    return attributesAreUnique (tree) ? tree : juce::ValueTree();
}

double numberAttribute (const juce::ValueTree& tree, const juce::Identifier& name, double fallback)
{
    return tree.hasProperty (name) ? numberOf (tree.getProperty (name)) : fallback;
}

// A parameter's stored value. The framework writes a float parameter's value as the plain
// value of its position and reads one back through its position, both in single precision: on
// a skewed range, the value held then does not always come back. A value written as the
// framework writes a float is read as the framework reads it, so that every state saved so far
// keeps its meaning; one written with more digits is the plain value of a position in double
// precision, and is read as that position.

// The number the text written for a value reads back as.
double readBack (double value)
{
    return numberOf (juce::var (value).toString());
}

// The parameter's range as the framework's own law in double precision (the parameter holds it in
// single precision only).
juce::NormalisableRange<double> exactRange (const juce::RangedAudioParameter& param)
{
    const auto& range = param.getNormalisableRange();
    return { range.start, range.end, range.interval, range.skew, range.symmetricSkew };
}

float positionOf (const juce::RangedAudioParameter& param, double stored)
{
    const auto single = (float) stored;
    if (readBack (single) == stored)
        return param.convertTo0to1 (single);
    return (float) exactRange (param).convertTo0to1 (stored);
}

// The plain value a parameter holds (a float parameter keeps its own, which can differ from
// the plain value of its position), and the one a stored value restores it to.
float heldPlain (const juce::RangedAudioParameter& param)
{
    if (auto* real = dynamic_cast<const juce::AudioParameterFloat*> (&param))
        return real->get();
    return param.convertFrom0to1 (param.getValue());
}

float restoredPlain (const juce::RangedAudioParameter& param, double stored)
{
    return param.convertFrom0to1 (positionOf (param, stored));
}

// The value to store for a parameter: one that restores the value it holds. The framework's
// own, the plain value of its position, where that does (every switch, choice and stepped
// range, and most of a skewed one); else the exact plain value of the position nearest to the
// one the host sees that gives the held value.
double storedPlain (const juce::RangedAudioParameter& param)
{
    const float held = heldPlain (param);
    const float framework = param.convertFrom0to1 (param.getValue());
    if (restoredPlain (param, readBack (framework)) == held)
        return framework;

    float below = param.getValue(), above = below;
    for (int step = 0; step < 64; ++step)
    {
        for (const float position : { below, above })
            if (param.convertFrom0to1 (position) == held)
                if (const double exact = exactRange (param).convertFrom0to1 (position);
                    restoredPlain (param, readBack (exact)) == held)
                    return exact;
        below = std::nextafter (below, 0.0f);
        above = std::nextafter (above, 1.0f);
    }
    return framework;
}
} // namespace

void VelkorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const int revision = dspRevision.load();
    juce::XmlElement root ("VLKS");
    root.setAttribute ("stateVersion", revision > 1 ? 2 : 1);
    if (revision > 1)
        root.setAttribute ("dspRevision", revision);

    // A value tree takes numbers within a double's epsilon of each other for the same and keeps
    // the old one, such as the number a restore read from its text: each value is set anew.
    auto params = apvts.copyState();
    for (auto child : params)
        if (auto* param = apvts.getParameter (child.getProperty ("id").toString()))
        {
            child.removeProperty ("value", nullptr);
            child.setProperty ("value", storedPlain (*param), nullptr);
        }
    if (auto xml = params.createXml())
        root.addChildElement (xml.release());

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

bool VelkorAudioProcessor::acceptsState (const void* data, int sizeInBytes)
{
    return documentOf (data, sizeInBytes).isValid();
}

void VelkorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto root = documentOf (data, sizeInBytes);
    if (! root.isValid())
        return;

    ++programmaticChangeDepth;
    struct Quiet
    {
        std::atomic<int>& depth;
        ~Quiet() { --depth; }
    } quiet { programmaticChangeDepth };

    supersedeAnalysis();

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
        // A state that names an id twice (only a damaged or hand-edited one does) is read by its
        // last entry, as entries applied in turn would leave it; the earlier ones go, so that a
        // save writes each parameter once.
        std::set<juce::String> named;
        for (int i = params.getNumChildren(); --i >= 0;)
            if (const auto id = params.getChild (i).getProperty ("id").toString();
                id.isNotEmpty() && ! named.insert (id).second)
                params.removeChild (i, nullptr);

        // A stored value that is no number, or lies outside its range, never reaches a parameter:
        // the framework's reader takes "nan" and "inf" at face value.
        std::vector<std::pair<juce::RangedAudioParameter*, double>> stored;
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
            if (std::isfinite (v))
                stored.emplace_back (param, safe);
        }

        // The framework reads each value as a float, and leaves a parameter alone whose stored
        // value equals its own copy, whatever the parameter holds: each takes the position its
        // stored value stands for here, whatever it held before.
        apvts.replaceState (params);
        for (const auto& [param, plain] : stored)
            if (heldPlain (*param) != restoredPlain (*param, plain))
                param->setValueNotifyingHost (positionOf (*param, plain));
    }

    const auto storedTarget = root.getChildWithName ("PROFILE");
    Profile target;
    referenceProfile = storedTarget.isValid() && acceptedProfile (storedTarget, target) ? target : Profile {};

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
            ok = param != nullptr && std::isfinite (value) && value >= param->getNormalisableRange().start &&
                 value <= param->getNormalisableRange().end;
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
