#include "ScreenView.h"

#include "editor/PanelPalette.h"
#include "editor/ScreenLayout.h"
#include "editor/SoftCellRules.h"
#include "editor/StationPages.h"
#include "editor/StationTable.h"
#include "editor/StationTips.h"
#include "shared/toolkit/BrandFont.h"

#include <cmath>

namespace vlk::hw
{
namespace
{
    constexpr float kSlideMs = 220.0f;        // a full slide of the station panel
    constexpr juce::uint32 kMessageMs = 1100; // the message line's life
    constexpr float kCentsStep = 0.5f;        // readout changes that repaint
    constexpr float kLufsStep = 0.2f;

    // Equal, or within one float epsilon relative to the larger magnitude.
    bool nearlyEqual (float a, float b) noexcept
    {
        return a == b ||
               std::abs (a - b) <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }
} // namespace

ScreenView::PageLookAndFeel::~PageLookAndFeel() = default;

juce::Font ScreenView::PageLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return trelo4::brandFont (textSize, false).withExtraKerningFactor (0.06f);
}

ScreenView::ScreenView (juce::AudioProcessorValueTreeState& s, vlk::ui::TraceFeed& feed, Providers p)
    : state (s)
    , traceFeed (feed)
    , providers (std::move (p))
    , stageRail (s, feed)
    , scope (s, feed)
{
    // Points written before the screen existed belong to no trace it shows.
    traceFeed.readIndex.store (traceFeed.writeIndex.load (std::memory_order_acquire), std::memory_order_release);

    addAndMakeVisible (stageRail);
    addChildComponent (scope); // the editor shows it in the DESIGN view
    juce::Component::SafePointer<ScreenView> safe (this);
    stageRail.onChoose = [safe] (int chosen)
    {
        if (safe != nullptr)
            safe->selectStation (chosen);
    };
    setOpaque (true);
}

ScreenView::~ScreenView()
{
    // The tabs and cells go before the look and the screen they point to.
    pageTabs.clear();
    softCells.clear();
    noteKeyboard.reset();
}

void ScreenView::selectStation (int s)
{
    station = juce::jlimit (0, kNumStations - 1, s);
    page = 0;
    stageRail.setSelected (station);
    if (scope.getStation() != station)
        scope.setStation (station);

    juce::Component::SafePointer<ScreenView> safe (this);
    if (auto callback = onStationSelected)
        callback (station);
    if (safe == nullptr)
        return;
    rebuildSoftRail();
    if (safe == nullptr)
        return;
    layoutForMix();
    if (safe == nullptr)
        return;
    repaint();
}

void ScreenView::endParameterGestures (const juce::String& parameterId, juce::Component* except)
{
    juce::Component::SafePointer<ScreenView> safe (this);
    for (int i = 0; i < softCells.size(); ++i)
    {
        auto* cell = softCells[i];
        if (cell == except || ! (parameterId.isEmpty() || parameterId == cell->getParameterId()))
            continue;
        cell->endGestures (except, true);
        if (safe == nullptr)
            return;
    }
}

void ScreenView::layoutForMix()
{
    const auto layout = screenLayoutFor ((float) getWidth(), (float) getHeight(), mix);
    panelArea = layout.panelArea;
    traceArea = layout.traceArea;
    if (layout.scope)
        scope.setBounds (*layout.scope);
    stageRail.setBounds (layout.rail);
    layoutSoftCells();
}

void ScreenView::layoutSoftCells()
{
    const auto layout = softCellLayoutFor (panelArea, pageTabs.size(), softCells.size(), noteKeyboard != nullptr);
    if (! layout.cellsShown)
    {
        // Too little panel for a cell: whatever a cell was doing with the mouse ends here.
        juce::Component::SafePointer<ScreenView> safe (this);
        for (int i = 0; i < softCells.size(); ++i)
        {
            softCells[i]->endGestures (nullptr, true);
            if (safe == nullptr)
                return;
            if (i < softCells.size())
                softCells[i]->setVisible (false);
        }
        for (auto* tab : pageTabs)
            tab->setVisible (false);
        if (noteKeyboard != nullptr)
            noteKeyboard->setVisible (false);
        return;
    }

    for (int i = 0; i < pageTabs.size(); ++i)
    {
        pageTabs[i]->setBounds (layout.tabs[(size_t) i]);
        pageTabs[i]->setVisible (true);
    }
    if (noteKeyboard != nullptr)
    {
        noteKeyboard->setBounds (layout.keyboard);
        noteKeyboard->setVisible (layout.keyboardShown);
    }
    for (int i = 0; i < softCells.size(); ++i)
    {
        softCells[i]->setBounds (layout.cells[(size_t) i]);
        softCells[i]->setVisible (true);
    }
}

void ScreenView::rebuildSoftRail()
{
    juce::Component::SafePointer<ScreenView> safe (this);
    endParameterGestures ({}, nullptr);
    if (safe == nullptr)
        return;

    while (! softCells.isEmpty())
        softCells.removeLast();
    while (! pageTabs.isEmpty())
        pageTabs.removeLast();
    noteKeyboard.reset();

    legacyTips = providers.legacyRevision ? providers.legacyRevision() : false;
    const auto pages = pagesForStation (station);
    page = juce::jlimit (0, (int) pages.size() - 1, page);

    if (pages.size() > 1)
    {
        for (int i = 0; i < (int) pages.size(); ++i)
        {
            const juce::String title (pages[(size_t) i].title);
            auto* tab = pageTabs.add (std::make_unique<juce::TextButton> (title));
            tab->setLookAndFeel (&pageLookAndFeel);
            tab->setClickingTogglesState (false);
            tab->setToggleState (i == page, juce::dontSendNotification);
            tab->setTooltip ("Show " + title + " controls");
            // The rebuild destroys the tab, so the page changes only after its click returns.
            tab->onClick = [safe, i, forStation = station]
            {
                juce::MessageManager::callAsync (
                    [safe, i, forStation]
                    {
                        if (safe != nullptr && safe->station == forStation)
                            safe->selectPage (i);
                    });
            };
            addAndMakeVisible (tab);
        }
    }

    const int hue = juce::jlimit (0, kNumStations - 1, station);
    for (const auto& entry : pages[(size_t) page].cells)
    {
        if (entry.id == nullptr)
            break;
        auto* parameter = state.getParameter (entry.id);
        if (parameter == nullptr)
            continue;

        auto* cell =
            softCells.add (std::make_unique<SoftCellComponent> (*parameter, entry.label, stageHues[(size_t) hue]));
        applySoftCellRules (*cell, state, station);
        if (cell->getParameterId() == "breathSens")
            cell->setTip (stationTip ("breathSens", legacyTips));
        cell->onBeforeGesture = [safe] (const juce::String& id, juce::Component* source)
        {
            if (safe == nullptr)
                return;
            if (auto hook = safe->onBeforeGesture)
                hook (id, source);
            else
                safe->endParameterGestures (id, source);
        };
        cell->setTextFloor (textFloor);
        cell->repaint();
        cell->refreshGhost();
        addAndMakeVisible (cell);
    }

    if (station == stationTune)
    {
        noteKeyboard = std::make_unique<NoteKeyboard> (state);
        noteKeyboard->setTextSize (textFloor);
        addAndMakeVisible (*noteKeyboard);
    }

    layoutSoftCells();
}

void ScreenView::selectPage (int newPage)
{
    juce::Component::SafePointer<ScreenView> safe (this);
    page = juce::jlimit (0, (int) pagesForStation (station).size() - 1, newPage);
    rebuildSoftRail();
    if (safe == nullptr)
        return;
    layoutForMix();
    repaint();
}

bool ScreenView::advanceFrame (float elapsedMs)
{
    bool dirty = false;

    // Soft-cell tips that follow the DSP revision.
    const bool legacy = providers.legacyRevision ? providers.legacyRevision() : false;
    if (legacy != legacyTips)
    {
        legacyTips = legacy;
        for (auto* cell : softCells)
            if (cell->getParameterId() == "breathSens")
                cell->setTip (stationTip ("breathSens", legacy));
    }

    dirty |= drainTrace();

    const float cents = traceFeed.cents.load (std::memory_order_relaxed);
    const float lufs = traceFeed.lufs.load (std::memory_order_relaxed);
    const int voiced = traceFeed.voiced.load (std::memory_order_relaxed);
    if (std::abs (cents - shownCents) > kCentsStep || std::abs (lufs - shownLufs) > kLufsStep || voiced != shownVoiced)
    {
        shownCents = cents;
        shownLufs = lufs;
        shownVoiced = voiced;
        dirty = true;
    }

    const float target = voiced != 0 ? juce::jlimit (0.2f, 1.0f, (lufs + 40.0f) / 25.0f) : 0.0f;
    if (std::isfinite (target))
        voiceLevel += (target - voiceLevel) * 0.06f;

    if (! nearlyEqual (mix, mixTarget))
    {
        const float step = juce::jlimit (0.0f, 1.0f, elapsedMs / kSlideMs);
        mix = mix < mixTarget ? std::min (mix + step, mixTarget) : std::max (mix - step, mixTarget);
        // A closing panel hides its cells, ending a drag the host hears.
        const juce::Component::SafePointer<ScreenView> safe (this);
        layoutForMix();
        if (safe == nullptr)
            return false;
        dirty = true;
    }

    if (message.isNotEmpty() && juce::Time::getMillisecondCounter() - messageMs > kMessageMs)
    {
        message.clear();
        dirty = true;
    }

    dirty |= followReference();
    return dirty;
}

bool ScreenView::drainTrace()
{
    // At most 256 points a frame: a long stall is caught up over several frames.
    std::array<vlk::ui::TracePoint, kDrainPerFrame> taken;
    const int n = traceFeed.read (taken.data(), kDrainPerFrame);

    const bool hadVoiced = voicedCount > 0;
    bool dirty = false;
    for (int i = 0; i < n; ++i)
    {
        auto& slot = history[(size_t) historyWrite];
        if (slot.voiced != 0)
            --voicedCount;
        slot = taken[(size_t) i];
        if (slot.voiced != 0)
        {
            ++voicedCount;
            dirty = true;
        }
        historyWrite = (historyWrite + 1) % kHistorySize;
    }
    historyCount = std::min (historyCount + n, kHistorySize);
    // Unvoiced points still scroll a trace that has voiced points in view.
    return dirty || (n > 0 && hadVoiced);
}

bool ScreenView::followReference()
{
    if (! providers.hasProfile)
        return false;

    bool dirty = false;
    const bool has = providers.hasProfile();
    auto lines = providers.reasoning ? providers.reasoning() : juce::StringArray();
    if (has != cardVisible || (has && lines != reasoningLines))
    {
        // A new profile, or new reasoning for the one there is, opens the card.
        cardVisible = has;
        reasoningLines = std::move (lines);
        cardExpanded = has;
        dirty = true;
    }

    const bool target = has && providers.isPresetTarget && providers.isPresetTarget();
    if (target != cardIsTarget)
    {
        cardIsTarget = target;
        dirty = true;
    }
    return dirty;
}

void ScreenView::setMix (float newMix)
{
    mix = newMix;
    layoutForMix();
}

void ScreenView::setTextFloor (float height)
{
    textFloor = height;
    pageLookAndFeel.textSize = height;
    stageRail.setTextSize (height);
    stageRail.repaint();
    if (noteKeyboard != nullptr)
    {
        noteKeyboard->setTextSize (height);
        noteKeyboard->repaint();
    }
    for (auto* cell : softCells)
    {
        cell->setTextFloor (height);
        cell->repaint();
    }
    for (auto* tab : pageTabs)
        tab->repaint();
    repaint();
}

void ScreenView::setMessage (const juce::String& text, juce::uint32 atMs)
{
    message = text;
    messageMs = atMs;
}

const vlk::ui::TracePoint& ScreenView::historyPoint (int i) const noexcept
{
    return history[(size_t) ((kHistorySize - historyCount + i + historyWrite) % kHistorySize)];
}

void ScreenView::resized()
{
    background = {};
    layoutForMix();
}

void ScreenView::mouseUp (const juce::MouseEvent& e)
{
    // Any button, any drag: the card's own rectangle, right and bottom edges outside.
    if (cardVisible && cardArea.contains (e.position))
    {
        cardExpanded = ! cardExpanded;
        repaint();
    }
}
} // namespace vlk::hw
