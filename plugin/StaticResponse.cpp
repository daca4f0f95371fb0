// The static tone of the chain's linear part, for the fit's tone context.
#include "PluginProcessor.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int renderBlock = 512; // samples per block, as a host would hand them to the chain

void setUpStages (vlk::engine::InputStage& input, vlk::engine::ShapeStage& shape, vlk::engine::ColorStage& color,
                  const vlk::analysis::LinearDezer& chain)
{
    // Only the high-pass, the EQ and the air shelf shape the impulse: every dynamic or
    // non-linear part of the three stages stays out of the path.
    auto& in = input.params;
    in = {};
    in.inHpOn = chain.hpOn;
    in.inHpFreq = chain.hpFreq;
    in.gateOn = false;
    in.breathOn = false;
    in.cleanOn = false;

    auto& sh = shape.params;
    sh = {};
    for (size_t n = 0; n < chain.bandOn.size(); ++n)
    {
        sh.eqOn[n] = chain.bandOn[n];
        sh.eqFreq[n] = chain.bandFreq[n];
        sh.eqGain[n] = chain.bandGain[n];
        sh.eqQ[n] = chain.bandQ[n];
    }
    sh.eq1Type = chain.eq1Type;
    sh.eq5Type = chain.eq5Type;
    sh.dhOn = false;
    sh.deOn = false;
    sh.deListen = false;

    auto& co = color.params;
    co = {};
    co.satOn = false;
    co.airOn = chain.airOn;
    co.airAmt = chain.airAmt;
    co.airFreq = chain.airFreq;
}
} // namespace

vlk::analysis::ToneCurve VelkorAudioProcessor::staticResponse (const vlk::analysis::LinearDezer& chain) const
{
    return staticResponseAt (chain, getSampleRate(), dspRevision.load (std::memory_order_relaxed));
}

vlk::analysis::ToneCurve VelkorAudioProcessor::staticResponseAt (const vlk::analysis::LinearDezer& chain,
                                                                 double sampleRate, int revision)
{
    using vlk::analysis::ToneModel;
    // At a rate the chain does not run at (0 among them), the chain of 48 kHz.
    const double rate = vlk::engine::isSupportedRate (sampleRate) ? sampleRate : 48000.0;
    const int stageRevision = revision < 2 ? 1 : 2;

    auto input = std::make_unique<vlk::engine::InputStage>();
    auto shape = std::make_unique<vlk::engine::ShapeStage>();
    auto color = std::make_unique<vlk::engine::ColorStage>();
    input->setRevision (stageRevision);
    shape->setRevision (stageRevision);
    color->setRevision (stageRevision);
    input->prepare (rate, 1);
    shape->prepare (rate, 1);
    color->prepare (rate, 1);
    setUpStages (*input, *shape, *color, chain);

    // The impulse sits after at least 50 ms of silence, past every ring and lookahead the
    // stages hold; with the gate off the input stage adds no delay.
    const int lead = std::max (4096, (int) std::ceil (0.05 * rate));
    std::vector<float> signal ((size_t) (lead + ToneModel::fftSize), 0.0f);
    signal[(size_t) lead] = 1.0f;

    for (int start = 0; start < (int) signal.size(); start += renderBlock)
    {
        const int n = std::min (renderBlock, (int) signal.size() - start);
        float* ch[] { signal.data() + start };
        input->process (ch, n);
        vlk::engine::VelkorEngine::runShape (*shape, ch, n);
        color->process (ch, n);
    }
    return ToneModel::ofImpulse (signal.data() + lead, ToneModel::fftSize, rate);
}

vlk::analysis::LinearDezer VelkorAudioProcessor::readLinearDezer() const
{
    const auto value = [this] (const juce::String& id) { return apvts.getRawParameterValue (id)->load(); };
    vlk::analysis::LinearDezer chain;
    chain.hpOn = value ("inHpOn") > 0.5f;
    chain.hpFreq = value ("inHpFreq");
    for (int n = 0; n < vlk::analysis::LinearDezer::numBands; ++n)
    {
        const juce::String band = "eq" + juce::String (n + 1);
        chain.bandOn[(size_t) n] = value (band + "On") > 0.5f;
        chain.bandFreq[(size_t) n] = value (band + "Freq");
        chain.bandGain[(size_t) n] = value (band + "Gain");
        chain.bandQ[(size_t) n] = value (band + "Q");
    }
    chain.eq1Type = (int) value ("eq1Type");
    chain.eq5Type = (int) value ("eq5Type");
    chain.airOn = value ("airOn") > 0.5f;
    chain.airAmt = value ("airAmt");
    chain.airFreq = value ("airFreq");
    return chain;
}
