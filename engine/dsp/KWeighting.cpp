/*
 * Works out the coefficients of two cascaded second-order filters for a sample rate, and clears
 * filter states that have become tiny or non-finite.
 */
#include "KWeighting.h"

#include <cmath>
#include <initializer_list>

namespace vlk::dsp
{
void KWeighting::design (double fs) noexcept
{
    const double pi = 3.14159265358979323846;
    {
        const double f0 = 1681.974450955533, vh = 1.5848647011308556, vb = 1.2587209302325617, q = 0.7071752369554196;
        // The tangent pre-warps the corner so that it lands on f0 after the bilinear transform.
        const double k = std::tan (pi * f0 / fs);
        const double a0 = 1.0 + k / q + k * k;
        // These coefficients give a gain of 1 at 0 Hz and vh at Nyquist, about 1.585 or +4 dB.
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (pi * f0 / fs);
        const double a0 = 1.0 + k / q + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
    reset();
}

void KWeighting::flushTiny() noexcept
{
    // The negated comparison catches NaN, which fails every ordering test; infinity passes it and
    // needs the finite test.
    for (double* s : { &shelf.state.s1, &shelf.state.s2, &highPass.state.s1, &highPass.state.s2 })
        if (! (std::abs (*s) >= 1e-30) || ! std::isfinite (*s))
            *s = 0.0;
}
} // namespace vlk::dsp
