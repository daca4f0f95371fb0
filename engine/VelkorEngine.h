#pragma once

#include "ColorStage.h"
#include "CompressStage.h"
#include "DoubleStage.h"
#include "InputStage.h"
#include "LatencyLaws.h"
#include "LevelStage.h"
#include "ShapeStage.h"
#include "SpaceStage.h"
#include "SupportedRates.h"
#include "TuneStage.h"

namespace vlk::engine
{
// The vocal chain: eight stages in chain order, run one after the other in place.
// Used by one thread at a time: the owner's prepare, or the audio callback. The owner
// writes every stage's params (and the Track copies) before each process call.
class VelkorEngine
{
public:
    int channels = 2;
    double sampleRate = 0.0; // 0 until prepared
    bool trackMode = false;
    int blockSize = 0;
    int dspRevision = 2;

    InputStage input;
    TuneStage tune;
    ShapeStage shape;
    CompressStage compress;
    ColorStage color;
    DoubleStage doubler;
    SpaceStage space;
    LevelStage level;

    // Sizes every stage for the rate and channel count (allocating only when a size changes)
    // and returns each to its first-block state. Clears the stages' Track copies. At a rate
    // outside the supported range the stages are sized for 48000 Hz and the chain does not run.
    void prepare (double newSampleRate, int newBlockSize, int numChannels);

    // True when the prepared rate is one the stages run at (SupportedRates.h).
    bool runs() const noexcept { return isSupportedRate (sampleRate); }

    // Runs the chain on the first `channels` pointers of ch; leaves them alone when the chain
    // does not run at the prepared rate.
    void process (float* const* ch, int numSamples);

    // The delay of the chain for the current stage settings, by the laws the stages delay by
    // (LatencyLaws.h): the gate's lookahead (gate on, Mix mode) plus the tune path's fixed
    // delay (4 samples on Classic or in Track mode), at the prepared rate (48000 Hz for a rate
    // of 0) also where the chain does not run.
    int latencySamples() const noexcept;

    // The largest latencySamples that any stage settings give at the prepared rate.
    int longestLatency() const noexcept;

    // 1 keeps the legacy laws, 2 the current ones; takes effect from the next block.
    void setDspRevision (int revision);

    // Runs every stage in its reference form: the per-sample routines the stages' faster forms
    // are checked against (bit for bit, or within roundings where they use dsp::VectorMath).
    // The owner's callback follows `referenceForm` for its own per-sample loop.
    void setReferenceForm (bool reference) noexcept;
    bool referenceForm = false;

    // The loops the engine runs around two stages, also used wherever a stage runs on its own.
    // The shape stage works in 32-sample control periods and the compressor between control
    // ticks (64 samples, 512 at revision 1); both grids keep their phase from block to block,
    // so any split of the audio into blocks gives the same output.
    static void runShape (ShapeStage& shape, float* const* ch, int numSamples);
    static void runCompress (CompressStage& compress, float* const* ch, int numSamples);
};
} // namespace vlk::engine
