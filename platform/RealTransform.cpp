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
    float* stagingIn = nullptr; // size + 2 floats each, for buffers that cannot be used directly
    float* stagingOut = nullptr;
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

    bool fastAligned (float* p) noexcept
    {
        return fftwf_alignment_of (p) == 0;
    }

    void release (RealTransformSetup* s) noexcept
    {
        if (s->forward != nullptr)
            fftwf_destroy_plan (s->forward);
        if (s->backward != nullptr)
            fftwf_destroy_plan (s->backward);
        fftwf_free (s->stagingIn);
        fftwf_free (s->stagingOut);
        delete s;
    }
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
    s->stagingIn = fftwf_alloc_real ((size_t) size + 2);
    s->stagingOut = fftwf_alloc_real ((size_t) size + 2);
    if (s->stagingIn != nullptr && s->stagingOut != nullptr)
    {
        // Out of place (faster than in place here), on aligned buffers, so that any two
        // distinct aligned buffers can be executed later. FFTW_ESTIMATE: planning is quick and
        // repeatable; measured plans were not faster for the forward sizes used here.
        s->forward =
            fftwf_plan_dft_r2c_1d (size, s->stagingIn, reinterpret_cast<fftwf_complex*> (s->stagingOut), FFTW_ESTIMATE);
        s->backward =
            fftwf_plan_dft_c2r_1d (size, reinterpret_cast<fftwf_complex*> (s->stagingIn), s->stagingOut, FFTW_ESTIMATE);
    }
    if (s->forward == nullptr || s->backward == nullptr)
    {
        release (s);
        return nullptr;
    }
    return s;
}

void destroyTransformSetup (RealTransformSetup* setup)
{
    if (setup == nullptr)
        return;
    const std::lock_guard<std::mutex> guard (plannerLock());
    release (setup);
}

int transformSize (const RealTransformSetup& setup) noexcept
{
    return setup.size;
}

int spectrumLength (const RealTransformSetup& setup) noexcept
{
    return setup.size + 2;
}

float* alignedMalloc (std::size_t count)
{
    return fftwf_alloc_real (count);
}

void alignedFree (float* block) noexcept
{
    fftwf_free (block);
}

void transform (RealTransformSetup& s, float* in, float* out, TransformDirection direction) noexcept
{
    const bool forward = direction == TransformDirection::forward;
    const size_t inCount = (size_t) (forward ? s.size : s.size + 2);
    const size_t outCount = (size_t) (forward ? s.size + 2 : s.size);

    // The new-array execute needs the plan's alignment and distinct buffers.
    const bool direct = in != out && fastAligned (in) && fastAligned (out);
    float* src = in;
    float* dst = out;
    if (! direct)
    {
        std::memcpy (s.stagingIn, in, sizeof (float) * inCount);
        src = s.stagingIn;
        dst = s.stagingOut;
    }
    if (forward)
        fftwf_execute_dft_r2c (s.forward, src, reinterpret_cast<fftwf_complex*> (dst));
    else
        fftwf_execute_dft_c2r (s.backward, reinterpret_cast<fftwf_complex*> (src), dst);
    if (! direct)
        std::memcpy (out, dst, sizeof (float) * outCount);
}

void convolveAccumulate (const RealTransformSetup& s, const float* a, const float* b, float* ab, float scale) noexcept
{
    detail::multiplySpectra<true> (s.size, a, b, ab, scale, 0, [] (int) noexcept {});
}

void convolve (const RealTransformSetup& s, const float* a, const float* b, float* ab, float scale) noexcept
{
    detail::multiplySpectra<false> (s.size, a, b, ab, scale, 0, [] (int) noexcept {});
}
} // namespace vlk::platform
