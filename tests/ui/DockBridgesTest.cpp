// The dock on a real processor through the editor's bridges: files dropped on it reach the
// analysis and come back as a match or a failure (on a millisecond counter of the test's own),
// only the newest request is answered, a preset load supersedes a waiting one, LEARN starts and
// cancels captures, the fit's reasons reach the screen, and MATCH's value reaches the message line.
#include "ComponentLookup.h"
#include "PresetUiSupport.h"
#include "WidgetHarness.h"

#include "analysis/FitResult.h"
#include "editor/ComponentIds.h"
#include "editor/PanelValueText.h"
#include "editor/PluginEditor.h"
#include "plugin/FactoryPresets.h"
#include "support/AudioFiles.h"
#include "support/SettingsHome.h"
#include "support/Signals.h"

#include <sys/stat.h>

#include <cstring>
#include <set>

namespace ids = vlk::ui::ids;

namespace vlk::test
{
namespace
{
    constexpr double kRate = 48000.0;

    Signal voice (double seconds)
    {
        return sungPhrases ({}, kRate, (int) (seconds * kRate));
    }

    class DockBridges : public ::testing::Test
    {
    protected:
        DockBridges()
        {
            editor = std::make_unique<VelkorAudioProcessorEditor> (processor);
            dock().millisecondCounter = [this] { return clockMs; };
        }

        vlk::hw::HwDock& dock() { return byId<vlk::hw::HwDock> (*editor, ids::kDock); }

        juce::File wavFile (const char* name, const Signal& s)
        {
            juce::WavAudioFormat wav;
            return writeAudioFile (files.path.getChildFile (name), wav, bufferOf (s, &s), kRate);
        }

        // Drops the files on the dock, as a file manager would.
        void drop (std::initializer_list<juce::File> dropped)
        {
            juce::StringArray paths;
            for (const auto& file : dropped)
                paths.add (file.getFullPathName());
            ASSERT_TRUE (dock().isInterestedInFileDrag (paths));
            dock().filesDropped (paths, 60, 60);
        }

        // Runs the message loop until the processor records an answer after `before`.
        bool answered (int before)
        {
            return pumpUntil ([&] { return processor.answeredReferenceId() != before; }, 30000);
        }

        // Runs the audio callback over the signal, both input channels alike.
        void play (const Signal& s)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            for (size_t i = 0; i < s.size(); i += 512)
            {
                const int n = (int) std::min<size_t> (512, s.size() - i);
                buffer.setSize (2, n, false, false, true);
                buffer.copyFrom (0, 0, s.data() + i, n);
                buffer.copyFrom (1, 0, s.data() + i, n);
                processor.processBlock (buffer, midi);
            }
        }

        juce::ScopedJuceInitialiser_GUI gui;
        ostrel::presets::test::TempFolder dataHome; // the user preset folders live under it
        ScopedEnv xdgData { "XDG_DATA_HOME", dataHome.root.string() };
        TempFolder files;
        VelkorAudioProcessor processor;
        std::unique_ptr<VelkorAudioProcessorEditor> editor;
        juce::uint32 clockMs = 50000;
    };
} // namespace

TEST_F (DockBridges, ADroppedAcapellaIsMatchedAndExplainedOnTheScreen)
{
    const auto file = wavFile ("lead_vox.wav", voice (6.0));
    const int before = processor.answeredReferenceId();
    drop ({ file });
    EXPECT_EQ (dock().statusText(), "ANALYZING");
    editor->timerCallback();
    EXPECT_EQ (dock().statusText(), "ANALYZING");
    EXPECT_FALSE (dock().getJewel().isLit());

    ASSERT_TRUE (answered (before));
    editor->timerCallback();
    EXPECT_EQ (processor.referenceStatusCode(), 1);
    EXPECT_EQ (processor.targetProfile().source, vlk::analysis::Profile::acapella);
    EXPECT_EQ (dock().statusText(), "ACAPELLA  MATCHED");
    EXPECT_EQ (dock().voiceLine(), "NO TAKE MEASURED");
    EXPECT_TRUE (dock().getJewel().isLit());

    // The screen's next frame opens the card with the fit's reasons, in the fit's order.
    auto& screen = byId<vlk::hw::ScreenView> (*editor, ids::kScreen);
    screen.advanceFrame (16.7f);
    EXPECT_TRUE (screen.isCardVisible());
    EXPECT_FALSE (screen.isCardTarget());
    juce::StringArray reasons;
    for (const auto* note : processor.lastFit().notes())
        if (note->isNotEmpty())
            reasons.add (*note);
    EXPECT_GE (reasons.size(), 1);
    EXPECT_EQ (screen.getReasoningLines(), reasons);
}

// Each failure over its hint until the first poll 5001 ms after the answer; a FIFO named like
// audio is unreadable at once and leaves the analysis free for the next drop.
TEST_F (DockBridges, FailuresShowWithTheirHintForFiveSeconds)
{
    const auto fifo = files.path.getChildFile ("voice.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto text = files.path.getChildFile ("take.wav");
    ASSERT_TRUE (text.replaceWithText ("Verse one: these are the lyrics, not a recording.\n"));

    struct Case
    {
        juce::File file;
        const char* failure;
        const char* hint;
    };
    const Case cases[] = {
        { fifo, "COULD NOT READ", "TRY WAV, AIFF OR FLAC" },
        { text, "COULD NOT READ", "TRY WAV, AIFF OR FLAC" },
        { wavFile ("short.wav", voice (2.0)), "TOO SHORT", "NEEDS 3 S OF SOUND" },
        { wavFile ("quiet.wav", silence ((int) (10.0 * kRate))), "NO VOICE FOUND", "USE A RIVUD OR A MIX" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        clockMs += 100000;
        const int before = processor.answeredReferenceId();
        drop ({ c.file });
        ASSERT_TRUE (answered (before));
        editor->timerCallback();
        EXPECT_EQ (dock().statusText(), c.failure);
        EXPECT_EQ (vlk::hw::HwDock::failureHint (dock().getFailureLine()), c.hint);
        EXPECT_FALSE (dock().getJewel().isLit());

        const auto takenAt = clockMs;
        clockMs = takenAt + 5000;
        editor->timerCallback();
        EXPECT_EQ (dock().statusText(), c.failure);
        clockMs = takenAt + 5001;
        editor->timerCallback();
        EXPECT_EQ (dock().statusText(), "DROP OR CLICK");
    }
}

// An answer that came while no window was open is not taken for the answer to the next drop.
TEST_F (DockBridges, AWindowOpenedAfterAnAnswerWaitsForItsOwn)
{
    editor.reset();
    const int before = processor.answeredReferenceId();
    processor.requestReference (files.path.getChildFile ("missing.wav"), false);
    ASSERT_TRUE (answered (before));
    ASSERT_EQ (processor.referenceStatusCode(), 2);

    editor = std::make_unique<VelkorAudioProcessorEditor> (processor);
    EXPECT_EQ (dock().statusText(), "DROP OR CLICK");
    drop ({ wavFile ("lead_vox.wav", voice (6.0)) });
    editor->timerCallback();
    EXPECT_EQ (dock().statusText(), "ANALYZING");
    EXPECT_EQ (dock().getFailureLine(), "");
}

TEST_F (DockBridges, OfTwoQuickDropsOnlyTheSecondIsAnswered)
{
    const auto shortTake = wavFile ("short.wav", voice (2.0));
    const auto lead = wavFile ("lead_vox.wav", voice (6.0));
    const int before = processor.answeredReferenceId();
    drop ({ shortTake });
    drop ({ lead });

    std::set<int> seen;
    ASSERT_TRUE (pumpUntil (
        [&]
        {
            seen.insert (processor.answeredReferenceId());
            return processor.answeredReferenceId() == before + 2;
        },
        30000));
    pumpFor (300); // a late answer to the first would come now
    EXPECT_EQ (seen.count (before + 1), 0u);
    EXPECT_EQ (processor.answeredReferenceId(), before + 2);
    editor->timerCallback();
    EXPECT_EQ (dock().statusText(), "ACAPELLA  MATCHED");
}

TEST_F (DockBridges, APresetLoadSupersedesAWaitingReference)
{
    const auto& rows = vlk::presets::all();
    const auto glassLead = std::find_if (rows.begin(), rows.end(),
                                         [] (const auto& row) { return std::strcmp (row.name, "Glass Lead") == 0; });
    ASSERT_NE (glassLead, rows.end());

    drop ({ wavFile ("lead_vox.wav", voice (6.0)) });
    processor.applyFactoryPreset ((int) (glassLead - rows.begin()));
    EXPECT_EQ (processor.referenceStatusCode(), 5);
    const int superseded = processor.answeredReferenceId();

    editor->timerCallback();
    EXPECT_FALSE (dock().isAwaitingResult());
    EXPECT_EQ (dock().getFailureLine(), "");
    EXPECT_EQ (dock().statusText(), "PRESET TARGET");
    EXPECT_FALSE (dock().getJewel().isLit());

    pumpFor (500);
    EXPECT_EQ (processor.answeredReferenceId(), superseded);
    EXPECT_EQ (processor.referenceStatusCode(), 5);
}

// The latch and the L key's toggle: idle, listening with the seconds counted, cancelled; after a
// take with too little voice, a new capture.
TEST_F (DockBridges, LearnStartsCancelsAndStartsAgain)
{
    processor.setRateAndBufferSizeDetails (kRate, 512);
    processor.prepareToPlay (kRate, 512);
    using vlk::analysis::VoiceCapture;
    auto& latch = dock().getLearnButton();
    auto state = [this] { return processor.capture().state(); };

    latch.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return state() == VoiceCapture::listening; }, 2000));
    EXPECT_TRUE (latch.getToggleState()) << "lit at once, not at the next tick";
    EXPECT_EQ (dock().voiceLine(), "LISTENING  0 OF 10 S");

    play (voice (3.6));
    ASSERT_TRUE (pumpUntil ([&] { return processor.capture().activeSeconds() >= 3.0f; }, 5000));
    editor->timerCallback();
    EXPECT_EQ (dock().voiceLine(), "LISTENING  3 OF 10 S");

    latch.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return state() == VoiceCapture::idle; }, 5000));
    EXPECT_FALSE (latch.getToggleState());
    EXPECT_EQ (dock().voiceLine(), "");

    // 46 s of silence fill the capture without a voice.
    editor->toggleLearn();
    ASSERT_EQ (state(), VoiceCapture::listening);
    play (silence ((int) (46.0 * kRate)));
    ASSERT_TRUE (pumpUntil ([&] { return state() == VoiceCapture::notEnoughVoice; }, 30000));
    editor->timerCallback();
    EXPECT_EQ (dock().voiceLine(), "NOT ENOUGH VOICE");
    EXPECT_FALSE (latch.getToggleState());

    editor->toggleLearn();
    EXPECT_EQ (state(), VoiceCapture::listening);
    EXPECT_TRUE (latch.getToggleState());
    editor->toggleLearn();
    EXPECT_EQ (state(), VoiceCapture::idle);
}

TEST_F (DockBridges, TheReasonsOnTheScreenSkipAnEmptySentence)
{
    vlk::analysis::Profile target;
    target.confidence = 0.8f;
    processor.adoptProfiles (target, processor.learnedVoice(), vlk::analysis::FitOrigin::reference, nullptr, nullptr);

    vlk::analysis::FitResult fit;
    fit.toneNote = "Tone: brighter by 2 dB.";
    fit.dynamicsNote = "Dynamics: firmer.";
    fit.spaceNote = "Space: a little wetter.";
    fit.tuneNote = "Tune: natural path.";
    processor.adoptFitReadouts (fit, true);

    auto& screen = byId<vlk::hw::ScreenView> (*editor, ids::kScreen);
    screen.advanceFrame (16.7f);
    EXPECT_EQ (screen.getReasoningLines(), juce::StringArray ({ "Tone: brighter by 2 dB.", "Dynamics: firmer.",
                                                                "Space: a little wetter.", "Tune: natural path." }));
}

// Turning MATCH writes its compact value on the screen's message line, which the frame loop
// clears 1.1 s later; the knob keeps its own gesture through the editor's hook, and switching
// the view closes it.
TEST_F (DockBridges, MatchShowsItsValueOnTheMessageLine)
{
    vlk::test::HostLog host (processor);
    auto& knob = dock().getMatchKnob();
    auto& screen = byId<vlk::hw::ScreenView> (*editor, ids::kScreen);
    auto* match = processor.apvts.getParameter ("matchAmount");
    const juce::Point<float> centre (29.0f, 29.0f);

    knob.mouseDown (widgets::mouseAt (knob, centre, widgets::leftButton));
    knob.mouseDrag (widgets::mouseAt (knob, centre.translated (0.0f, -30.0f), widgets::leftButton));
    ASSERT_TRUE (knob.isDragging()) << "the editor's hook spares the knob that asked";
    const float value = match->convertFrom0to1 (match->getValue());
    ASSERT_GT (value, 100.0f);
    EXPECT_EQ (screen.getMessage(), vlk::hw::formatDenorm ("matchAmount", value));
    EXPECT_TRUE (screen.getMessage().endsWith (" %"));

    editor->showDesignView (true);
    EXPECT_FALSE (knob.isDragging());
    EXPECT_EQ (host.count ("matchAmount", 'b'), 1);
    EXPECT_EQ (host.count ("matchAmount", 'e'), 1);

    screen.advanceFrame (16.7f);
    EXPECT_FALSE (screen.getMessage().isEmpty());
    juce::Thread::sleep (1150);
    screen.advanceFrame (16.7f);
    EXPECT_TRUE (screen.getMessage().isEmpty());
}
} // namespace vlk::test
