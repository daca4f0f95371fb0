#include "RealTransform.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>

namespace vlk::platform
{
struct RealTransformSetup
{
    int size = 0;
    fftwf_plan forward = nullptr;
    fftwf_plan backward = nullptr;
    fftwf_complex* spectrum = nullptr; // size/2 + 1 bins, the library's own layout
    float* staging = nullptr;          // size floats, for callers' buffers of other alignment
};

namespace
{
    // FFTW's planner is not reentrant. Its own hook (makePlannerThreadSafe) also serialises
    // other planners in the process; this lock keeps our set-up and tear-down atomic as a whole.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }

    bool fastAligned (const float* p) noexcept { return fftwf_alignment_of (const_cast<float*> (p)) == 0; }
} // namespace

void makePlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
}

RealTransformSetup* newTransformSetup (int size)
{
    if (size < 32 || (size & (size - 1)) != 0)
        return nullptr;

    makePlannerThreadSafe();
    const std::lock_guard<std::mutex> guard (plannerLock());

    auto* s = new RealTransformSetup;
    s->size = size;
    s->spectrum = fftwf_alloc_complex ((size_t) size / 2 + 1);
    s->staging = fftwf_alloc_real ((size_t) size);
    if (s->spectrum != nullptr && s->staging != nullptr)
    {
        // FFTW_ESTIMATE: planning is quick and repeatable, and for these sizes the measured
        // plans were no faster.
        s->forward = fftwf_plan_dft_r2c_1d (size, s->staging, s->spectrum, FFTW_ESTIMATE);
        s->backward = fftwf_plan_dft_c2r_1d (size, s->spectrum, s->staging, FFTW_ESTIMATE);
    }
    if (s->forward == nullptr || s->backward == nullptr)
    {
        if (s->forward != nullptr)
            fftwf_destroy_plan (s->forward);
        if (s->backward != nullptr)
            fftwf_destroy_plan (s->backward);
        fftwf_free (s->spectrum);
        fftwf_free (s->staging);
        delete s;
        return nullptr;
    }
    return s;
}

void destroyTransformSetup (RealTransformSetup* setup)
{
    if (setup == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (plannerLock());
        fftwf_destroy_plan (setup->forward);
        fftwf_destroy_plan (setup->backward);
    }
    fftwf_free (setup->spectrum);
    fftwf_free (setup->staging);
    delete setup;
}

int transformSize (const RealTransformSetup& setup) noexcept { return setup.size; }

float* alignedMalloc (std::size_t count) { return fftwf_alloc_real (count); }

void alignedFree (float* block) noexcept { fftwf_free (block); }

void transform (RealTransformSetup& s, const float* in, float* out, TransformDirection direction) noexcept
{
    const int n = s.size;
    const int half = n / 2;
    auto* bins = s.spectrum;

    if (direction == TransformDirection::forward)
    {
        // The new-array execute needs the plan's alignment; other buffers go through staging.
        float* source = const_cast<float*> (in);
        if (! fastAligned (in))
        {
            std::memcpy (s.staging, in, sizeof (float) * (size_t) n);
            source = s.staging;
        }
        fftwf_execute_dft_r2c (s.forward, source, bins);

        out[0] = bins[0][0];
        out[1] = bins[half][0];
        for (int k = 1; k < half; ++k)
        {
            out[2 * k] = bins[k][0];
            out[2 * k + 1] = bins[k][1];
        }
        return;
    }

    bins[0][0] = in[0];
    bins[0][1] = 0.0f;
    bins[half][0] = in[1];
    bins[half][1] = 0.0f;
    for (int k = 1; k < half; ++k)
    {
        bins[k][0] = in[2 * k];
        bins[k][1] = in[2 * k + 1];
    }
    // The complex-to-real execute overwrites its input, which here is our own spectrum.
    if (fastAligned (out))
    {
        fftwf_execute_dft_c2r (s.backward, bins, out);
        return;
    }
    fftwf_execute_dft_c2r (s.backward, bins, s.staging);
    std::memcpy (out, s.staging, sizeof (float) * (size_t) n);
}

void convolveAccumulate (const RealTransformSetup& s, const float* a, const float* b, float* ab, float scale) noexcept
{
    ab[0] += a[0] * b[0] * scale;
    ab[1] += a[1] * b[1] * scale;
    for (int i = 2; i < s.size; i += 2)
    {
        const float re = a[i] * b[i] - a[i + 1] * b[i + 1];
        const float im = a[i] * b[i + 1] + a[i + 1] * b[i];
        ab[i] += re * scale;
        ab[i + 1] += im * scale;
    }
}
} // namespace vlk::platform
