// The host's project state: the DSP revision and the parameter tree inside a "VLKS" document.
#include "PluginProcessor.h"

#include <cmath>

void VelkorAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const int revision = dspRevision.load();
    juce::XmlElement root ("VLKS");
    root.setAttribute ("stateVersion", revision > 1 ? 2 : 1);
    if (revision > 1)
        root.setAttribute ("dspRevision", revision);
    if (auto params = apvts.copyState().createXml())
        root.addChildElement (params.release());
    copyXmlToBinary (root, destData);
}

void VelkorAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto root = getXmlFromBinary (data, sizeInBytes);
    if (root == nullptr || ! root->hasTagName ("VLKS"))
        return;

    // States from before the revision existed keep the legacy laws.
    int revision = 1;
    if (root->hasAttribute ("dspRevision"))
    {
        const double stored = root->getDoubleAttribute ("dspRevision");
        if (std::isfinite (stored) && stored >= 1.0)
            revision = (int) std::min (stored, 1000000.0);
    }
    dspRevision.store (revision);

    if (auto* params = root->getChildByName ("PARAMETERS"))
        apvts.replaceState (juce::ValueTree::fromXml (*params));
}
