/*
 * Turns a chain's settings into tone curves: what the chain does now, and how each candidate move
 * of a tonal control would change that. Each grid row is the modelled response after a move minus
 * the response before it, so a row adds in dB to the static curve. The cached entry point first
 * reduces its inputs to a float key and rebuilds only when the key differs. All curves of one
 * context belong to one sample rate, resolved before anything is computed.
 */
#include "ToneContext.h"

#include "RivudIsolate.h"
#include "engine/SupportedRates.h"
#include "engine/tosk/Biquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace vlk::analysis
{
namespace
{
    constexpr float eqStepDb = 0.25f;
    constexpr float airStep = 0.025f; // 0.15 dB of shelf
    constexpr float stepSlack = 0.0001f;

    // The chain is modelled where it runs; at any other rate (0 among them) it passes the audio
    // through, and the model is that of 48 kHz.
    double rateOrDefault (double sampleRate) noexcept
    {
        return vlk::engine::isSupportedRate (sampleRate) ? sampleRate : 48000.0;
    }

    ToneCurve minus (const ToneCurve& a, const ToneCurve& b) noexcept
    {
        ToneCurve d {};
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = a[i] - b[i];
        return d;
    }

    // The colour stage's air shelf: a high shelf of 6 x amount dB (shelf slope 1) at the air
    // frequency, held below 0.45 of the rate.
    ToneModel::Section airShelf (float amount, float airFreq, double sampleRate)
    {
        tosk::dsp::Biquad shelf;
        shelf.setHighShelf (std::min ((float) (0.45 * sampleRate), airFreq), 6.0f * amount, sampleRate);
        return { shelf.b0, shelf.b1, shelf.b2, shelf.a1, shelf.a2 };
    }

    // One EQ band to tabulate. `on` and `gain` are indices into the FitDezer values, not values
    // themselves; rangeDb is how far the moves reach to either side.
    struct EqGrid
    {
        int on, gain;
        qirel::FilterType kind;
        float frequency, q, rangeDb;
    };

    // Type 2 is a high-pass and 1 a bell; every other number, 0 included, falls back to the low
    // shelf.
    qirel::FilterType eq1Kind (int type) noexcept
    {
        if (type == 2)
            return qirel::highPass;
        return type == 1 ? qirel::bell : qirel::lowShelf;
    }

    // Tabulates the moves of one band from its present gain g0. A band that is switched off counts
    // as 0 dB, so its moves start from a flat gain. With g0 = 13 and m = 4 the target of 17 is
    // clamped to 15, and the row holds only the remaining 2 dB step; the step list still says 4.
    ToneContext::Grid eqGrid (const EqGrid& band, const FitDezer& chain, const ToneModel::Grid& bins)
    {
        const float g0 = chain[band.on] > 0.5f ? chain[band.gain] : 0.0f;
        const auto responseAt = [&] (float gainDb)
        {
            const auto design =
                qirel::sectionCoeffs (band.kind, band.frequency, gainDb, band.q, 12, 0, bins.sampleRate);
            return ToneModel::ofSections ({ ToneModel::normalised (design) }, bins);
        };
        const ToneCurve base = responseAt (g0);

        ToneContext::Grid grid;
        // A range of 4 gives 33 steps and 3 gives 25. A quarter is exact in binary, so the sum
        // passes through 0 exactly and, for g0 within 15 dB of 0, that row is all zeros.
        for (float m = -band.rangeDb; m <= band.rangeDb + stepSlack; m += eqStepDb)
        {
            grid.steps.push_back (m);
            grid.rows.push_back (minus (responseAt (std::clamp (g0 + m, -15.0f, 15.0f)), base));
        }
        return grid;
    }

    // Tabulates the air amount from at most a third (2 dB of shelf) below its present value up to
    // 1, never starting below amount 0. With a0 = 0.3 the moves run from -0.3 to 0.7.
    ToneContext::Grid airGrid (const FitDezer& chain, const ToneModel::Grid& bins)
    {
        const float a0 = chain[FitDezer::airOn] > 0.5f ? chain[FitDezer::airAmt] : 0.0f;
        const ToneCurve base = ToneModel::ofSections ({ airShelf (a0, chain.airFreq, bins.sampleRate) }, bins);

        ToneContext::Grid grid;
        for (float w = std::max (-1.0f / 3.0f, -a0); w <= 1.0f - a0 + stepSlack; w += airStep)
        {
            const float amount = a0 + w;
            // The slack and the accumulated rounding can carry a0 + w just past 0 or 1, so the
            // shelf is designed from a clamped amount.
            const float shelfAmount = amount < 0.0f ? 0.0f : std::min (amount, 1.0f);
            grid.steps.push_back (w);
            grid.rows.push_back (
                minus (ToneModel::ofSections ({ airShelf (shelfAmount, chain.airFreq, bins.sampleRate) }, bins), base));
        }

        // Every grid offers an exact zero move; the accumulated steps need not hit 0.
        if (grid.steps.empty() || std::abs (grid.steps.front()) > 1e-6f)
        {
            // The zero move goes to the front, so the steps are not always ascending: a0 = 0.3
            // yields 0, -0.3, -0.275 and so on. Steps and rows must be inserted together because
            // they are matched by index. An amount well above 1 can leave the loop without a step,
            // and then this is the only entry.
            grid.steps.insert (grid.steps.begin(), 0.0f);
            grid.rows.insert (grid.rows.begin(), ToneCurve {});
        }
        return grid;
    }

    // Measures the isolation by sending a unit impulse through it with default settings. Both
    // channels carry the same impulse, a centred signal, and the left one is read back. The buffer
    // has to be cleared first, as a new one holds undefined samples.
    ToneCurve isolationResponse (double sampleRate)
    {
        juce::AudioBuffer<float> impulse (2, ToneModel::fftSize);
        impulse.clear();
        impulse.setSample (0, 0, 1.0f);
        impulse.setSample (1, 0, 1.0f);
        RivudIsolate::process (impulse, sampleRate, {});
        return ToneModel::ofImpulse (impulse.getReadPointer (0), ToneModel::fftSize, sampleRate);
    }

    // The default chain's static response at 48 kHz without rendering the stages: the input
    // high-pass as two equal 80 Hz sections (1/Q = 1.9903694) and the air shelf at 0.3.
    ToneCurve neutralStaticResponse()
    {
        constexpr double rate = 48000.0, damping = 1.9903694;
        const double k = std::tan (juce::MathConstants<double>::pi * 80.0 / rate);
        const double b0 = 1.0 / (1.0 + damping * k + k * k);
        // The numerator b0, -2 b0, b0 puts both zeros at 0 Hz. Here k is about 0.005236 and b0
        // about 0.98966.
        const ToneModel::Section highPass { b0, -2.0 * b0, b0, 2.0 * (k * k - 1.0) * b0,
                                            (1.0 - damping * k + k * k) * b0 };
        return ToneModel::ofSections ({ highPass, highPass, airShelf (0.3f, 12000.0f, rate) }, rate);
    }
} // namespace

// The rate is resolved first because the isolation response and the bins depend on it. The
// caller's static response must have been computed for that same rate.
void ToneContext::build (const FitDezer& chain, double rate, const ToneCurve& staticResponse)
{
    sampleRate = rateOrDefault (rate);
    staticDb = staticResponse;
    heardDelta = {};
    isolationDb = isolationResponse (sampleRate);

    const ToneModel::Grid bins (sampleRate);
    // The order has to follow GridIndex (lowShelf, body, presence), since the loop below stores
    // each result under its position.
    const EqGrid eqs[] { { FitDezer::eq1On, FitDezer::eq1Gain, eq1Kind (chain.eq1Type), chain.eq1Freq, chain.eq1Q,
                           4.0f },
                         { FitDezer::eq2On, FitDezer::eq2Gain, qirel::bell, chain.eq2Freq, chain.eq2Q, 3.0f },
                         { FitDezer::eq4On, FitDezer::eq4Gain, qirel::bell, chain.eq4Freq, chain.eq4Q, 4.0f } };
    for (size_t g = 0; g < 3; ++g)
        grids[g] = eqGrid (eqs[g], chain, bins);
    grids[air] = airGrid (chain, bins);
    valid = true;
}

const ToneContext& ToneContext::neutral()
{
    static const ToneContext context = []
    {
        ToneContext c;
        // The rate passed here must equal the one neutralStaticResponse uses, or the static curve
        // and the grids would describe different rates.
        c.build (FitDezer {}, 48000.0, neutralStaticResponse());
        return c;
    }();
    return context;
}

// Works on its own copy of the live chain. Index 2 is skipped: that band is not among the fit's
// values and keeps its live setting. Switches count as on above 0.5.
LinearDezer withFitValues (LinearDezer live, const FitDezer& fitChain) noexcept
{
    live.bandOn[0] = fitChain[FitDezer::eq1On] > 0.5f;
    live.bandGain[0] = fitChain[FitDezer::eq1Gain];
    live.bandOn[1] = fitChain[FitDezer::eq2On] > 0.5f;
    live.bandGain[1] = fitChain[FitDezer::eq2Gain];
    live.bandOn[3] = fitChain[FitDezer::eq4On] > 0.5f;
    live.bandGain[3] = fitChain[FitDezer::eq4Gain];
    live.airOn = fitChain[FitDezer::airOn] > 0.5f;
    live.airAmt = fitChain[FitDezer::airAmt];
    return live;
}

// Whatever can change the built context has to be in this key, or a stale one would be returned.
// Eleven leading floats, the 19 fit values and a 27-float chain key make 57; a heard chain adds
// another 27 for 84. The resolved rate is stored, so an unsupported rate shares its key with
// 48000.
std::vector<float> toneContextKeyFor (const ToneContextInputs& in)
{
    const auto& c = in.chain;
    std::vector<float> key { (float) rateOrDefault (in.sampleRate),
                             in.dspRevision < 2 ? 1.0f : 2.0f,
                             in.heardDezer != nullptr ? 1.0f : 0.0f,
                             c.eq1Freq,
                             c.eq2Freq,
                             c.eq4Freq,
                             c.eq1Q,
                             c.eq2Q,
                             c.eq4Q,
                             c.airFreq,
                             (float) c.eq1Type };
    key.reserve (key.size() + FitDezer::count + 2 * LinearDezer::keySize);
    key.insert (key.end(), in.fitChain.values.begin(), in.fitChain.values.end());
    const auto live = withFitValues (in.live, in.fitChain).key();
    key.insert (key.end(), live.begin(), live.end());
    if (in.heardDezer != nullptr)
    {
        const auto heard = in.heardDezer->key();
        key.insert (key.end(), heard.begin(), heard.end());
    }
    return key;
}

const ToneContext& cachedToneContext (ToneContext& cache, std::vector<float>& cacheKey, const ToneContextInputs& in,
                                      const StaticResponseFn& staticResponse)
{
    auto key = toneContextKeyFor (in);
    if (cache.valid && key == cacheKey)
        return cache;

    const ToneCurve staticDb = staticResponse (withFitValues (in.live, in.fitChain));
    // Built aside, so an exception from the static response or the build leaves the cache and its
    // key as a matching pair.
    ToneContext fresh;
    fresh.build (in.fitChain.withContextOf (in.chain), in.sampleRate, staticDb);
    // Has to follow build, which resets heardDelta to 0.
    if (in.heardDezer != nullptr)
        fresh.heardDelta = minus (staticDb, staticResponse (*in.heardDezer));
    cache = std::move (fresh);
    cacheKey = std::move (key);
    return cache;
}
} // namespace vlk::analysis
