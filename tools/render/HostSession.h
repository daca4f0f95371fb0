#pragma once

#include "InputFile.h"
#include "RenderOptions.h"
#include "plugin/PluginProcessor.h"

#include <functional>
#include <ostream>

namespace vlk::render
{
class EditorWindow;

// The host around one run of the render tool: the plug-in prepared at the input's rate, the
// user's actions in command-line order, then the render. Everything runs on the message
// thread (the tool's main thread); waiting for the analysis and LEARN threads pumps its loop.
class HostSession
{
public:
    // The plug-in takes `input`'s rate and channels (a mono input feeds both its channels), and
    // reads it from the file whenever it plays.
    HostSession (InputFile& input, std::vector<int> blockSizes, double timeoutSeconds, std::ostream& report);

    void apply (const Action& action);

    // After the render, as a host with its window open: opens the editor in a window on the X
    // display, plays the input again in host blocks with the message loop running between
    // pieces, lets the loop run 0.5 s more and writes the whole window as a PNG.
    void snapshot (const SnapshotRequest& request);

    // Samples [start, start + n) of a stereo block, handed on as the render goes.
    using Piece = std::function<void (const juce::AudioBuffer<float>& audio, int start, int n)>;

    // The input through the plug-in from a fresh start, in the host's block sizes: `heard` gets
    // the input as the plug-in hears it, `rendered` the output aligned for the reported latency,
    // with the tail (at most 5 s) appended.
    void render (const Piece& heard, const Piece& rendered);

    int latencySamples() const { return processor.getLatencySamples(); }

private:
    VelkorAudioProcessor processor;
    InputFile& input;
    juce::AudioBuffer<float> block;
    double sampleRate;
    std::vector<int> blockSizes;
    size_t nextBlock = 0;
    double timeoutSeconds;
    std::ostream& report;

    void setParameter (const juce::String& id, const juce::String& text);
    void loadPreset (int index);
    void learn();
    void matchReference (const UserPath& file);
    void setMatch (float percent);
    void saveState (const UserPath& file);
    void loadState (const UserPath& file);
    void showView (bool design);
    // Clicks the screen's open reference card in the snapshot's window, folding it.
    void foldCard (EditorWindow& window);
    void openShortcutSheet (EditorWindow& window);
    // Opens a header menu as its button does and highlights its first row from the keyboard.
    void openMenu (EditorWindow& window, SnapshotRequest::Menu menu);

    // Plays two-channel audio through the plug-in in place, in the host's block sizes; when
    // `capturing`, waits after each block until LEARN's capture has taken it in.
    void play (juce::AudioBuffer<float>& audio, bool capturing = false);
    // Runs what the message thread has pending: the async fit and latency updates.
    void settle();
    // Pumps the message loop until `done` holds; a RenderError names `what` after the timeout.
    void waitFor (const std::function<bool()>& done, const std::string& what);
    // Prints the five readouts when there is a target, and with `moves` the values the last
    // fit left away from its base.
    void printFit (bool moves = true);
};
} // namespace vlk::render
