#include "ScreenView.h"

#include "analysis/Profile.h"
#include "editor/PanelPalette.h"
#include "editor/ScreenLayout.h"
#include "editor/ScreenTexts.h"
#include "editor/SoftCellRules.h"
#include "editor/StationPages.h"
#include "editor/StationTable.h"
#include "editor/StationTips.h"
#include "editor/WidgetCommon.h"
#include "shared/toolkit/BrandFont.h"
#include "shared/toolkit/LineBreaking.h"

#include <cmath>

namespace vlk::hw
{
namespace
{
    constexpr float kSlideMs = 220.0f;        // a full slide of the station panel
    constexpr juce::uint32 kMessageMs = 1100; // the message line's life
    constexpr float kCentsStep = 0.5f;        // readout changes that repaint
    constexpr float kLufsStep = 0.2f;
    constexpr float kCentreFollow = 0.04f; // share of the way the ruler's centre follows in 1/60 s
    constexpr float kFollowFrameMs = 1000.0f / 60.0f;
    static_assert (std::tuple_size_v<decltype (vlk::analysis::Profile::tonalDb)> == 40,
                   "the card keeps the tone curve it showed");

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
    axisPointsPerSecond = traceFeed.pointsPerSecond.load (std::memory_order_relaxed);
    effectsLevel = effectsLevelStore();
    refreshReadouts (readFeed(), true);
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
    cardArea = cardPlace();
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
    repaintedAny = false;

    // Soft-cell tips that follow the DSP revision.
    const bool legacy = providers.legacyRevision ? providers.legacyRevision() : false;
    if (legacy != legacyTips)
    {
        legacyTips = legacy;
        for (auto* cell : softCells)
            if (cell->getParameterId() == "breathSens")
                cell->setTip (stationTip ("breathSens", legacy));
    }

    followEffectsLevel();
    const bool traceMoved = drainTrace();
    followCentre (elapsedMs);
    // One reading of the feed for the whole frame, so that its parts agree.
    const auto now = readFeed();
    glowLevel = juce::jlimit (0.35f, 1.0f, 1.0f + now.compGrDb / 24.0f);
    axisPointsPerSecond = traceFeed.pointsPerSecond.load (std::memory_order_relaxed);
    refreshReadouts (now, false);

    const float target = now.voiced != 0 ? juce::jlimit (0.2f, 1.0f, (now.lufs + 40.0f) / 25.0f) : 0.0f;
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
        repaint(); // everything on the screen moves with the panel
        repaintedAny = true;
    }

    if (message.isNotEmpty() && juce::Time::getMillisecondCounter() - messageMs > kMessageMs)
    {
        message.clear();
        repaintArea (messageArea());
    }

    followReference();
    refreshTrace (traceMoved);
    return repaintedAny;
}

bool ScreenView::drainTrace()
{
    // At most 256 points a frame: a long stall is caught up over several frames.
    std::array<vlk::ui::TracePoint, kDrainPerFrame> taken;
    const int n = traceFeed.read (taken.data(), kDrainPerFrame);

    const bool hadVoiced = voicedCount > 0;
    bool moved = false;
    for (int i = 0; i < n; ++i)
    {
        auto& slot = history[(size_t) historyWrite];
        if (slot.voiced != 0)
            --voicedCount;
        slot = taken[(size_t) i];
        if (slot.voiced != 0)
        {
            ++voicedCount;
            moved = true;
        }
        historyWrite = (historyWrite + 1) % kHistorySize;
    }
    historyCount = std::min (historyCount + n, kHistorySize);
    // Unvoiced points still scroll a trace that has voiced points in view; without any, the
    // picture is the same however far it scrolls.
    moved = moved || (n > 0 && hadVoiced);
    if (moved)
        tracePoints += n;
    return moved;
}

void ScreenView::followCentre (float elapsedMs)
{
    // The ruler follows the corrected pitch slowly, so held notes settle near the centre: 0.04 of
    // the way in a frame of 1/60 s, the same speed however often frames come.
    const auto& newest = history[(size_t) ((historyWrite + kHistorySize - 1) % kHistorySize)];
    if (newest.voiced != 0 && newest.correctedMidi > 0.0f && std::isfinite (newest.correctedMidi))
    {
        const float share = 1.0f - std::pow (1.0f - kCentreFollow, std::max (elapsedMs, 0.0f) / kFollowFrameMs);
        centreNote += (newest.correctedMidi - centreNote) * share;
    }
}

void ScreenView::followEffectsLevel()
{
    // The level is the process's, so another editor may have changed it: every glow on the screen
    // and its parts changes with it.
    const float level = effectsLevelStore();
    if (level == effectsLevel)
        return;
    effectsLevel = level;
    repaint();
    repaintedAny = true;
}

bool ScreenView::FeedReadouts::operator== (const FeedReadouts& other) const noexcept
{
    return pitchHz == other.pitchHz && cents == other.cents && compGrDb == other.compGrDb && lufs == other.lufs &&
           voiced == other.voiced;
}

ScreenView::FeedReadouts ScreenView::readFeed() const noexcept
{
    FeedReadouts r;
    r.pitchHz = traceFeed.pitchHz.load (std::memory_order_relaxed);
    r.cents = traceFeed.cents.load (std::memory_order_relaxed);
    r.compGrDb = traceFeed.compGrDb.load (std::memory_order_relaxed);
    r.lufs = traceFeed.lufs.load (std::memory_order_relaxed);
    r.voiced = traceFeed.voiced.load (std::memory_order_relaxed);
    return r;
}

void ScreenView::refreshReadouts (const FeedReadouts& now, bool redrawAll)
{
    // Past a threshold every readout is drawn again. Below them a readout still repaints when its
    // text changes, as it would at any other repaint of the screen; until some readout is drawn
    // anew, the thresholds are measured from the values the texts were made from.
    const auto& from = readouts.from;
    redrawAll = redrawAll || std::abs (now.cents - from.cents) > kCentsStep ||
                std::abs (now.lufs - from.lufs) > kLufsStep || now.voiced != from.voiced;
    if (! redrawAll && now == from)
        return;

    auto note = pitchText (now.voiced, now.pitchHz);
    auto cents = centsText (now.voiced, now.cents);
    auto gain = gainReductionText (now.compGrDb);
    auto loudness = loudnessText (now.lufs);
    const bool newNote = redrawAll || note != readouts.note || cents != readouts.cents;
    const bool newGain = redrawAll || gain != readouts.gainReduction;
    const bool newLoudness = redrawAll || loudness != readouts.loudness;
    if (! (newNote || newGain || newLoudness))
        return;

    readouts.from = now;
    if (newNote)
    {
        const auto was = readouts.noteArea;
        readouts.note = std::move (note);
        readouts.cents = std::move (cents);
        placeNoteReadout();
        repaintArea (was.getUnion (readouts.noteArea));
    }
    if (newGain)
    {
        readouts.gainReduction = std::move (gain);
        repaintArea (gainReductionArea());
    }
    if (newLoudness)
    {
        readouts.loudness = std::move (loudness);
        repaintArea (loudnessArea());
    }
}

void ScreenView::refreshTrace (bool traceMoved)
{
    const auto scene = traceScene();
    const float scale = TraceCache::pixelScaleFor (displayScale);
    if (scale > 0.0f)
    {
        for (const auto& area : traceCache.update (*this, scene, scale))
            repaintArea (area);
        return;
    }

    // A display scale the picture cannot map onto exactly: the screen draws the trace itself,
    // and its band repaints whenever the trace moved.
    auto unscrolled = scene;
    unscrolled.pointsTaken = traceDrawnDirect.pointsTaken;
    if (traceMoved || ! (unscrolled == traceDrawnDirect))
    {
        traceDrawnDirect = scene;
        repaintArea (TraceCache::bandFor (scene));
    }
}

TraceCache::Scene ScreenView::traceScene() const
{
    TraceCache::Scene scene;
    scene.bounds = getLocalBounds();
    scene.traceArea = traceArea;
    scene.rulerNote = roundHalfAway (centreNote);
    scene.pointsPerSecond = axisPointsPerSecond;
    scene.centreNote = centreNote;
    // Without a voiced point the trace draws nothing: its glow and its points do not matter.
    if (voicedCount > 0)
    {
        scene.glow = alphaByte (glowLevel * effectsLevel);
        scene.historyCount = historyCount;
    }
    scene.pointsTaken = tracePoints;
    return scene;
}

bool ScreenView::followReference()
{
    if (! providers.hasProfile)
        return false;

    bool changed = false;
    const bool has = providers.hasProfile();
    auto lines = providers.reasoning ? providers.reasoning() : juce::StringArray();
    if (has != cardVisible || (has && lines != reasoningLines))
    {
        // A new profile, or new reasoning for the one there is, opens the card.
        cardVisible = has;
        reasoningLines = std::move (lines);
        cardLines.clearQuick();
        for (const auto& line : reasoningLines)
            cardLines.add (trelo4::ui::keepUnitsWithNumbers (line));
        cardExpanded = has;
        changed = true;
    }

    const bool target = has && providers.isPresetTarget && providers.isPresetTarget();
    if (target != cardIsTarget)
    {
        cardIsTarget = target;
        changed = true;
    }

    // The card's title and tone curve show the profile itself; painting draws what is kept here.
    const auto* profile = has && providers.profile ? providers.profile() : nullptr;
    const bool present = profile != nullptr;
    if (present != cardProfile.present ||
        (present && (profile->source != cardProfile.source || profile->confidence != cardProfile.confidence ||
                     ! std::equal (profile->tonalDb.begin(), profile->tonalDb.end(), cardProfile.tone.begin()))))
    {
        cardProfile.present = present;
        if (present)
        {
            cardProfile.source = profile->source;
            cardProfile.confidence = profile->confidence;
            std::copy (profile->tonalDb.begin(), profile->tonalDb.end(), cardProfile.tone.begin());
        }
        changed = true;
    }

    if (changed)
    {
        cardTitleText = cardTitle (cardIsTarget, profile);
        placeCard();
    }
    return changed;
}

void ScreenView::placeCard()
{
    const auto area = cardPlace();
    repaintArea (cardArea.getUnion (area));
    cardArea = area;
}

juce::Rectangle<float> ScreenView::cardPlace() const
{
    if (! cardVisible)
        return {};
    const float w = (float) getWidth();
    const auto a = traceArea;
    const bool closed = mix <= 0.01f;
    if (! cardExpanded)
        return { closed ? w - 96.0f : a.getRight() - 78.0f, 34.0f, 78.0f, 18.0f };
    const float height = 26.0f * (float) reasoningLines.size() + 100.0f;
    const float width = closed ? 400.0f : std::min (a.getWidth() - 16.0f, 400.0f);
    return { closed ? w - 424.0f : a.getRight() - width, 34.0f, width, height };
}

juce::Rectangle<float> ScreenView::messageArea() const noexcept
{
    return { 20.0f, traceArea.getBottom() - 16.0f, 240.0f, 14.0f };
}

juce::Rectangle<float> ScreenView::gainReductionArea() const noexcept
{
    return { (float) getWidth() - 216.0f, 12.0f, 96.0f, 13.0f };
}

juce::Rectangle<float> ScreenView::loudnessArea() const noexcept
{
    return { (float) getWidth() - 114.0f, 12.0f, 100.0f, 13.0f };
}

void ScreenView::repaintArea (juce::Rectangle<float> area)
{
    repaintArea (area.getSmallestIntegerContainer());
}

void ScreenView::repaintArea (juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    repaint (area);
    repaintedAny = true;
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
    repaint (messageArea().getSmallestIntegerContainer());
}

const vlk::ui::TracePoint& ScreenView::historyPoint (int i) const noexcept
{
    return history[(size_t) ((kHistorySize - historyCount + i + historyWrite) % kHistorySize)];
}

void ScreenView::resized()
{
    background = {};
    traceCache.invalidate();
    layoutForMix();
}

void ScreenView::mouseUp (const juce::MouseEvent& e)
{
    // Any button, any drag: the card's own rectangle, right and bottom edges outside.
    if (cardVisible && cardArea.contains (e.position))
    {
        cardExpanded = ! cardExpanded;
        placeCard();
    }
}
} // namespace vlk::hw
