#include "PluginEditor.h"

#include "editor/PanelPalette.h"
#include "editor/PresetsMenu.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ReleaseInfo.h"
#include "shared/toolkit/Palette.h"

namespace
{
const juce::Identifier designViewProperty { "designView" };
constexpr int kHousekeepingMs = 333;
} // namespace

VelkorAudioProcessorEditor::Content::Content (VelkorAudioProcessorEditor& owner)
    : editor (owner)
{
}

void VelkorAudioProcessorEditor::Content::paint (juce::Graphics& g)
{
    g.fillAll (vlk::hw::plate);

    // The plate's areas and the controls' places, outlined 2 units wide inside each rectangle.
    const auto& layout = vlk::ui::canvasLayout();
    auto outline = [&g] (juce::Rectangle<int> r) { g.drawRect (r.toFloat(), 2.0f); };
    g.setColour (vlk::hw::engraveDim);
    for (auto r : { editor.headerArea, editor.bezelArea, editor.stripArea, editor.deckArea })
        outline (r);
    g.setColour (vlk::theme::light);
    for (auto r : { layout.modeLatch, layout.viewLatch, layout.presetsButton, layout.optionsButton, layout.screen,
                    layout.bypassButton, layout.gmButton, layout.dock, layout.updateChip })
        outline (r);
    for (size_t i = 0; i < editor.deckSlots.size(); ++i)
    {
        outline (editor.deckSlots[i]);
        outline (layout.valueWells[i]);
    }
}

VelkorAudioProcessorEditor::VelkorAudioProcessorEditor (VelkorAudioProcessor& p)
    : AudioProcessorEditor (p)
    , processor (p)
    , presetMenu (p.makeUserPresetAdapter(), this)
    , content (*this)
{
    lnf.accent = vlk::theme::light;
    lnf.accentSoft = vlk::theme::lightSoft;
    lnf.setColour (juce::PopupMenu::highlightedBackgroundColourId, vlk::theme::light.withAlpha ((juce::uint8) 0xE6));
    lnf.setColour (juce::PopupMenu::highlightedTextColourId, trelo4::glass::textOnLight);
    lnf.setColour (juce::TextEditor::highlightColourId, vlk::theme::light.withAlpha ((juce::uint8) 0x59));
    lnf.setColour (juce::CaretComponent::caretColourId, vlk::theme::light);

    setLookAndFeel (&lnf);
    addAndMakeVisible (content);
    content.setBounds (0, 0, vlk::ui::kCanvasWidth, vlk::ui::kCanvasHeight);

    presetsButton.onClick = [this] { showPresetsMenu(); };
    content.addAndMakeVisible (presetsButton);

    // No shared settings file is read yet: a missing setting means full effects.
    setReducedVisualEffects (false);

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
    updateChip.setChecker (updateNotice->getChecker());
    updateChip.refresh();
    content.addChildComponent (updateChip);

    showDesignView ((bool) processor.apvts.state.getProperty (designViewProperty, false));
    startTimer (kHousekeepingMs);

    setWantsKeyboardFocus (true);
    setTitle ("Velkor");
    setDescription ("Rivud chain");

    constrainer.setFixedAspectRatio ((double) vlk::ui::kCanvasWidth / (double) vlk::ui::kCanvasHeight);
    constrainer.setSizeLimits (1000, 610, 1770, 1080);
    setConstrainer (&constrainer);
    setResizable (true, true);

    setSize (vlk::ui::kCanvasWidth, vlk::ui::kCanvasHeight);
}

VelkorAudioProcessorEditor::~VelkorAudioProcessorEditor()
{
    stopTimer();
    endControlGestures ({}, nullptr);
    presetMenu.closeWindows(); // its dialogs must not outlive the look-and-feel
    setLookAndFeel (nullptr);
}

void VelkorAudioProcessorEditor::setReducedVisualEffects (bool reduced)
{
    vlk::hw::effectsLevelStore() = reduced ? 0.0f : 1.0f;
    minFrameInterval = reduced ? 0.03 : 0.0125;
    content.repaint();
}

void VelkorAudioProcessorEditor::visibilityChanged()
{
    juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    if (! isShowing())
        endControlGestures ({}, nullptr);
    if (safe != nullptr && ! rendererApplied)
        applyRendererPolicy();
}

void VelkorAudioProcessorEditor::parentHierarchyChanged()
{
    if (! rendererApplied)
        applyRendererPolicy();
}

void VelkorAudioProcessorEditor::applyRendererPolicy()
{
    // A peer, once there is one, keeps its renderer for the editor's life.
    if (getPeer() != nullptr)
        rendererApplied = true;
}

void VelkorAudioProcessorEditor::resized()
{
    // The screen's parts take vlk::ui::textFloorFor (scale) before the canvas is laid out, so
    // small engravings stay readable on a small window.
    const float scale = vlk::ui::canvasScale (getWidth(), getHeight());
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
    presetsButton.setBounds (layout.presetsButton);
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
    updateChip.refresh();
}

void VelkorAudioProcessorEditor::showDesignView (bool design)
{
    juce::Component::SafePointer<VelkorAudioProcessorEditor> safe (this);
    endControlGestures ({}, nullptr);
    if (safe == nullptr)
        return;

    designView = design;
    processor.apvts.state.setProperty (designViewProperty, design, nullptr);
}

void VelkorAudioProcessorEditor::endControlGestures (const juce::String&, juce::Component*)
{
    // No control of the panel holds a host gesture yet.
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

// The processor's factory for its window lives with the window, so the processor's library
// needs none of the panel's code.
juce::AudioProcessorEditor* VelkorAudioProcessor::createEditor()
{
    return new VelkorAudioProcessorEditor (*this);
}
