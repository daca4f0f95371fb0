#pragma once

#include "analysis/Profile.h"
#include "editor/CanvasLayout.h"
#include "editor/FilmStripKnob.h"
#include "editor/HwDock.h"
#include "editor/LatchButton.h"
#include "editor/LatchPair.h"
#include "editor/PanelFocus.h"
#include "editor/PanelPlate.h"
#include "editor/PlateButton.h"
#include "editor/ScreenView.h"
#include "editor/UpdateChip.h"
#include "editor/ValueWell.h"
#include "editor/VelkorLnf.h"
#include "shared/presets/UserPresetMenu.h"
#include "shared/toolkit/FrameWatchdog.h"
#include "shared/toolkit/RendererPolicy.h"
#include "shared/toolkit/ShortcutSet.h"
#include "shared/toolkit/ShortcutSheet.h"
#include "shared/toolkit/TooltipHost.h"
#include "shared/updates/UpdateNotice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>

class VelkorAudioProcessor;

// The plug-in window: a fixed 1180 x 720 canvas scaled whole to the window, with the PLAY and
// DESIGN views (stored in the processor's state), a 333 ms housekeeping timer and a frame loop
// stepped by the display refresh or, when that falls silent, by the frame watchdog. Message
// thread only. Members are built in declaration order and destroyed in reverse, so every
// component goes before the look-and-feel it draws with.
class VelkorAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // The canvas: every panel control is its child. It paints the plate.
    class Content : public juce::Component
    {
    public:
        explicit Content (VelkorAudioProcessorEditor& owner);
        void paint (juce::Graphics&) override;

        // The static plate, rendered at plateScale pixels per unit; null until the first
        // paint, and dropped by every layout. Set plateDirty when what it engraves changes
        // (the deck's binding, a knob's dormancy or standby word): the next paint redraws it.
        juce::Image plateCache;
        float plateScale = 0.0f;
        bool plateDirty = true;
        // The voice glow scaled to the level strip, laid by the frame loop at the display's pixels
        // per unit where the canvas was last painted (0 before its first paint).
        vlk::hw::VoiceGlowCache glowCache;
        float displayScale = 0.0f;

    private:
        VelkorAudioProcessorEditor& editor;
    };

    explicit VelkorAudioProcessorEditor (VelkorAudioProcessor& processor);
    ~VelkorAudioProcessorEditor() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    // The editor's keys: a row of `shortcuts`, '?' for the sheet, '1' to '8' for the stations.
    // Nothing while a value box is being typed in; only Escape while the sheet is open.
    bool keyPressed (const juce::KeyPress& key) override;
    // Scales the canvas to the window and lays it out again.
    void resized() override;
    // Tab walks the controls; a click on bare panel gives the focus to the editor itself.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void timerCallback() override;

    // PLAY (false) or DESIGN (true); the choice is stored in the state without an undo step.
    void showDesignView (bool design);
    bool isDesignView() const noexcept { return designView; }

    // Places every child on the canvas, in canvas units, and drops the cached plate.
    void layoutContent();

    // Binds the deck's six knobs and their value wells to the view: the PLAY macros, or the
    // selected station's knobs in DESIGN; slots without a parameter stay dormant, without a well.
    // Open gestures end first.
    void bindDeck();

    // Closes the host gesture of every control holding one on `parameterId` (every parameter
    // when empty), sparing `spare`; a deck well also leaves its typing.
    void endControlGestures (const juce::String& parameterId, juce::Component* spare);
    // The dock's file dialog for a reference (the O key), or referenceBrowser when set: a test
    // takes the request there, so no dialog opens on the display.
    void browseForReference();
    std::function<void()> referenceBrowser;
    // LEARN: cancels a capture that is listening or measuring, else starts a new one; the dock
    // shows the change at once (the latch and the L key).
    void toggleLearn();

    // Run by every parameter control of the panel before it opens a host gesture: other controls'
    // gestures on the parameter end, and touching the gain of an EQ band that is off (and not set
    // to Cut) switches the band on, in a gesture of its own.
    void beforeUserGesture (const juce::String& parameterId, juce::Component* source);

    // The standby pass: which deck knobs act on nothing now, shown by a status word on the plate
    // and a sentence in the tooltip, or by dormancy for the compressors' MANUAL controls. Only
    // parameter reads and text comparisons unless something changed.
    void refreshDeckAvailability();

    // Reduced visual effects: no glows, and a slower frame loop. Applied at construction from
    // the shared setting and again whenever the user toggles it. The level is the process's:
    // every other open editor repaints its glows at its next frame, and keeps its frame rate.
    void setReducedVisualEffects (bool reduced);

    // One frame of the panel's animation, standing for dtMs milliseconds: the trace drain, the
    // readouts, the slide, the message line, the reference card, the stage lights and the
    // scope, repainting only what passed its threshold. Nothing while the editor is hidden (a
    // minimised window is noticed within a quarter of a second).
    void stepFrame (float dtMs);

    // A display refresh at time t, seconds on the watchdog's clock: it silences the watchdog and
    // steps a frame of 1/60 s unless the last one was less than minFrameInterval ago (at most
    // 80 frames a second, 33 with reduced effects). Returns whether it stepped.
    bool onRefresh (double t);

    // The screen's message line: a value text, cleared 1.1 s later by the frame loop.
    void showScreenMessage (const juce::String& text);
    // The PRESETS menu: factory presets by style and the user's presets with their dialogs.
    void showPresetsMenu();
    void handlePresetsMenuResult (int result);
    // Brings the PRESETS plate's label and tooltip up to date with the current preset.
    void refreshPresetsLabel();
    // Applies the next (delta > 0) or previous factory preset, wrapping at both ends; from a
    // user preset the first or the last. Open gestures end first.
    void stepPreset (int delta);
    // Whether the reference profile is a factory preset's own target: named by it, or equal to
    // one within the measuring tolerances. The answer is kept for an unchanged profile.
    bool profileIsPresetTarget() const;

    // The OPTIONS menu as its button shows it: built afresh on every call, so its ticks show the
    // settings at that moment; every item acts through its own action.
    juce::PopupMenu makeOptionsMenu();
    void showOptionsMenu();
    // The keyboard shortcut sheet over the whole editor, listing `shortcuts`.
    void showShortcutSheet();

    // For the render tool's snapshots; tests find the window's parts by their component IDs
    // (editor/ComponentIds.h).
    vlk::hw::ScreenView& getScreen() noexcept { return screen; }
    trelo4::ui::ShortcutSheet* getShortcutSheet() const noexcept { return shortcutSheet.get(); }

    // What no part of the window shows: the user preset dialogs' owner (its current preset, and
    // saving without a dialog), the frame watchdog and its clock, the frame interval of an
    // editor off the display, and how often the renderer policy ran: it runs from the hierarchy
    // and visibility hooks until it has found a peer, then never again.
    ostrel::presets::UserPresetMenu& getPresetMenu() noexcept { return presetMenu; }
    trelo4::ui::FrameWatchdog& getWatchdog() noexcept { return watchdog; }
    double getMinFrameInterval() const noexcept { return minFrameInterval; }
    int getRendererPolicyRuns() const noexcept { return rendererPolicyRuns; }

private:
    VelkorAudioProcessor& processor;
    ostrel::presets::UserPresetMenu presetMenu; // first, so it goes last and closes open dialogs
    vlk::ui::VelkorLnf lnf;
    trelo4::ui::TooltipHost tooltips { this, 700 }; // hover delay, ms
    bool rendererApplied = false;
    int rendererPolicyRuns = 0;
    juce::ComponentBoundsConstrainer constrainer;
    Content content;
    vlk::hw::ScreenView screen;
    vlk::hw::HwDock dock;
    // The deck: the knobs live as long as the editor; every bind remakes the attachments and the
    // wells, which are declared after the knobs so that they are destroyed first.
    template <typename T> using DeckArray = std::array<T, vlk::ui::kDeckSlots>;
    DeckArray<std::unique_ptr<vlk::hw::FilmStripKnob>> deckKnobs;
    DeckArray<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> deckAttachments;
    DeckArray<juce::Rectangle<int>> deckSlots;
    DeckArray<std::unique_ptr<vlk::hw::ValueWell>> deckWells; // none for an empty slot
    DeckArray<juce::String> deckIds;                          // empty for an empty slot
    // The tooltip each slot's standby pass wrote last: 0 none (after a bind), 1 active or
    // standby, 2 dormant under MANUAL; and the DSP revision's wording they were written in.
    DeckArray<int> deckTipKeys {};
    bool deckTipsLegacy = false;
    std::unique_ptr<vlk::hw::LatchPair> modeLatch;             // TRACK / MIX
    std::unique_ptr<vlk::hw::LatchPair> viewLatch;             // PLAY / DESIGN
    std::unique_ptr<juce::ParameterAttachment> modeAttachment; // repaints the latch and the latency
    vlk::hw::LatchButton bypassButton, gmButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment, gmAttachment;
    vlk::hw::PlateButton presetsButton;
    juce::TextButton optionsButton;
    vlk::ui::UpdateChip updateChip;
    // Laid over the whole canvas; it holds the process's update checker.
    std::unique_ptr<ostrel::updates::UpdateNotice> updateNotice;
    trelo4::ui::ShortcutSet shortcuts;
    std::unique_ptr<trelo4::ui::ShortcutSheet> shortcutSheet; // made when first shown
    double minFrameInterval = 0.0125;                         // s
    double lastFrameTime = -1.0;                              // s; -1 before the first frame
    bool designView = false;
    float lastLatency = -1.0f;   // samples
    float lastStripLevel = 0.0f; // voice level last painted in the level strip
    float stripEffects = 1.0f;   // visual-effects level it was painted at
    juce::Rectangle<int> bezelArea, deckArea, stripArea, headerArea;
    // The reference profile profileIsPresetTarget last compared, and its answer: most frames
    // ask about an unchanged profile.
    mutable vlk::analysis::Profile targetCache;
    mutable bool targetCacheResult = false;
    mutable bool targetCacheValid = false;
    vlk::ui::PanelFocus panelFocus { *this };
    trelo4::ui::FrameWatchdog watchdog;
    bool showing = false;          // isShowing() as last asked
    double showingAsked = -1.0;    // s on the watchdog's clock; -1: ask at the next frame
    juce::VBlankAttachment vblank; // first to go, so no refresh reaches a closing editor

    // Chooses the window's renderer, once the editor has a peer.
    void applyRendererPolicy();
    // The level strip's voice glow follows the voice past its step and the effects level at once,
    // repainting where the glow was or now is.
    void followStripGlow();
    // Closes, without a pick, the pop-up menus still open in the window's look: they must not
    // outlive it.
    void dismissMenus();
    // isShowing() for the frame loop at time t. A top-level window's answer costs a round trip
    // to the display server (is it minimised?), so it is asked again only after a quarter of a
    // second, or at once after a change of visibility or parent.
    bool isShowingAt (double t);
    // The rows of the shortcut sheet and the editor's keys.
    void fillShortcuts();
    vlk::hw::ScreenView::Providers makeScreenProviders();
    // The dock's providers and hooks: the reference hand-off, the analysis's answers, LEARN,
    // and MATCH's value texts on the screen's message line.
    void bindDock();
    // The header: the two latches, BYPASS and MATCH A/B, the PRESETS plate and OPTIONS.
    void buildHeader();
    // Attaches deck slot i to its parameter and gives it a well; false when the editor is gone.
    bool bindDeckSlot (size_t i, juce::RangedAudioParameter& parameter, juce::Colour accent, bool legacyTips);
    // The tooltip of deck slot i before any standby sentence.
    juce::String deckTip (size_t i, bool legacy) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelkorAudioProcessorEditor)
};
