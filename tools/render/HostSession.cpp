#include "HostSession.h"

#include "EditorWindow.h"
#include "ReplacementFile.h"
#include "analysis/FitVocabulary.h"
#include "analysis/ProfileExtract.h"
#include "editor/CanvasLayout.h"
#include "editor/EditorFactory.h"
#include "editor/HwDock.h"
#include "editor/StationTable.h"
#include "platform/RegularFileStream.h"
#include "plugin/FactoryPresets.h"
#include "shared/toolkit/NumberParsing.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace vlk::render
{
namespace
{
    using vlk::analysis::VoiceCapture;

    // A full state (131 parameters, three voice profiles, the fit base and the chain a take was
    // heard through) is some 9 KB; a preset name of 64 characters and five readouts of up to
    // 1 KB, every character escaped as XML, take it near 50 KB at worst. Twenty times that
    // leaves the state room to grow.
    constexpr juce::int64 kMaxStateBytes = 1 << 20;

    // Why LEARN kept no take: too little voice to measure, or a take whose measurement found no
    // voice in it, saying what it lacked.
    std::string learnRefusal (const VoiceCapture& capture)
    {
        using vlk::analysis::ProfileExtract;
        const auto seconds = juce::String (capture.activeSeconds(), 1).toStdString();
        if (capture.shortfall() == VoiceCapture::Shortfall::memory)
            return "LEARN could not measure the take: out of memory";
        if (capture.shortfall() != VoiceCapture::Shortfall::profile)
            return "LEARN found not enough voice: " + seconds + " s in the take, 4 s needed";

        const auto& voice = capture.measuredVoice();
        const auto found = "LEARN found no voice in the take: " + seconds + " s of sound, but ";
        switch (ProfileExtract::lackOf (voice))
        {
            case ProfileExtract::Lack::breadth:
                return found + "a single tone: it fills " + std::to_string (voice.bandBreadth) + " of the " +
                       std::to_string (vlk::analysis::kToneBands) + " tone bands, a voice " +
                       std::to_string (ProfileExtract::kMinBandBreadth) + " or more";
            case ProfileExtract::Lack::notes:
                return found + "no sung notes: " + juce::String (voice.noteSeconds, 1).toStdString() +
                       " s of steady notes of 150 ms or longer, " +
                       juce::String (ProfileExtract::kMinNoteSeconds, 1).toStdString() + " s needed";
            case ProfileExtract::Lack::noteShare:
                return found + "too few sung notes: they cover " +
                       juce::String (100.0 * ProfileExtract::noteShareOf (voice), 1).toStdString() + " % of it, " +
                       std::to_string (std::lround (100.0 * ProfileExtract::kMinNoteShare)) + " % needed";
            default:
                return found + "it could not be measured";
        }
    }

    const char* referenceStatusWords (int status)
    {
        switch (status)
        {
            case 1:
                return "adopted";
            case 2:
                return "could not read the file";
            case 3:
                return "too short: needs 3 s of sound";
            case 4:
                return "no voice found";
            case 5:
                return "superseded by a preset or state load";
            default:
                return "no answer";
        }
    }

    // A value text read whole by the strict reader the value boxes use. A choice takes a name (any
    // case) or a whole index; where its names are numbers themselves, a number is a name, never an
    // index. A switch takes 0 or 1. The parameter would round anything between to its step, and
    // not every parameter rounds a half the same way.
    float plainValueFor (juce::RangedAudioParameter& param, const juce::String& id, const juce::String& text)
    {
        auto refusal = [&] (const juce::String& why) {
            return RenderError ("bad value \"" + text.toStdString() + "\" for " + id.toStdString() + why.toStdString());
        };

        const auto number = trelo4::ui::parseNumberWithSuffix (text, {});
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
        {
            const int byName = choice->choices.indexOf (text, true);
            if (byName >= 0)
                return (float) byName;
            const auto names = choice->choices.joinIntoString (", ");
            if (std::all_of (choice->choices.begin(), choice->choices.end(),
                             [] (const juce::String& name)
                             { return trelo4::ui::parseNumberWithSuffix (name, {}).has_value(); }))
                throw refusal (": a choice named by numbers takes its names only (" + names + ")");
            if (! number || *number != std::trunc (*number))
                throw refusal (": give a choice by name (" + names + ") or its index, a whole number");
        }
        if (! number)
            throw refusal ({});
        const float value = *number;
        if (dynamic_cast<juce::AudioParameterBool*> (&param) != nullptr && value != 0.0f && value != 1.0f)
            throw refusal (": a switch takes 0 (off) or 1 (on)");
        const auto& range = param.getNormalisableRange();
        if (value < range.start || value > range.end)
            throw RenderError ("value " + text.toStdString() + " for " + id.toStdString() + " is outside " +
                               juce::String (range.start).toStdString() + " .. " +
                               juce::String (range.end).toStdString());
        return value;
    }
} // namespace

HostSession::HostSession (InputFile& in, std::vector<int> sizes, double timeout, std::ostream& out)
    : processor (&vlk::ui::createEditor)
    , input (in)
    , sampleRate (in.sampleRate())
    , blockSizes (std::move (sizes))
    , timeoutSeconds (timeout)
    , report (out)
{
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) =
        input.numChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout (layout);

    // Prepared before any action, as a host does: LEARN plays audio and the fit reads the rate.
    const int maxBlock = *std::max_element (blockSizes.begin(), blockSizes.end());
    block.setSize (2, maxBlock);
    processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
    processor.prepareToPlay (sampleRate, maxBlock);
}

void HostSession::apply (const Action& action)
{
    switch (action.kind)
    {
        case Action::set:
            setParameter (action.id, action.text);
            break;
        case Action::preset:
            loadPreset (action.presetIndex);
            break;
        case Action::learn:
            learn();
            break;
        case Action::reference:
            matchReference (action.file);
            break;
        case Action::match:
            setMatch (action.percent);
            break;
        case Action::saveState:
            saveState (action.file);
            break;
        case Action::loadState:
            loadState (action.file);
            break;
        case Action::view:
            showView (action.design);
            break;
    }
    settle();
}

void HostSession::settle()
{
    processor.handleUpdateNowIfNeeded();
}

void HostSession::waitFor (const std::function<bool()>& done, const std::string& what)
{
    const double deadline = juce::Time::getMillisecondCounterHiRes() + 1000.0 * timeoutSeconds;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            throw RenderError ("no answer from " + what + " within " + juce::String (timeoutSeconds).toStdString() +
                               " s (--timeout sets the wait)");
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
}

void HostSession::setParameter (const juce::String& id, const juce::String& text)
{
    auto* param = processor.apvts.getParameter (id);
    if (param == nullptr)
        throw RenderError ("unknown parameter id: " + id.toStdString());
    const float plain = plainValueFor (*param, id, text);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void HostSession::loadPreset (int index)
{
    processor.applyFactoryPreset (index);
    report << "preset: " << vlk::presets::all()[(size_t) index].name << "\n";
    printFit();
}

void HostSession::setMatch (float percent)
{
    auto* param = processor.apvts.getParameter ("matchAmount");
    param->setValueNotifyingHost (param->convertTo0to1 (percent));
    settle();
    report << "match amount: " << juce::String (percent, 1) << " %\n";
    printFit();
}

void HostSession::matchReference (const UserPath& file)
{
    // A FIFO, a device or a folder is refused here in the words IN gets, before the analysis
    // would find it unreadable.
    if (file.lookupError() != 0)
        throw RenderError ("no such reference file: " + file.path() + UserPath::reason (file.lookupError()));
    if (const auto planted = file.plantedLink(); ! planted.empty())
        throw RenderError ("reference " + file.path() + " " + planted);
    if (const vlk::platform::RegularFileStream stream (file.file()); ! stream.openedOk())
        throw RenderError (stream.missing() ? "no such reference file: " + file.path()
                                            : "reference " + file.path() + " " + stream.refusal().toStdString());

    // The dock's guess from the file name; the analysis still decides from the file's pauses.
    const int id = processor.requestReference (file.file(), ! vlk::hw::HwDock::looksLikeAcapella (file.file()));
    waitFor ([this, id] { return processor.answeredReferenceId() == id; }, "the analysis of " + file.path());

    const int status = processor.referenceStatusCode();
    if (status != 1)
        throw RenderError ("reference " + file.path() + " not adopted: " + referenceStatusWords (status) + " (status " +
                           std::to_string (status) + ")");

    const auto& target = processor.targetProfile();
    report << "reference: " << referenceStatusWords (status) << " (status 1), "
           << (target.source == vlk::analysis::Profile::mixIsolated ? "vocal isolated from a mix" : "acapella")
           << ", confidence " << juce::String (target.confidence, 2) << "\n";
    printFit();
}

void HostSession::learn()
{
    if (input.length() == 0)
        throw RenderError ("LEARN needs a take: the input is empty");
    const auto previous = processor.learnedVoice().toValueTree();
    if (! processor.startVoiceCapture())
        throw RenderError ("LEARN cannot start at " + std::to_string ((int) sampleRate) + " Hz");

    // The take plays, looped, until the capture stops listening: at ten seconds of voice or
    // 45 s of audio. A host plays in real time and the capture keeps up; the tool plays faster,
    // so it waits after every block until the capture has taken it in (play, capturing). No
    // audio is lost however busy the machine, and the take ends after the same block each run.
    const auto& capture = processor.capture();
    const int chunk = std::max (1, (int) sampleRate);
    const double limit = 50.0 * sampleRate;
    juce::AudioBuffer<float> piece (2, chunk);
    juce::int64 position = 0;
    for (double played = 0.0; capture.state() == VoiceCapture::listening && played < limit; played += chunk)
    {
        for (int filled = 0; filled < chunk;)
        {
            const int n = (int) std::min<juce::int64> (chunk - filled, input.length() - position);
            input.read (piece, filled, position, n);
            filled += n;
            position = (position + n) % input.length();
        }
        play (piece, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    waitFor ([&capture]
             { return capture.state() == VoiceCapture::done || capture.state() == VoiceCapture::notEnoughVoice; },
             "LEARN");
    if (capture.state() == VoiceCapture::notEnoughVoice)
        throw RenderError (learnRefusal (capture));

    // The measured take reaches the processor through the message loop just after the
    // capture reports done (later on a busy machine); a take measured exactly as before
    // changes nothing anyway.
    const double settleUntil = juce::Time::getMillisecondCounterHiRes() + 1000.0 * std::min (timeoutSeconds, 5.0);
    while (processor.learnedVoice().toValueTree().isEquivalentTo (previous) &&
           juce::Time::getMillisecondCounterHiRes() < settleUntil)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    const auto& voice = processor.learnedVoice();
    report << "learn: take measured, " << juce::String (voice.activeSeconds, 1) << " s of voice, confidence "
           << juce::String (voice.confidence, 2) << "\n";
    if (capture.overruns() > 0)
        report << "learn: " << capture.overruns() << " samples did not reach the capture\n";
    printFit();
}

void HostSession::saveState (const UserPath& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    ReplacementFile::writeWhole (
        file, "the state", [&state] (juce::OutputStream& out) { return out.write (state.getData(), state.getSize()); });
    report << "state: saved to " << file.path() << "\n";
}

void HostSession::loadState (const UserPath& file)
{
    if (file.lookupError() != 0)
        throw RenderError ("no such state file: " + file.path() + UserPath::reason (file.lookupError()));
    if (const auto planted = file.plantedLink(); ! planted.empty())
        throw RenderError ("state file " + file.path() + " " + planted);
    vlk::platform::RegularFileStream stream (file.file());
    if (stream.missing())
        throw RenderError ("no such state file: " + file.path());
    if (! stream.openedOk())
        throw RenderError ("state file " + file.path() + " " + stream.refusal().toStdString());
    if (stream.getTotalLength() > kMaxStateBytes)
        throw RenderError ("not a state of this plug-in: " + file.path() + " is " +
                           std::to_string (stream.getTotalLength()) + " bytes, more than a state ever is (" +
                           std::to_string (kMaxStateBytes) + " at most)");

    // At most one byte past the bound, so a file that grows meanwhile is still refused.
    juce::MemoryBlock state;
    stream.readIntoMemoryBlock (state, kMaxStateBytes + 1);
    if ((juce::int64) state.getSize() > kMaxStateBytes)
        throw RenderError ("not a state of this plug-in: " + file.path() + " grew past " +
                           std::to_string (kMaxStateBytes) + " bytes while it was read");

    if (! VelkorAudioProcessor::acceptsState (state.getData(), (int) state.getSize()))
        throw RenderError ("not a state of this plug-in: " + file.path());

    processor.setStateInformation (state.getData(), (int) state.getSize());
    report << "state: loaded " << file.path() << ", preset " << processor.currentPresetName() << "\n";
    printFit (false); // the readouts come back with the state; the last fit's moves do not
}

void HostSession::showView (bool design)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    auto* velkor = dynamic_cast<VelkorAudioProcessorEditor*> (editor.get());
    if (velkor == nullptr)
        throw RenderError ("the plug-in has no editor of its own");
    velkor->showDesignView (design);
    report << "view: " << (design ? "DESIGN" : "PLAY") << "\n";
}

void HostSession::snapshot (const SnapshotRequest& request)
{
    EditorWindow window (processor, request.width, request.height);
    auto& editor = window.editor();
    if (request.station >= 0)
    {
        // As a user would: DESIGN first, where the rail chooses, then a click on the tile.
        if (! editor.isDesignView())
            editor.showDesignView (true);
        editor.getScreen().getStageRail().choose (request.station);
    }
    const float scale = vlk::ui::canvasScale (editor.getWidth(), editor.getHeight());
    report << "snapshot: editor " << editor.getWidth() << "x" << editor.getHeight() << " in a "
           << window.area().getWidth() << "x" << window.area().getHeight() << " window, canvas scale "
           << juce::String (scale, 3) << ", text floor " << juce::String (vlk::ui::textFloorFor (scale), 2) << ", "
           << (editor.isDesignView() ? "DESIGN" : "PLAY") << " view\n";
    if (request.station >= 0)
        report << "station: " << vlk::hw::kStations[(size_t) editor.getScreen().getStation()].name << "\n";

    // The input again, with the message loop running every quarter second of audio, so the
    // window sees the audio as it would in a host.
    const int piece = std::max (1, (int) (0.25 * sampleRate));
    juce::AudioBuffer<float> audio (2, piece);
    for (juce::int64 pos = 0; pos < input.length(); pos += piece)
    {
        const int n = (int) std::min<juce::int64> (piece, input.length() - pos);
        audio.setSize (2, n, false, false, true);
        input.read (audio, 0, pos, n);
        play (audio);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    if (request.foldCard)
        foldCard (window);
    if (request.shortcuts)
        openShortcutSheet (window);
    if (request.menu != SnapshotRequest::Menu::none)
        openMenu (window, request.menu);

    const auto image = window.capture();
    ReplacementFile::writeWhole (request.file, "the snapshot",
                                 [&image] (juce::OutputStream& out)
                                 { return juce::PNGImageFormat().writeImageToStream (image, out); });
    report << "wrote snapshot " << request.file.path() << "\n";
}

void HostSession::foldCard (EditorWindow& window)
{
    auto& screen = window.editor().getScreen();
    if (! screen.isCardVisible() || ! screen.isCardExpanded())
        throw RenderError ("--fold-card: the screen shows no open reference card (it needs a reference)");

    // A click at the card's centre, pressed and released through the window as the mouse would.
    auto* peer = window.editor().getPeer();
    if (peer == nullptr)
        throw RenderError ("--fold-card: the window has no peer to click in");
    const auto at = peer->globalToLocal (screen.localPointToGlobal (screen.getCardArea().getCentre()));
    const auto now = juce::Time::currentTimeMillis();
    for (const auto& [mods, time] : { std::pair (juce::ModifierKeys::leftButtonModifier, now),
                                      std::pair (juce::ModifierKeys::noModifiers, now + 40) })
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys (mods),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    if (screen.isCardExpanded())
        throw RenderError ("--fold-card: the click did not fold the card");
    report << "card: folded\n";
}

void HostSession::openShortcutSheet (EditorWindow& window)
{
    // As the user would: the OPTIONS menu's item, picked.
    auto& editor = window.editor();
    const auto item = juce::String::fromUTF8 ("Keyboard shortcuts\xe2\x80\xa6");
    const auto menu = editor.makeOptionsMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == item && it.getItem().action != nullptr)
            it.getItem().action();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    const auto* sheet = editor.getShortcutSheet();
    if (sheet == nullptr || ! sheet->isVisible())
        throw RenderError ("--shortcuts: the OPTIONS menu did not open the shortcut sheet");
    report << "shortcuts: sheet open with " << (int) sheet->list.rows.size() << " rows\n";
}

void HostSession::openMenu (EditorWindow& window, SnapshotRequest::Menu menu)
{
    auto& editor = window.editor();
    const bool presets = menu == SnapshotRequest::Menu::presets;
    const char* name = presets ? "PRESETS" : "OPTIONS";
    if (presets)
        editor.showPresetsMenu();
    else
        editor.showOptionsMenu();

    // The menu's window opens inside the editor at once. The picture is taken before the message
    // loop runs again: the framework closes a menu at its next tick when the window has not got
    // the keyboard focus.
    juce::Component* opened = nullptr;
    for (auto* child : editor.getChildren())
        if (child->getName() == "menu" && child->isVisible())
            opened = child;
    if (opened == nullptr)
        throw RenderError (std::string ("--menu: the ") + name + " menu did not open");
    opened->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    report << "menu: " << name << " open with " << opened->getNumChildComponents() << " items\n";
}

void HostSession::printFit (bool moves)
{
    if (processor.targetProfile().confidence <= 0.0f)
    {
        report << "  no target: nothing to match\n";
        return;
    }

    static constexpr std::array<const char*, 5> labels { "tone", "dynamics", "sibilance", "space", "tune" };
    for (size_t k = 0; k < labels.size(); ++k)
        report << "  " << labels[k] << ": " << processor.apvts.state[vlk::analysis::kFitLineKeys[k]].toString() << "\n";

    if (! moves)
        return;
    juce::StringArray moved;
    for (const auto& move : processor.lastFit().moves)
        if (auto* param = processor.apvts.getParameter (move.id))
            moved.add (move.id + " " + param->getText (param->convertTo0to1 (move.value), 0) + param->getLabel());
    report << "  fitted: " << (moved.isEmpty() ? juce::String ("nothing moved") : moved.joinIntoString (", ")) << "\n";
}

void HostSession::play (juce::AudioBuffer<float>& audio, bool capturing)
{
    const auto& capture = processor.capture();
    const int waitMs = (int) std::ceil (1000.0 * timeoutSeconds);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < audio.getNumSamples();)
    {
        const int n = std::min (blockSizes[nextBlock++ % blockSizes.size()], audio.getNumSamples() - pos);
        block.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, audio, c, pos, n);
        processor.processBlock (block, midi);
        if (capturing && ! capture.waitUntilDrained (waitMs))
            throw RenderError ("no answer from LEARN within " + juce::String (timeoutSeconds).toStdString() +
                               " s (--timeout sets the wait)");
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, pos, block, c, 0, n);
        pos += n;
    }
}

void HostSession::render (const Piece& heard, const Piece& rendered)
{
    // A fresh start, as after the host's reset: LEARN may have played the input already.
    processor.prepareToPlay (sampleRate, *std::max_element (blockSizes.begin(), blockSizes.end()));
    processor.handleAsyncUpdate();
    nextBlock = 0;

    // The input, then silence for the latency and the tail, in one run of host blocks; the
    // first `latency` samples out come before the input's first and are dropped.
    const int latency = processor.getLatencySamples();
    const int tail = (int) std::ceil (std::min (processor.getTailLengthSeconds(), 5.0) * sampleRate);
    const juce::int64 length = input.length(), total = length + latency + tail;
    juce::MidiBuffer midi;
    for (juce::int64 pos = 0; pos < total;)
    {
        const int n = (int) std::min<juce::int64> (blockSizes[nextBlock++ % blockSizes.size()], total - pos);
        block.setSize (2, n, false, false, true);
        input.read (block, 0, pos, n);
        if (pos < length)
            heard (block, 0, (int) std::min<juce::int64> (n, length - pos));
        processor.processBlock (block, midi);
        const int early = (int) std::clamp<juce::int64> (latency - pos, 0, n);
        if (early < n)
            rendered (block, early, n - early);
        pos += n;
    }
}
} // namespace vlk::render
