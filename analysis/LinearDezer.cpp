/*
 * Turns the settings of the chain's linear part into a flat float key and a stored element, and
 * reads that element back under strict checks. The reading helpers report failure for a missing,
 * non-finite or out-of-range attribute, and fromValueTree fills a local chain that replaces the
 * caller's after the last check. A new setting has to be added to key, toValueTree and
 * fromValueTree alike.
 */
#include "LinearDezer.h"

#include "Profile.h"

#include <cmath>

namespace vlk::analysis
{
namespace
{
    const juce::Identifier dezerType ("DEZER");

    juce::String bandId (int band, const char* suffix)
    {
        // Bands count from 0 in the arrays and from 1 in the names: band 0 with "Gain" gives
        // "eq1Gain".
        return "eq" + juce::String (band + 1) + suffix;
    }

    // One attribute: present, a finite number, inside [lowest, highest].
    bool readValue (const juce::ValueTree& tree, const juce::String& name, double lowest, double highest, double& value)
    {
        const auto* property = tree.getPropertyPointer (juce::Identifier (name));
        if (property == nullptr)
            return false;
        // The output is written before the range test, so after a false return it may hold the
        // refused number; the callers pass a local.
        value = numberOf (*property);
        return std::isfinite (value) && value >= lowest && value <= highest;
    }

    bool readSwitch (const juce::ValueTree& tree, const juce::String& name, bool& on)
    {
        double v = 0.0;
        if (! readValue (tree, name, 0.0, 1.0, v))
            return false;
        // Fractions are accepted too: 0.5 reads as off, 0.6 as on.
        on = v > 0.5;
        return true;
    }

    bool readFloat (const juce::ValueTree& tree, const juce::String& name, double lowest, double highest, float& out)
    {
        double v = 0.0;
        if (! readValue (tree, name, lowest, highest, v))
            return false;
        out = (float) v;
        return true;
    }

    // A band type is a choice index: a stored fraction is cut off before the range check, so
    // 2.9 reads as 2 and 3 is refused.
    bool readType (const juce::ValueTree& tree, const juce::String& name, int& type)
    {
        const auto* property = tree.getPropertyPointer (juce::Identifier (name));
        if (property == nullptr)
            return false;
        const double whole = std::trunc (numberOf (*property));
        // The fraction is already gone here, so -0.4 passes as 0 while -1 is refused.
        if (! std::isfinite (whole) || whole < 0.0 || whole > 2.0)
            return false;
        type = (int) whole;
        return true;
    }
} // namespace

std::vector<float> LinearDezer::key() const
{
    // Seven leading values plus four for each of five bands make the 27 of keySize. The order is
    // part of the key.
    std::vector<float> k { hpOn ? 1.0f : 0.0f,  hpFreq, (float) eq1Type, (float) eq5Type,
                           airOn ? 1.0f : 0.0f, airAmt, airFreq };
    k.reserve (keySize);
    for (size_t n = 0; n < numBands; ++n)
    {
        k.push_back (bandOn[n] ? 1.0f : 0.0f);
        k.push_back (bandFreq[n]);
        k.push_back (bandGain[n]);
        k.push_back (bandQ[n]);
    }
    return k;
}

juce::ValueTree LinearDezer::toValueTree() const
{
    juce::ValueTree tree (dezerType);
    tree.setProperty ("hpOn", hpOn, nullptr);
    tree.setProperty ("hpFreq", (double) hpFreq, nullptr);
    tree.setProperty ("eq1Type", eq1Type, nullptr);
    tree.setProperty ("eq5Type", eq5Type, nullptr);
    tree.setProperty ("airOn", airOn, nullptr);
    tree.setProperty ("airAmt", (double) airAmt, nullptr);
    tree.setProperty ("airFreq", (double) airFreq, nullptr);
    for (int n = 0; n < numBands; ++n)
    {
        tree.setProperty (bandId (n, "On"), (bool) bandOn[(size_t) n], nullptr);
        tree.setProperty (bandId (n, "Freq"), (double) bandFreq[(size_t) n], nullptr);
        tree.setProperty (bandId (n, "Gain"), (double) bandGain[(size_t) n], nullptr);
        tree.setProperty (bandId (n, "Q"), (double) bandQ[(size_t) n], nullptr);
    }
    return tree;
}

bool LinearDezer::fromValueTree (const juce::ValueTree& tree, LinearDezer& chain)
{
    if (! tree.hasType (dezerType))
        return false;

    LinearDezer read;
    // The chain of conditions stops at the first bad attribute, and ok then keeps the band loop
    // from running.
    bool ok = readSwitch (tree, "hpOn", read.hpOn) && readFloat (tree, "hpFreq", 20.0, 400.0, read.hpFreq) &&
              readType (tree, "eq1Type", read.eq1Type) && readType (tree, "eq5Type", read.eq5Type) &&
              readSwitch (tree, "airOn", read.airOn) && readFloat (tree, "airAmt", 0.0, 1.0, read.airAmt) &&
              readFloat (tree, "airFreq", 8000.0, 16000.0, read.airFreq);
    for (int n = 0; ok && n < numBands; ++n)
    {
        const auto b = (size_t) n;
        ok = readSwitch (tree, bandId (n, "On"), read.bandOn[b]) &&
             readFloat (tree, bandId (n, "Freq"), 20.0, 20000.0, read.bandFreq[b]) &&
             readFloat (tree, bandId (n, "Gain"), -15.0, 15.0, read.bandGain[b]) &&
             readFloat (tree, bandId (n, "Q"), 0.3, 10.0, read.bandQ[b]);
    }
    if (ok)
        chain = read;
    return ok;
}
} // namespace vlk::analysis
