#pragma once

#include "FitDezer.h"
#include "LinearDezer.h"
#include "ToneModel.h"

#include <functional>
#include <vector>

namespace vlk::analysis
{
// What the fit knows about the chain's tone: its static response, the response of the
// vocal isolation, and for each tonal control the fit may move (EQ 1, EQ 2, EQ 4, air) a grid
// of candidate moves with the change of the tone curve each would cause. Built on the
// message thread when the chain changes, then only read by the fit plan.
struct ToneContext
{
    enum GridIndex : int
    {
        lowShelf, // EQ 1
        body,     // EQ 2
        presence, // EQ 4
        air
    };

    struct Grid
    {
        std::vector<float> steps;    // gain change in dB (EQ grids) or air amount change (air)
        std::vector<ToneCurve> rows; // the change of the tone curve each step causes, dB
    };

    double sampleRate = 48000.0;
    ToneCurve staticDb {};    // the chain's static response
    ToneCurve isolationDb {}; // the vocal isolation's response
    std::array<Grid, 4> grids;
    ToneCurve heardDelta {}; // chain now minus the chain the learned take was heard through
    bool valid = false;

    // Fills every field for a chain (its fit and context values), a rate and the chain's
    // static response; heardDelta is 0. A rate the chain does not run at (0 among them) is
    // taken as 48000.
    void build (const FitDezer& chain, double sampleRate, const ToneCurve& staticResponse);

    // The context of the layout's default chain at 48 kHz, for fits without a take. Built on
    // first use (safely against concurrent first use) and kept.
    static const ToneContext& neutral();
};

// Everything that shapes the tone context of a fit, as the processor gathers it.
struct ToneContextInputs
{
    double sampleRate = 48000.0;             // the processor's rate; one the chain does not run at means 48000
    int dspRevision = 2;                     // below 2 keys as 1, else 2
    FitDezer chain;                          // the chain the fit reads: its context values are used
    FitDezer fitChain;                       // the fit base when there is one, else `chain`: its 19 values are used
    LinearDezer live;                        // the linear chain as the parameters hold it now
    const LinearDezer* heardDezer = nullptr; // the chain a learned heard take went through, if any
};

// The live linear chain with the fit's own values (EQ 1, 2, 4 on and gain, air on and amount)
// taken from `fitChain`: the chain the fit starts from.
LinearDezer withFitValues (LinearDezer live, const FitDezer& fitChain) noexcept;

// The cache key: rate, revision, heard flag, the chain's eight context values, the fit
// chain's nineteen values, the key of the live chain with the fit values, and with a heard
// take the key of its chain: 57 or 84 floats.
std::vector<float> toneContextKeyFor (const ToneContextInputs& inputs);

// The static response of a linear chain at the processor's rate and revision.
using StaticResponseFn = std::function<ToneCurve (const LinearDezer&)>;

// The processor's cache of one context: returns `cache` unchanged when `cacheKey` equals the
// key of `inputs` (exact float equality, so a NaN never matches); otherwise rebuilds it from
// the static response of the live chain (and, with a heard take, of its chain) and stores
// the new key. `cache.valid` false means an empty cache.
const ToneContext& cachedToneContext (ToneContext& cache, std::vector<float>& cacheKey, const ToneContextInputs& inputs,
                                      const StaticResponseFn& staticResponse);
} // namespace vlk::analysis
