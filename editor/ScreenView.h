#pragma once

#include "editor/NoteKeyboard.h"
#include "editor/SoftCellComponent.h"
#include "editor/StageRail.h"
#include "editor/StationScope.h"
#include "editor/TraceCache.h"
#include "plugin/TraceFeed.h"
#include "shared/toolkit/GlassLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

namespace vlk::analysis
{
struct Profile;
}

namespace vlk::hw
{
// The dark display in the panel's bezel: the live pitch trace with its readouts and the
// reference card, the stage rail along its bottom and, in the DESIGN view, the station panel
// sliding up with the station scope, the page tabs, the soft cells and, on TUNE, the note
// keyboard. The frame loop drives it once per frame; it learns about the reference and the
// fit only through its providers. Each frame repaints only what changed: the tiles of the trace
// picture whose pixels moved, the readouts whose texts changed, the message line and the card.
// Message thread only. It is the single consumer of the trace feed's ring; the feed's readouts
// are read without locks, by the frame only: painting draws what the frame kept.
class ScreenView : public juce::Component, private TraceCache::Painter
{
public:
    // What the editor tells the screen about the processor, asked for on demand.
    struct Providers
    {
        std::function<bool()> hasProfile; // unset: the card is never shown
        std::function<const vlk::analysis::Profile*()> profile;
        std::function<juce::StringArray()> reasoning;
        std::function<bool()> isPresetTarget;
        std::function<bool()> legacyRevision;
    };

    // The page tabs' look: the glass look with the brand font at the screen's text floor.
    class PageLookAndFeel : public trelo4::glass::GlassLookAndFeel
    {
    public:
        ~PageLookAndFeel() override;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

        float textSize = 9.5f;
    };

    static constexpr int kHistorySize = 640;   // trace points kept
    static constexpr int kDrainPerFrame = 256; // trace points taken per frame at most

    ScreenView (juce::AudioProcessorValueTreeState& state, vlk::ui::TraceFeed& traceFeed, Providers providers);
    ~ScreenView() override;

    // Called before a soft cell opens a parameter gesture; the editor closes other controls'.
    std::function<void (const juce::String& parameterId, juce::Component* source)> onBeforeGesture;
    // Called with the station whenever one is selected; the deck follows it.
    std::function<void (int station)> onStationSelected;

    // Selects a station (clamped to 0..7) on its first page, tells onStationSelected and, while
    // the screen survives that, rebuilds the soft rail, lays out and repaints.
    void selectStation (int station);

    // Ends the open gestures of the soft cells bound to `parameterId` (all cells when empty),
    // sparing `except`. Stops when a cell's callback destroys the screen.
    void endParameterGestures (const juce::String& parameterId, juce::Component* except);

    // Places the station panel, trace area, scope and rail for the current slide, then the cells.
    void layoutForMix();
    // Places the page tabs, the note keyboard and the soft cells inside the station panel.
    void layoutSoftCells();
    // Rebuilds the tabs, cells and keyboard of the selected station and page (clamped to the
    // station's pages). A tab click selects its page through an asynchronous call, once the
    // click has returned: the rebuild destroys the tab.
    void rebuildSoftRail();
    // Shows a page of the selected station (clamped to its pages): rebuilds, lays out, repaints.
    void selectPage (int newPage);

    // The screen's work for one frame of `elapsedMs`: tips by DSP revision, the trace drain and
    // the centre's follow, the readouts, the voice level, the panel slide, the message line and
    // the reference card. It repaints the areas whose pixels change and returns whether there
    // were any. The slide may end a soft cell's gesture, and the host may close the window then:
    // false at once.
    bool advanceFrame (float elapsedMs);
    // Takes the process's visual-effects level, which any open editor may change: when it moved,
    // the whole screen repaints, the glows of its parts with it. Each frame starts with it.
    void followEffectsLevel();

    // Where the panel slides to (1 DESIGN, 0 PLAY), and where it is now; setting the slide
    // lays the screen out again.
    void setMixTarget (float target) noexcept { mixTarget = target; }
    float getMixTarget() const noexcept { return mixTarget; }
    void setMix (float newMix);
    float getMix() const noexcept { return mix; }

    // The smallest text height for the screen's parts: the caption, the tabs, the rail, the
    // keyboard and the cells take it and repaint.
    void setTextFloor (float height);
    float getTextFloor() const noexcept { return textFloor; }

    // The message line: a value text shown until 1100 ms after `atMs` (millisecond counter);
    // its line repaints.
    void setMessage (const juce::String& text, juce::uint32 atMs);
    const juce::String& getMessage() const noexcept { return message; }

    // The parts the editor and the frame loop reach.
    StageRail& getStageRail() noexcept { return stageRail; }
    StationScope& getScope() noexcept { return scope; }
    NoteKeyboard* getNoteKeyboard() noexcept { return noteKeyboard.get(); }
    const juce::OwnedArray<SoftCellComponent>& getSoftCells() const noexcept { return softCells; }
    juce::OwnedArray<juce::TextButton>& getPageTabs() noexcept { return pageTabs; }
    PageLookAndFeel& getPageLookAndFeel() noexcept { return pageLookAndFeel; }

    int getStation() const noexcept { return station; }
    int getPage() const noexcept { return page; }
    juce::Rectangle<float> getTraceArea() const noexcept { return traceArea; }
    juce::Rectangle<float> getPanelArea() const noexcept { return panelArea; }

    // The trace history, oldest first: point i of getHistoryCount().
    const vlk::ui::TracePoint& historyPoint (int i) const noexcept;
    int getHistoryCount() const noexcept { return historyCount; }
    int getVoicedCount() const noexcept { return voicedCount; }
    float getVoiceLevel() const noexcept { return voiceLevel; }
    float getCentreNote() const noexcept { return centreNote; }

    // The reference card: shown while a usable profile exists, expanded on new reasoning,
    // folded and unfolded by a click on it.
    bool isCardVisible() const noexcept { return cardVisible; }
    bool isCardExpanded() const noexcept { return cardExpanded; }
    bool isCardTarget() const noexcept { return cardIsTarget; }
    juce::Rectangle<float> getCardArea() const noexcept { return cardArea; }
    const juce::StringArray& getReasoningLines() const noexcept { return reasoningLines; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    juce::AudioProcessorValueTreeState& state;
    vlk::ui::TraceFeed& traceFeed;
    Providers providers;
    bool legacyTips = false;
    StageRail stageRail;
    StationScope scope;
    std::unique_ptr<NoteKeyboard> noteKeyboard;
    juce::OwnedArray<SoftCellComponent> softCells;
    PageLookAndFeel pageLookAndFeel;
    float textFloor = 9.5f;
    juce::OwnedArray<juce::TextButton> pageTabs; // after their look, so they go first
    int page = 0;
    std::array<vlk::ui::TracePoint, kHistorySize> history {};
    int historyWrite = 0;
    int historyCount = 0;
    float centreNote = 57.0f; // MIDI; A3
    float voiceLevel = 0.0f;
    int station = 1;
    float mix = 0.0f;
    float mixTarget = 0.0f;
    juce::Rectangle<float> traceArea;
    juce::Rectangle<float> panelArea;
    juce::Image background;
    float backgroundScale = 0.0f;
    juce::Path detectedPath, correctedPath, ghostAbovePath, ghostBelowPath;
    juce::String message;
    juce::uint32 messageMs = 0;
    bool cardVisible = false;
    bool cardExpanded = false;
    bool cardIsTarget = false;
    int voicedCount = 0;
    juce::StringArray reasoningLines;
    juce::Rectangle<float> cardArea;

    // What the frame keeps for painting.
    // The trace picture, and what it is drawn from: the points it has scrolled by, the
    // compression's share of the glow, the process's visual-effects level and the points per
    // second the time axis counts.
    TraceCache traceCache;
    std::int64_t tracePoints = 0;
    float glowLevel = 1.0f;
    float effectsLevel = 1.0f;
    float axisPointsPerSecond = 100.0f;
    float displayScale = 1.0f; // pixels per unit where the screen was last painted
    // What the trace showed when the screen last drew it itself (a display the picture cannot
    // map onto exactly).
    TraceCache::Scene traceDrawnDirect;
    // The feed's readouts, each loaded once a frame.
    struct FeedReadouts
    {
        float pitchHz = 0.0f, cents = 0.0f, compGrDb = 0.0f, lufs = -100.0f;
        int voiced = 0;

        bool operator== (const FeedReadouts&) const noexcept;
    };
    // The readouts' texts, where the note and its cents stand, and the readouts they were made
    // from: the values the thresholds are measured from.
    struct Readouts
    {
        juce::String note, cents, gainReduction, loudness;
        float noteX = 0.0f, centsX = 0.0f;
        int baseline = 0;
        juce::Rectangle<int> noteArea;
        FeedReadouts from;
    } readouts;
    // The profile the card last showed, and its title: a new one repaints the card.
    struct CardProfile
    {
        bool present = false;
        int source = 0;
        float confidence = 0.0f;
        std::array<float, 40> tone {};
    } cardProfile;
    juce::String cardTitleText;
    // The reasoning as the card draws it, each number bound to its unit (keepUnitsWithNumbers).
    juce::StringArray cardLines;
    bool repaintedAny = false;

    bool drainTrace();
    void followCentre (float elapsedMs);
    FeedReadouts readFeed() const noexcept;
    void refreshReadouts (const FeedReadouts& now, bool redrawAll);
    void placeNoteReadout();
    bool followReference();
    void placeCard();
    juce::Rectangle<float> cardPlace() const;
    void refreshTrace (bool traceMoved);
    TraceCache::Scene traceScene() const;
    juce::Rectangle<float> messageArea() const noexcept;
    juce::Rectangle<float> gainReductionArea() const noexcept;
    juce::Rectangle<float> loudnessArea() const noexcept;
    void repaintArea (juce::Rectangle<float> area);
    void repaintArea (juce::Rectangle<int> area);

    // Painting, in drawing order.
    void paintGlass (juce::Graphics&) override;
    void paintMarkings (juce::Graphics&) override;
    void paintRuler (juce::Graphics&);
    void paintTimeAxis (juce::Graphics&);
    juce::Rectangle<float> paintTrace (const TraceCache::Layers&, const TraceGeometry&, int first, int last,
                                       float glow) override;
    const vlk::ui::TracePoint& tracePoint (int point) const override { return historyPoint (point); }
    void paintReadouts (juce::Graphics&);
    void paintStationPanel (juce::Graphics&);
    void paintCard (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScreenView)
};
} // namespace vlk::hw
