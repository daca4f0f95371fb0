// The message-thread work when a reference lands: on a cache miss the chain's static
// response and its tone context, then one fit plan and resolving it. Times per call.
#include "analysis/ProfileFit.h"
#include "analysis/ToneContext.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// The chain that the context, the plan and the resolve below all start from: defaults except for
// two bands, one at -2 and one at +3. Keep it shared, since the plan is given a context built from
// this same chain.
vlk::analysis::FitDezer shapedChain()
{
    vlk::analysis::FitDezer chain;
    chain[vlk::analysis::FitDezer::eq2On] = 1.0f;
    chain[vlk::analysis::FitDezer::eq2Gain] = -2.0f;
    chain[vlk::analysis::FitDezer::eq4On] = 1.0f;
    chain[vlk::analysis::FitDezer::eq4Gain] = 3.0f;
    return chain;
}

// Built on the first call and kept for the rest of the run. Callers must fetch it before their
// timed loop, or the first iteration would carry the whole build.
const vlk::analysis::ToneContext& builtContext()
{
    static const vlk::analysis::ToneContext context = []
    {
        vlk::analysis::ToneContext c;
        // The neutral context's static curve is passed in, so no static response has to be worked
        // out here.
        c.build (shapedChain(), 48000.0, vlk::analysis::ToneContext::neutral().staticDb);
        return c;
    }();
    return context;
}

// Two factory targets as the reference and the singer's take.
vlk::analysis::Profile takeProfile()
{
    // A copy, so the changes below leave the factory target alone. Without its preset target and
    // marked as captured, it enters the plan as a recorded take.
    auto voice = vlk::presets::profileFor (30);
    voice.presetTarget = {};
    voice.source = vlk::analysis::Profile::captured;
    voice.confidence = 0.7f;
    return voice;
}
} // namespace

static void BM_ToneContextBuild (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto chain = shapedChain();
    const auto staticDb = vlk::analysis::ToneContext::neutral().staticDb;
    for (auto _ : state)
    {
        // A new object each time, so no iteration can reuse what an earlier build left behind; its
        // construction and destruction are timed too.
        vlk::analysis::ToneContext c;
        c.build (chain, rate, staticDb);
        benchmark::DoNotOptimize (c.grids[3].rows.data());
    }
}

static void BM_StaticResponse (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    vlk::analysis::LinearDezer chain;
    chain.bandOn = { true, true, false, true, false };
    for (auto _ : state)
        benchmark::DoNotOptimize (VelkorAudioProcessor::staticResponseAt (chain, rate, 2));
}

static void BM_ToneModelOfImpulse (benchmark::State& state)
{
    std::vector<float> impulse ((size_t) vlk::analysis::ToneModel::fftSize, 0.0f);
    // A single 1 followed by zeros has a flat spectrum, and the buffer is exactly one transform
    // long.
    impulse[0] = 1.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize (vlk::analysis::ToneModel::ofImpulse (impulse.data(), (int) impulse.size(), 48000.0));
}

static void BM_FitPlan (benchmark::State& state)
{
    const auto& context = builtContext();
    const auto reference = vlk::presets::profileFor (5);
    const auto voice = takeProfile();
    const auto chain = shapedChain();
    for (auto _ : state)
        benchmark::DoNotOptimize (vlk::analysis::ProfileFit::plan (
            reference, voice, vlk::analysis::FitOrigin::reference, chain, context, nullptr, nullptr));
}

static void BM_FitResolve (benchmark::State& state)
{
    // Planned once outside the loop, so only the resolve is timed.
    const auto plan = vlk::analysis::ProfileFit::plan (vlk::presets::profileFor (5), takeProfile(),
                                                       vlk::analysis::FitOrigin::reference, shapedChain(),
                                                       builtContext(), nullptr, nullptr);
    const auto base = shapedChain();
    for (auto _ : state)
        benchmark::DoNotOptimize (vlk::analysis::ProfileFit::resolve (base, 0.0f, plan, 75.0f));
}

static void BM_ToneContextCacheHit (benchmark::State& state)
{
    vlk::analysis::ToneContext cache;
    std::vector<float> key;
    vlk::analysis::ToneContextInputs in;
    const vlk::analysis::StaticResponseFn response = [] (const vlk::analysis::LinearDezer&)
    { return vlk::analysis::ToneCurve {}; };
    // Fills the cache and key before timing; the loop then repeats the same inputs. The stub
    // response returns a default curve at once, so no chain is measured for this first fill.
    vlk::analysis::cachedToneContext (cache, key, in, response);
    for (auto _ : state)
        benchmark::DoNotOptimize (&vlk::analysis::cachedToneContext (cache, key, in, response));
}

BENCHMARK (BM_ToneContextBuild)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StaticResponse)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ToneModelOfImpulse)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FitPlan)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FitResolve)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ToneContextCacheHit)->Unit (benchmark::kMicrosecond);
