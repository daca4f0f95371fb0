// The fit on the message thread: adopting measured profiles, keeping the user's hand edits,
// planning against the cached tone context, resolving by the match amount, writing the moved
// parameters and publishing the five readout sentences.
#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "analysis/ProfileFit.h"
#include "analysis/ProfileGuards.h"
#include "engine/dsp/Smoothing.h"

using namespace vlk::analysis;

namespace
{
bool sameProfile (const Profile& a, const Profile& b)
{
    return a.toValueTree().isEquivalentTo (b.toValueTree());
}
} // namespace

float VelkorAudioProcessor::matchAmountNow() const
{
    return apvts.getRawParameterValue ("matchAmount")->load();
}

bool VelkorAudioProcessor::movedByHand (int i, const FitDezer& now, const FitDezer& last) const
{
    auto* param = apvts.getParameter (FitDezer::id (i));
    return param != nullptr && std::abs (param->convertTo0to1 (now[i]) - param->convertTo0to1 (last[i])) > 0.0001f;
}

void VelkorAudioProcessor::startFitFrom (const FitDezer& chain, FitOrigin origin)
{
    fitBase = chain;
    fitBaseValid = fitLastValid = true;
    fitAnchor = 0.0f;
    fitOrigin = origin;
    fitLast = fitBase;
    fitAmount = matchAmountNow();
}

int VelkorAudioProcessor::requestReference (const juce::File& file, bool guessedMix)
{
    return analysisEngine.requestReference (referenceRequestId, analysisGeneration, file, guessedMix);
}

bool VelkorAudioProcessor::startVoiceCapture()
{
    captureDezer = readLinearDezer();
    return voiceCapture.start (getSampleRate(), analysisGeneration.load());
}

void VelkorAudioProcessor::handleReferenceResult (const AnalysisEngine::Result& result)
{
    if (result.generation != analysisGeneration.load() || result.requestId != referenceRequestId.load())
        return; // a newer request, a preset load or a state restore overtook it

    const bool usable = result.profile.confidence > 0.0f;
    if (usable)
        adoptProfiles (result.profile, voiceProfile, FitOrigin::reference, nullptr, nullptr);

    referenceStatus = usable                                              ? 1
                      : result.status == AnalysisEngine::Status::tooShort ? 3
                      : result.status == AnalysisEngine::Status::noVoice  ? 4
                                                                          : 2;
    referenceAnsweredId = result.requestId;
}

void VelkorAudioProcessor::handleCaptureResult (const Profile& voice, const Profile& heard, int generation)
{
    // A take that began before a preset load or a state restore belongs to another chain.
    if (generation != analysisGeneration.load() || voice.confidence <= 0.0f)
        return;
    adoptProfiles (referenceProfile, voice, fitOrigin, &heard, &captureDezer);
}

void VelkorAudioProcessor::adoptProfiles (const Profile& reference, const Profile& voice, FitOrigin origin,
                                          const Profile* heard, const LinearDezer* chain)
{
    const auto cur = readFitDezer();
    const bool keptFit = referenceProfile.confidence > 0.0f && fitBaseValid && std::abs (fitAnchor) <= 1.1754944e-38f;

    if (keptFit)
    {
        const auto last =
            fitLastValid ? fitLast
                         : ProfileFit::resolve (fitBase, fitAnchor,
                                                fitPlanFor (referenceProfile, voiceProfile, fitOrigin, cur), fitAmount);
        // Values the user moved by hand since the last fit become part of the base.
        for (int i = 0; i < FitDezer::count; ++i)
            if (movedByHand (i, cur, last))
                fitBase[i] = cur[i];
        fitLast = cur;
        fitLastValid = true;
        fitOrigin = origin;
    }
    else
    {
        startFitFrom (cur, origin);
    }

    if (heard != nullptr && chain != nullptr)
    {
        heardProfile = *heard;
        heardDezer = *chain;
    }
    else if (! sameProfile (voice, voiceProfile))
    {
        heardProfile = {}; // a heard take of another voice no longer applies
    }

    referenceProfile = reference;
    voiceProfile = voice;
    applyFit();
}

void VelkorAudioProcessor::applyFit()
{
    if (referenceProfile.confidence <= 0.0f)
        return;

    const float m = matchAmountNow();
    const auto cur = readFitDezer();
    const auto plan = fitPlanFor (referenceProfile, voiceProfile, fitOrigin, cur);

    FitDezer last;
    if (fitBaseValid)
    {
        last = fitLastValid ? fitLast : ProfileFit::resolve (fitBase, fitAnchor, plan, fitAmount);
    }
    else
    {
        // After a user preset load the loaded chain is the base, holding the last fit's amount.
        fitBase = cur;
        fitAnchor = fitAmount;
        fitLast = cur;
        fitBaseValid = fitLastValid = true;
        last = cur;
    }

    const auto fitted = ProfileFit::resolve (fitBase, fitAnchor, plan, m);
    auto next = fitted;

    std::array<bool, FitDezer::count> handEdited {};
    for (int i = 0; i < FitDezer::count; ++i)
    {
        auto* param = apvts.getParameter (FitDezer::id (i));
        if (param == nullptr)
            continue;
        // Manual edits win: a value the user moved since the last fit stays where it is.
        handEdited[(size_t) i] = movedByHand (i, cur, last);
        if (handEdited[(size_t) i])
            next[i] = cur[i];
        const float v = param->convertTo0to1 (next[i]);
        if (vlk::dsp::isDifferent (v, param->getValue()))
            param->setValueNotifyingHost (v);
    }

    const auto after = readFitDezer();
    fitResult.moves = FitResult::movesBetween (fitBase, after);

    // The last fit's chain keeps the fit's own value where the user holds one, so the edit
    // still reads as an edit at the next fit: a match-amount drag runs many fits, and a new
    // reference folds the edit into its base.
    fitLast = after;
    for (int i = 0; i < FitDezer::count; ++i)
        if (handEdited[(size_t) i])
            fitLast[i] = fitted[i];
    fitLastValid = true;
    fitAmount = m;
    fitResult.toneNote = plan.toneNote;
    fitResult.dynamicsNote = plan.dynamicsNote;
    fitResult.sibilanceNote = plan.sibilanceNote;
    fitResult.spaceNote = plan.spaceNote;
    fitResult.tuneNote = plan.tuneNote;
    adoptFitReadouts (fitResult, true);
}

void VelkorAudioProcessor::adoptFitReadouts (const FitResult& result, bool persist)
{
    if (&result != &fitResult)
        fitResult = result;

    auto state = apvts.state;
    if (persist)
    {
        const auto notes = fitResult.notes();
        for (size_t k = 0; k < kFitLineKeys.size(); ++k)
            state.setProperty (kFitLineKeys[k], *notes[k], nullptr);
        return;
    }

    fitResult = {};
    for (auto* key : kFitLineKeys)
        state.removeProperty (key, nullptr);
}

FitDezer VelkorAudioProcessor::readFitDezer() const
{
    FitDezer chain;
    for (int i = 0; i < FitDezer::count; ++i)
        if (auto* value = apvts.getRawParameterValue (FitDezer::id (i)))
            chain[i] = value->load();

    auto live = [this] (const char* id, float fallback)
    {
        auto* value = apvts.getRawParameterValue (id);
        return value != nullptr ? value->load() : fallback;
    };
    chain.eq1Type = (int) live ("eq1Type", (float) chain.eq1Type);
    chain.eq1Freq = live ("eq1Freq", chain.eq1Freq);
    chain.eq2Freq = live ("eq2Freq", chain.eq2Freq);
    chain.eq4Freq = live ("eq4Freq", chain.eq4Freq);
    chain.eq1Q = live ("eq1Q", chain.eq1Q);
    chain.eq2Q = live ("eq2Q", chain.eq2Q);
    chain.eq4Q = live ("eq4Q", chain.eq4Q);
    chain.airFreq = live ("airFreq", chain.airFreq);
    return chain;
}

FitPlan VelkorAudioProcessor::fitPlanFor (const Profile& reference, const Profile& voice, FitOrigin origin,
                                          const FitDezer& chain)
{
    if (voice.confidence <= 0.0f)
        return ProfileFit::plan (reference, voice, origin, chain, ToneContext::neutral(), nullptr, nullptr);

    // The voice the factory chains were authored on.
    static const Profile source = vlk::presets::profileFromRow (vlk::presets::kPresetSourceProfile.data());

    ToneContextInputs in;
    in.sampleRate = getSampleRate();
    in.dspRevision = dspRevision.load();
    in.chain = chain;
    in.fitChain = fitBaseValid ? fitBase : chain;
    in.live = readLinearDezer();
    in.heardDezer = heardProfile.confidence > 0.0f ? &heardDezer : nullptr;
    const auto& context = cachedToneContext (toneContextCache, toneContextKey, in,
                                             [this] (const LinearDezer& c) { return staticResponse (c); });

    return ProfileFit::plan (reference, voice, origin, chain, context, source.confidence > 0.0f ? &source : nullptr,
                             heardProfile.confidence > 0.0f ? &heardProfile : nullptr);
}
