#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// How the property suite drives one stage (or the whole engine). Each stage's test file
// defines a factory for its harness; StagePropertyTest.cpp lists the factories.
namespace vlk::test
{
struct StageHarness
{
    virtual ~StageHarness() = default;

    virtual void prepare (double sampleRate, int channels) = 0;
    virtual void process (float* const* channels, int numSamples) = 0;

    // The stage's reported delay in samples for its current settings.
    virtual int latency() const { return 0; }
    // False for stages whose output peak does not mark the delay of an impulse (reverbs).
    virtual bool delayMeasurable() const { return true; }
    // Switches to a second set of settings (true) or back (false), for the bounded-step check.
    virtual void setAlternate (bool) {}
    // The largest sample step a setting change may add to a 0.25-amplitude 200 Hz sine.
    virtual float stepBound() const { return 0.05f; }
};

struct StageCase
{
    const char* name;
    std::function<std::unique_ptr<StageHarness>()> make;
};

// So a failing case names its stage rather than dumping the struct's bytes.
inline void PrintTo (const StageCase& c, std::ostream* os)
{
    *os << c.name;
}

// A harness for any stage with prepare (rate, channels) and process (pointers, n).
template <typename Stage> struct PlainStageHarness : StageHarness
{
    Stage stage;
    void prepare (double sampleRate, int channels) override { stage.prepare (sampleRate, channels); }
    void process (float* const* ch, int n) override { stage.process (ch, n); }
};

std::unique_ptr<StageHarness> makeEngineHarness();
std::unique_ptr<StageHarness> makeTuneHarness();
std::unique_ptr<StageHarness> makeShapeHarness();
std::unique_ptr<StageHarness> makeCompressHarness();
std::unique_ptr<StageHarness> makeInputStageHarness();
std::unique_ptr<StageHarness> makeLegacyInputStageHarness();
std::unique_ptr<StageHarness> makeColorHarness();
std::unique_ptr<StageHarness> makeLevelHarness();
std::unique_ptr<StageHarness> makeDoubleHarness();
std::unique_ptr<StageHarness> makeSpaceHarness();
} // namespace vlk::test
