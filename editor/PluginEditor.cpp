#include "PluginEditor.h"

#include "editor/ComponentIds.h"
#include "editor/EditorFactory.h"
#include "editor/HeaderPresets.h"
#include "editor/PanelPalette.h"
#include "editor/PanelValueText.h"
#include "editor/PresetsMenu.h"
#include "editor/WidgetCommon.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ReleaseInfo.h"
#include "shared/toolkit/Palette.h"

#include <vector>

namespace
{
const juce::Identifier designViewProperty { "designView" };
constexpr int kHousekeepingMs = 333;
constexpr float kRefreshFrameMs = 16.666666f; // a display refresh always counts as 1/60 s
constexpr float kStripLevelStep = 0.015f;     // voice level changes that repaint the strip
constexpr double kShowingKeptSeconds = 0.25;  // how long the frame loop trusts isShowing()

// What the dock shows for the processor's reference status; a success or a superseded request
// shows none.
juce::String referenceFailureText (int status)
{
    switch (status)
    {
        case 2:
            return "COULD NOT READ";
        case 3:
            return "TOO SHORT";
        case 4:
            return "NO VOICE FOUND";
        default:
            return {};
    }
}
} // namespace

VelkorAudioProcessorEditor::Content::Content (VelkorAudioProcessorEditor& owner)
    : editor (owner)
{
}

void VelkorAudioProcessorEditor::Content::paint (juce::Graphics& g)
{
    vlk::hw::PlateScene scene;
    scene.bezel = editor.bezelArea;
    scene.deck = editor.deckArea;
    scene.strip = editor.stripArea;
    scene.slots = editor.deckSlots;
    for (size_t i = 0; i < scene.knobs.size(); ++i)
        if (const auto& knob = editor.deckKnobs[i])
            scene.knobs[i] = { knob->isDormant(), knob->getStandbyWord() };
    // DESIGN engraves the knob labels of the screen's station.
    scene.designView = editor.designView;
    scene.station = editor.screen.getStation();
    scene.editorWidth = (float) editor.getWidth();
    scene.voiceLevel = editor.lastStripLevel;
    scene.effectsLevel = editor.stripEffects;
    scene.glowCache = &glowCache;
    displayScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto* mode = editor.processor.apvts.getParameter ("mode");
    scene.mixMode = mode == nullptr || mode->getValue() >= 0.5f;
    scene.latencySamples = editor.processor.getLatencySamples();
    scene.sampleRate = editor.processor.getSampleRate();
    vlk::hw::paintPanelPlate (g, scene, plateCache, plateScale, plateDirty);
}

VelkorAudioProcessorEditor::VelkorAudioProcessorEditor (VelkorAudioProcessor& p)
    : AudioProcessorEditor (p)
    , processor (p)
    , presetMenu (p.makeUserPresetAdapter(), this)
    , content (*this)
    , screen (p.apvts, p.traceFeed, makeScreenProviders())
    , dock (p.apvts)
{
    lnf.accent = vlk::theme::light;
    lnf.accentSoft = vlk::theme::lightSoft;
    lnf.setColour (juce::PopupMenu::highlightedBackgroundColourId, vlk::theme::light.withAlpha ((juce::uint8) 0xE6));
    lnf.setColour (juce::PopupMenu::highlightedTextColourId, trelo4::glass::textOnLight);
    lnf.setColour (juce::TextEditor::highlightColourId, vlk::theme::light.withAlpha ((juce::uint8) 0x59));
    lnf.setColour (juce::CaretComponent::caretColourId, vlk::theme::light);

    setLookAndFeel (&lnf);
    namespace ids = vlk::ui::ids;
    content.setComponentID (ids::kCanvas);
    screen.setComponentID (ids::kScreen);
    dock.setComponentID (ids::kDock);
    addAndMakeVisible (content);
    content.setBounds (0, 0, vlk::ui::kCanvasWidth, vlk::ui::kCanvasHeight);

    // The deck follows the screen's station, and a soft cell about to open a gesture goes
    // through the same hook as the deck's controls.
    const juce::Component::SafePointer<VelkorAudioProcessorEditor> self (this);
    content.addAndMakeVisible (screen);
    screen.onStationSelected = [self] (int)
    {
        if (self != nullptr)
            self->bindDeck();
    };
    screen.onBeforeGesture = [self] (const juce::String& parameterId, juce::Component* source)
    {
        if (self != nullptr)
            self->beforeUserGesture (parameterId, source);
    };

    // The deck's knobs; bindDeck gives them their parameters. A turned knob's value text goes to
    // the screen's message line.
    for (auto& knob : deckKnobs)
    {
        knob = std::make_unique<vlk::hw::FilmStripKnob> (true);
        knob->onValueText = [self] (const juce::String& text)
        {
            if (self != nullptr)
                self->showScreenMessage (text);
        };
        content.addAndMakeVisible (*knob);
    }

    content.addAndMakeVisible (dock);
    bindDock();
    buildHeader();

    // A new window opens in the mode the user chose last, in any editor of any session.
    setReducedVisualEffects (tooltips.storedReduceVisualEffects());

    // The update notice over the whole canvas; its chip above it shows only while it has a text.
    updateNotice = std::make_unique<ostrel::updates::UpdateNotice> (
        vlk::theme::lightDim,
        ostrel::updates::UpdateNotice::Release { vlk::release::kProductCode, vlk::release::kVersion,
                                                 vlk::release::kUpdateEndpoint, processor.getName() });
    content.addAndMakeVisible (*updateNotice);
    updateChip.onClick = [notice = juce::Component::SafePointer<ostrel::updates::UpdateNotice> (updateNotice.get())]
    {
        if (notice != nullptr)
            notice->openCard();
    };
    updateNotice->setComponentID (ids::kUpdateNotice);
    updateChip.setComponentID (ids::kUpdateChip);
    updateChip.setChecker (updateNotice->getChecker());
    updateChip.refresh();
    content.addChildComponent (updateChip);

    showDesignView ((bool) processor.apvts.state.getProperty (designViewProperty, false));
    startTimer (kHousekeepingMs);
    fillShortcuts();

    setWantsKeyboardFocus (true);
    setTitle ("Velkor");
    setDescription ("Rivud chain");

    constrainer.setFixedAspectRatio ((double) vlk::ui::kCanvasWidth / (double) vlk::ui::kCanvasHeight);
    constrainer.setSizeLimits (1000, 610, 1770, 1080);
    setConstrainer (&constrainer);
    setResizable (true, true);

    setSize (vlk::ui::kCanvasWidth, vlk::ui::kCanvasHeight);

    // The frame loop: the display refresh steps it; the watchdog takes over while the refresh
    // is silent for a quarter of a second.
    juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    watchdog.isActive = [safe] { return safe != nullptr && safe->isShowingAt (safe->watchdog.now()); };
    watchdog.onFrame = [safe] (float ms)
    {
        if (safe != nullptr)
            safe->stepFrame (ms);
    };
    vblank = juce::VBlankAttachment (this,
                                     [safe]
                                     {
                                         if (safe != nullptr)
                                             safe->onRefresh (safe->watchdog.now());
                                     });
    watchdog.start();

    refreshPresetsLabel();
}

void VelkorAudioProcessorEditor::buildHeader()
{
    const juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    // Without a mode parameter the latch shows MIX and ignores clicks.
    auto* mode = processor.apvts.getParameter ("mode");
    modeLatch = std::make_unique<vlk::hw::LatchPair> (
        "TRACK", "MIX", [mode] { return (mode == nullptr || mode->getValue() > 0.5f) ? 1 : 0; },
        [mode] (int index)
        {
            // The host may close the window inside the gesture: nothing of the latch is read after.
            if (mode != nullptr)
                vlk::hw::writeAsGesture (*mode, (float) index);
        });
    namespace ids = vlk::ui::ids;
    modeLatch->setComponentID (ids::kModeLatch);
    modeLatch->setTooltip (juce::String::fromUTF8 (
        "MODE \xE2\x80\x94 Track is zero-lookahead for recording, 0.1 ms; Mix is full quality"));
    content.addAndMakeVisible (*modeLatch);
    if (mode != nullptr)
        modeAttachment = std::make_unique<juce::ParameterAttachment> (
            *mode,
            [safe] (float)
            {
                // The plate's latency readout names the mode too.
                if (safe == nullptr)
                    return;
                safe->modeLatch->repaint();
                safe->content.repaint (safe->headerArea.getIntersection (safe->content.getLocalBounds()));
            },
            nullptr);

    viewLatch = std::make_unique<vlk::hw::LatchPair> (
        "PLAY", "DESIGN", [this] { return designView ? 1 : 0; },
        [safe] (int index)
        {
            if (safe != nullptr)
                safe->showDesignView (index == 1);
        });
    viewLatch->setComponentID (ids::kViewLatch);
    viewLatch->setTooltip (
        juce::String::fromUTF8 ("VIEW \xE2\x80\x94 Play is six moves; Design is every stage control. Same patch"));
    content.addAndMakeVisible (*viewLatch);

    bypassButton.setComponentID (ids::kBypass);
    bypassButton.setButtonText ("BYPASS");
    bypassButton.setTooltip (
        juce::String::fromUTF8 ("BYPASS \xE2\x80\x94 true bypass, latency-aligned; 10 ms crossfade"));
    content.addAndMakeVisible (bypassButton);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts,
                                                                                               "bypass", bypassButton);

    gmButton.setComponentID (ids::kMatchAB);
    gmButton.setButtonText ("MATCH A/B");
    gmButton.setTooltip (
        juce::String::fromUTF8 ("MATCH A/B \xE2\x80\x94 bypass with the dry level matched to the chain; honest A/B"));
    content.addAndMakeVisible (gmButton);
    gmAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, "gmBypass", gmButton);

    presetsButton.setComponentID (ids::kPresets);
    presetsButton.setButtonText ("PRESETS");
    presetsButton.setTooltip (vlk::ui::presetsTooltip ("PRESETS", false));
    presetsButton.onClick = [this] { showPresetsMenu(); };
    content.addAndMakeVisible (presetsButton);

    optionsButton.setComponentID (ids::kOptions);
    optionsButton.setButtonText ("...");
    optionsButton.setTooltip (
        juce::String::fromUTF8 ("OPTIONS \xE2\x80\x94 UI settings; tooltips, reduced effects, keyboard shortcuts"));
    optionsButton.onClick = [this] { showOptionsMenu(); };
    content.addAndMakeVisible (optionsButton);
}

VelkorAudioProcessorEditor::~VelkorAudioProcessorEditor()
{
    vblank = {};
    stopTimer();
    endControlGestures ({}, nullptr);
    presetMenu.closeWindows(); // its dialogs must not outlive the look-and-feel
    dismissMenus();
    setLookAndFeel (nullptr);
}

void VelkorAudioProcessorEditor::dismissMenus()
{
    // A menu is modal while it is open, a child of the window or, for a soft cell's choices, of
    // the host's top-level component, drawing in the window's look. It lets go of the look first,
    // as the framework's own dismissal does; the framework deletes it once the loop runs.
    auto& modal = *juce::ModalComponentManager::getInstance();
    std::vector<juce::Component::SafePointer<juce::Component>> menus;
    for (int i = 0; i < modal.getNumModalComponents(); ++i) // the topmost (a submenu) first
        if (auto* menu = modal.getModalComponent (i);
            menu != nullptr && (isParentOf (menu) || &menu->getLookAndFeel() == &lnf))
            menus.emplace_back (menu);
    for (auto& menu : menus)
        if (menu != nullptr)
        {
            menu->setLookAndFeel (nullptr);
            menu->setVisible (false);
            menu->exitModalState (0);
        }
}

std::unique_ptr<juce::ComponentTraverser> VelkorAudioProcessorEditor::createKeyboardFocusTraverser()
{
    return vlk::ui::PanelFocus::makeTraverser();
}

void VelkorAudioProcessorEditor::setReducedVisualEffects (bool reduced)
{
    vlk::hw::effectsLevelStore() = reduced ? 0.0f : 1.0f;
    minFrameInterval = reduced ? 0.03 : 0.0125;
    // This window shows the level at once; another one at its next frame.
    screen.followEffectsLevel();
    followStripGlow();
    screen.repaint();
    content.repaint();
}

void VelkorAudioProcessorEditor::visibilityChanged()
{
    showingAsked = -1.0;
    juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    if (! isShowing())
        endControlGestures ({}, nullptr);
    if (safe != nullptr && ! rendererApplied)
        applyRendererPolicy();
}

void VelkorAudioProcessorEditor::parentHierarchyChanged()
{
    showingAsked = -1.0;
    if (! rendererApplied)
        applyRendererPolicy();
}

void VelkorAudioProcessorEditor::applyRendererPolicy()
{
    // A peer, once there is one, keeps its renderer for the editor's life.
    trelo4::applyRendererPolicy (*this);
    ++rendererPolicyRuns;
    if (getPeer() != nullptr)
        rendererApplied = true;
}

void VelkorAudioProcessorEditor::resized()
{
    // The screen's parts take the text floor before the canvas is laid out, so small
    // engravings stay readable on a small window.
    const float scale = vlk::ui::canvasScale (getWidth(), getHeight());
    screen.setTextFloor (vlk::ui::textFloorFor (scale));
    content.setTransform (juce::AffineTransform::scale (scale));
    content.setBounds (0, 0, vlk::ui::kCanvasWidth, vlk::ui::kCanvasHeight);
    layoutContent();
}

void VelkorAudioProcessorEditor::layoutContent()
{
    const auto& layout = vlk::ui::canvasLayout();
    headerArea = layout.header;
    bezelArea = layout.bezel;
    stripArea = layout.strip;
    deckArea = layout.deck;
    deckSlots = layout.deckSlots;
    screen.setBounds (layout.screen);
    modeLatch->setBounds (layout.modeLatch);
    viewLatch->setBounds (layout.viewLatch);
    presetsButton.setBounds (layout.presetsButton);
    optionsButton.setBounds (layout.optionsButton);
    bypassButton.setBounds (layout.bypassButton);
    gmButton.setBounds (layout.gmButton);
    dock.setBounds (layout.dock);
    for (size_t i = 0; i < deckKnobs.size(); ++i)
    {
        deckKnobs[i]->setBounds (layout.deckSlots[i]);
        if (deckWells[i] != nullptr)
            deckWells[i]->setBounds (layout.valueWells[i]);
    }
    updateChip.setBounds (layout.updateChip);
    if (updateNotice != nullptr)
        updateNotice->setBounds (layout.updateNotice);

    content.plateCache = {};
    content.repaint();
}

void VelkorAudioProcessorEditor::timerCallback()
{
    // Housekeeping, in this order: the update chip, the reference dock, the deck's standby
    // state, the preset label.
    const juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    updateChip.refresh();
    dock.refresh();
    refreshDeckAvailability(); // may end gestures, which the host hears
    if (safe != nullptr)
        refreshPresetsLabel();
}

void VelkorAudioProcessorEditor::showDesignView (bool design)
{
    juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    endControlGestures ({}, nullptr);
    if (safe == nullptr)
        return;

    designView = design;
    screen.setMixTarget (design ? 1.0f : 0.0f);
    screen.getStageRail().setDesignMode (design); // the rail takes keys only in DESIGN
    screen.getScope().setVisible (design);
    if (vlk::hw::effectsLevelStore() < 0.5f)
        screen.setMix (screen.getMixTarget()); // reduced effects: no slide

    if (design)
    {
        screen.rebuildSoftRail();
        if (safe == nullptr)
            return;
    }
    screen.layoutForMix();
    screen.repaint();

    bindDeck();
    if (safe == nullptr)
        return;
    processor.apvts.state.setProperty (designViewProperty, design, nullptr);
    viewLatch->repaint();
}

vlk::hw::ScreenView::Providers VelkorAudioProcessorEditor::makeScreenProviders()
{
    vlk::hw::ScreenView::Providers providers;
    providers.hasProfile = [this] { return processor.targetProfile().confidence > 0.0f; };
    providers.profile = [this] { return &processor.targetProfile(); };
    providers.reasoning = [this]
    {
        juce::StringArray lines;
        for (const auto* note : processor.lastFit().notes())
            if (note->isNotEmpty())
                lines.add (*note);
        return lines;
    };
    providers.isPresetTarget = [this] { return profileIsPresetTarget(); };
    providers.legacyRevision = [this] { return processor.currentDspRevision() < 2; };
    return providers;
}

void VelkorAudioProcessorEditor::bindDock()
{
    // Every callback runs on the message thread while the editor, which owns the dock, lives.
    dock.onReference = [this] (const juce::File& file, bool isMix) { processor.requestReference (file, isMix); };
    dock.hasProfile = [this] { return processor.targetProfile().confidence > 0.0f; };
    dock.profileIsMix = [this] { return processor.targetProfile().source == vlk::analysis::Profile::mixIsolated; };
    dock.resultCount = [this] { return processor.answeredReferenceId(); };
    dock.failureText = [this] { return referenceFailureText (processor.referenceStatusCode()); };
    dock.isPresetTarget = [this] { return profileIsPresetTarget(); };
    dock.onLearn = [this] { toggleLearn(); };
    dock.voiceState = [this] { return (int) processor.capture().state(); };
    dock.voiceSeconds = [this] { return processor.capture().activeSeconds(); };
    dock.hasVoice = [this] { return processor.learnedVoice().confidence > 0.0f; };
    dock.onBeforeGesture = [this] (const juce::String& id, juce::Component* source) { beforeUserGesture (id, source); };

    auto& knob = dock.getMatchKnob();
    knob.onValueText = [this] (const juce::String& text) { showScreenMessage (text); };
    knob.textFromValueFunction = [] (double value) { return vlk::hw::formatDenorm ("matchAmount", (float) value); };

    // A new window shows the answers that came before it as already seen.
    dock.refresh();
}

void VelkorAudioProcessorEditor::browseForReference()
{
    if (referenceBrowser != nullptr)
        referenceBrowser();
    else
        dock.browseForReference();
}

void VelkorAudioProcessorEditor::toggleLearn()
{
    const auto state = processor.capture().state();
    if (state == vlk::analysis::VoiceCapture::listening || state == vlk::analysis::VoiceCapture::measuring)
        processor.cancelVoiceCapture();
    else
        processor.startVoiceCapture();
    dock.refresh();
}

void VelkorAudioProcessorEditor::showScreenMessage (const juce::String& text)
{
    screen.setMessage (text, juce::Time::getMillisecondCounter());
}

bool VelkorAudioProcessorEditor::isShowingAt (double t)
{
    if (showingAsked < 0.0 || t < showingAsked || t - showingAsked >= kShowingKeptSeconds)
    {
        showing = isShowing();
        showingAsked = t;
    }
    return showing;
}

bool VelkorAudioProcessorEditor::onRefresh (double t)
{
    if (! isShowingAt (t))
        return false;

    // Even a refresh the cap skips tells the watchdog that the display is alive.
    watchdog.lastExternalFrame = t;
    if (lastFrameTime >= 0.0 && t - lastFrameTime < minFrameInterval)
        return false;

    lastFrameTime = t;
    stepFrame (kRefreshFrameMs);
    return true;
}

void VelkorAudioProcessorEditor::stepFrame (float dtMs)
{
    if (! isShowingAt (watchdog.now()))
        return;

    // The deck's availability and the soft cells' ghosts are refreshed first, then the screen's
    // slide; each may end a gesture the host hears, so the frame stops when the editor is gone.
    const juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    refreshDeckAvailability();
    if (safe == nullptr)
        return;
    const auto& cells = screen.getSoftCells();
    for (int i = 0; i < cells.size(); ++i)
    {
        cells[i]->refreshGhost();
        if (safe == nullptr)
            return;
    }

    // The screen, the rail and the scope each repaint their own areas, past their own thresholds.
    screen.advanceFrame (dtMs);
    if (safe == nullptr)
        return;
    screen.getStageRail().stepLamps();
    if (screen.getScope().isVisible())
        screen.getScope().pushSample();

    followStripGlow();

    // The panel shows the latency in the header; the mode latch repaints with it.
    const auto latency = (float) processor.getLatencySamples();
    if (! juce::approximatelyEqual (latency, lastLatency))
    {
        lastLatency = latency;
        modeLatch->repaint();
        content.repaint (headerArea.getIntersection (content.getLocalBounds()));
    }
}

void VelkorAudioProcessorEditor::followStripGlow()
{
    vlk::hw::PlateScene scene;
    scene.strip = stripArea;
    scene.glowCache = &content.glowCache;
    vlk::hw::layVoiceGlow (content.glowCache, scene, content.displayScale);

    const float level = screen.getVoiceLevel(), effects = vlk::hw::effectsLevelStore();
    if (effects == stripEffects && std::abs (level - lastStripLevel) <= kStripLevelStep)
        return;
    // Only where the glow was or now is: its faint edges vanish as the voice quietens.
    auto reach = [&scene] (float voiceLevel, float effectsLevel)
    {
        scene.voiceLevel = voiceLevel;
        scene.effectsLevel = effectsLevel;
        return vlk::hw::voiceGlowReach (scene);
    };
    const auto changed = reach (lastStripLevel, stripEffects).getUnion (reach (level, effects));
    lastStripLevel = level;
    stripEffects = effects;
    if (! changed.isEmpty())
        content.repaint (changed.getIntersection (content.getLocalBounds()));
}

void VelkorAudioProcessorEditor::showPresetsMenu()
{
    vlk::ui::showPresetsMenu (presetMenu, presetsButton, *this,
                              [safe = juce::Component::SafePointer<VelkorAudioProcessorEditor> (this)] (int result)
                              {
                                  if (safe != nullptr)
                                      safe->handlePresetsMenuResult (result);
                              });
}

void VelkorAudioProcessorEditor::handlePresetsMenuResult (int result)
{
    vlk::ui::handlePresetsMenuResult (result, *this, processor, presetMenu,
                                      [this] { endControlGestures ({}, nullptr); });
}

void VelkorAudioProcessorEditor::refreshPresetsLabel()
{
    const auto label = vlk::ui::presetLabel (presetMenu.getCurrentName(), processor.currentPresetName(),
                                             processor.currentPresetIsUser());
    if (label == presetsButton.getButtonText())
        return;

    presetsButton.setButtonText (label);
    presetsButton.repaint();
    const auto fitted =
        vlk::hw::fitPlateLabel (label, (float) presetsButton.getWidth(), (float) presetsButton.getHeight());
    // A name that fits at no size is also cut short, by the plate's ellipsis.
    const bool shortened = fitted.text != label || fitted.width > (float) presetsButton.getWidth();
    presetsButton.setTooltip (vlk::ui::presetsTooltip (label, shortened));
}

void VelkorAudioProcessorEditor::stepPreset (int delta)
{
    const juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    endControlGestures ({}, nullptr);
    if (safe == nullptr)
        return;

    const bool fromUserPreset = presetMenu.getCurrentName().isNotEmpty() || processor.currentPresetIsUser();
    const int row = vlk::ui::steppedFactoryRow (processor.currentPresetName(), fromUserPreset, delta);
    if (row < 0)
        return;
    presetMenu.clearCurrentName();
    processor.applyFactoryPreset (row);
}

bool VelkorAudioProcessorEditor::profileIsPresetTarget() const
{
    const auto& profile = processor.targetProfile();
    if (! (profile.confidence > 0.0f))
        return false;
    if (profile.presetTarget.isNotEmpty())
        return true; // a target taken from a factory preset names it
    if (targetCacheValid && vlk::ui::sameTargetFields (profile, targetCache))
        return targetCacheResult;

    targetCache = profile;
    targetCacheValid = true;
    targetCacheResult = vlk::ui::matchesFactoryTarget (profile);
    return targetCacheResult;
}

std::unique_ptr<juce::AudioProcessorEditor> vlk::ui::createEditor (VelkorAudioProcessor& processor)
{
    return std::make_unique<VelkorAudioProcessorEditor> (processor);
}
