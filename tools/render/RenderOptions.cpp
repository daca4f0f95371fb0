/*
 * Turns the command line into a RenderOptions: an ordered list of actions, settings for the whole
 * run and an optional snapshot request. parse() goes through the arguments once, converting and
 * checking each value as it meets it with the small readers above it. Snapshot details are held
 * aside until the loop ends, since they may come before the option they belong to. Checks that
 * need the whole line, such as the count of file names and two outputs sharing one file, come
 * last. Bad input leaves as a RenderError with a message for the user.
 */
#include "RenderOptions.h"

#include "ReplacementFile.h"
#include "editor/StationTable.h"
#include "plugin/FactoryPresets.h"
#include "shared/toolkit/NumberParsing.h"

#include <tuple>

namespace vlk::render
{
// Also the message of the error thrown when the line does not hold exactly two file names, so it
// has to read well on its own.
const char* RenderOptions::usage()
{
    return "usage: render IN OUT [option]...\n"
           "       render --list-presets\n"
           "Plays IN through the plug-in and writes OUT, aligned for the latency, with the tail;\n"
           "OUT, 24-bit, replaces an old file of that name only once it is complete.\n"
           "These act in command-line order, as a user would in a host, before the render:\n"
           "  --set ID=VALUE     set a parameter in plain units as a host shows them\n"
           "                     (choices by name or whole index, switches 0 or 1); a number\n"
           "                     is read whole or refused, and a choice named by numbers\n"
           "                     (dblVoices: 2, 4) takes its names only\n"
           "  --preset NAME      load a factory preset by name, any case (names: --list-presets)\n"
           "  --learn            LEARN: play IN, looped, until the singer's take is measured;\n"
           "                     the same take in every run\n"
           "  --reference FILE   match to FILE: analyse it, wait for the answer, print the status\n"
           "                     and the five readouts; a name with acap, rivud, vox or stem\n"
           "                     reads as an acapella, any other may be a full mix\n"
           "  --match PERCENT    set the match amount, 0 to 150; a target is fitted again\n"
           "  --save-state FILE  save the plug-in's state as a host saves it in its project\n"
           "  --load-state FILE  restore a state saved with --save-state\n"
           "  --view play|design open the window, switch it to PLAY or DESIGN and close it\n"
           "These hold for the whole run:\n"
           "  --block N[,N...]   host block sizes, cycled (default 512)\n"
           "  --timeout SECONDS  longest wait for an analysis or LEARN answer (default 120)\n"
           "  --snapshot FILE    after the render, open the window on the X display, play IN\n"
           "                     again and write the window as a PNG\n"
           "  --snapshot-size WxH  the window the host offers (default 1180x720)\n"
           "  --station N        in the snapshot's window, switch to DESIGN and choose station\n"
           "                     N on the rail: 0 to 7 or IN, TUNE, SHAPE, COMP, COLOR, DOUBLE,\n"
           "                     SPACE, LEVEL\n"
           "  --fold-card        click the screen's reference card before the picture, folding\n"
           "                     it to its chip\n"
           "  --shortcuts        open the keyboard shortcut sheet from the OPTIONS menu before\n"
           "                     the picture\n"
           "  --menu presets|options  open the PRESETS or OPTIONS menu, its first row highlighted,\n"
           "                     before the picture\n"
           "The tone moves of a match need the singer's take: --learn before or after --reference.";
}

int RenderOptions::findPreset (const juce::String& name)
{
    // The result is an index into this table, or -1 when no row matches. Only the given name is
    // trimmed; the first row that matches wins.
    const auto& rows = vlk::presets::all();
    for (size_t i = 0; i < rows.size(); ++i)
        if (name.trim().equalsIgnoreCase (rows[i].name))
            return (int) i;
    return -1;
}

int RenderOptions::findStation (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Only a single digit counts as an index, so 8 or 03 is compared with the names below instead,
    // and " 3 " gives 3.
    if (trimmed.length() == 1 && trimmed.containsOnly ("01234567"))
        return trimmed.getIntValue();
    for (int i = 0; i < vlk::hw::kNumStations; ++i)
        if (trimmed.equalsIgnoreCase (vlk::hw::kStations[(size_t) i].name))
            return i;
    return -1;
}

namespace
{
    // "WxH" with both sides whole numbers from 1 to 16384.
    std::pair<int, int> windowSize (const juce::String& text)
    {
        // Without an x the height comes out empty, and with a second one it keeps it: 800x600x2
        // leaves 600x2. Both fail the digit test in `side`. The x is matched in lower case only,
        // so 800X600 is refused too.
        const auto width = text.upToFirstOccurrenceOf ("x", false, false);
        const auto height = text.fromFirstOccurrenceOf ("x", false, false);
        auto side = [] (const juce::String& digits)
        {
            // Five digits at most keep the conversion within an int, while the largest side
            // allowed, 16384, still fits. 0 stands for an unreadable side, which the range check
            // then refuses along with a real 0.
            return digits.isNotEmpty() && digits.length() <= 5 && digits.containsOnly ("0123456789")
                       ? digits.getIntValue()
                       : 0;
        };
        const int w = side (width), h = side (height);
        if (w < 1 || h < 1 || w > 16384 || h > 16384)
            throw RenderError ("--snapshot-size expects WIDTHxHEIGHT from 1x1 to 16384x16384, got \"" +
                               text.toStdString() + "\"");
        return { w, h };
    }

    // A number read whole by the strict reader the value boxes use, `suffix` allowed after it.
    float numberIn (const juce::String& text, const juce::String& suffix, float low, float high,
                    const std::string& what)
    {
        const auto value = trelo4::ui::parseNumberWithSuffix (text, suffix);
        // The empty result has to be tested before it is dereferenced. Both bounds are themselves
        // accepted, so --match takes 0 and 150.
        if (! value || *value < low || *value > high)
            throw RenderError (what + " expects a number from " + juce::String (low).toStdString() + " to " +
                               juce::String (high).toStdString() + ", got \"" + text.toStdString() + "\"");
        return *value;
    }
} // namespace

// Options may stand before, between or after the two file names. Actions keep their order on the
// line and may repeat, while a repeated setting such as --timeout or --station keeps its last
// value.
RenderOptions RenderOptions::parse (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray positional;
    // These wait here because options.snapshot may not exist yet, and because a later --snapshot
    // assigns a fresh request that would wipe details already stored in it. Empty, false or none
    // means the option was not given.
    std::optional<std::pair<int, int>> snapshotSize;
    std::optional<int> station;
    bool foldCard = false;
    bool shortcuts = false;
    auto menu = SnapshotRequest::Menu::none;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the next argument and moves the loop past it, whatever it looks like: in --preset
        // --learn, the second is the preset's name. `arg` stays bound to the option itself, so the
        // message names the right one. Call it once per value, as each call consumes one.
        auto value = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw RenderError (arg.toStdString() + " needs a value");
            return args[++i];
        };
        auto fileValue = [&] { return UserPath (value().toStdString()); };

        if (arg == "--set")
        {
            const auto setting = value();
            if (! setting.containsChar ('='))
                throw RenderError ("--set expects id=value, got \"" + setting.toStdString() + "\"");
            // The split is at the first equals sign, so a=b=c gives the id a and the text b=c.
            // Neither part is checked against the parameters here; an empty one passes as well.
            Action a { Action::set };
            a.id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            a.text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
            options.actions.push_back (a);
        }
        else if (arg == "--preset")
        {
            const auto name = value();
            Action a { Action::preset };
            // The name is resolved to its index while parsing, so a misspelt preset ends the run
            // before any audio is read.
            a.presetIndex = findPreset (name);
            if (a.presetIndex < 0)
                throw RenderError ("no factory preset named \"" + name.toStdString() +
                                   "\"; render --list-presets shows the names");
            options.actions.push_back (a);
        }
        else if (arg == "--learn")
        {
            options.actions.push_back ({ Action::learn });
        }
        else if (arg == "--reference" || arg == "--save-state" || arg == "--load-state")
        {
            // The three options differ only in the kind of action; the branch condition guarantees
            // that the last case is --load-state.
            Action a { arg == "--reference"    ? Action::reference
                       : arg == "--save-state" ? Action::saveState
                                               : Action::loadState };
            a.file = fileValue();
            // Saved before the render: a place the tool may not write is refused now, as OUT is.
            if (a.kind == Action::saveState)
                ReplacementFile::refuse (a.file, "the state");
            options.actions.push_back (a);
        }
        else if (arg == "--match")
        {
            Action a { Action::match };
            a.percent = numberIn (value(), "%", 0.0f, 150.0f, "--match");
            options.actions.push_back (a);
        }
        else if (arg == "--view")
        {
            const auto view = value();
            if (view != "play" && view != "design")
                throw RenderError ("--view expects play or design, got \"" + view.toStdString() + "\"");
            Action a { Action::view };
            // Only two words get this far, so false means play.
            a.design = view == "design";
            options.actions.push_back (a);
        }
        else if (arg == "--snapshot")
        {
            // Taken after the render: a place the tool may not write is refused now, as OUT is.
            const auto file = fileValue();
            ReplacementFile::refuse (file, "the snapshot");
            // The extension is compared without regard to case, so shot.PNG is accepted.
            if (! juce::String (file.extension()).equalsIgnoreCase (".png"))
                throw RenderError ("--snapshot writes a PNG: give a .png file, got \"" + file.name() + "\"");
            options.snapshot = SnapshotRequest { file };
        }
        else if (arg == "--snapshot-size")
        {
            snapshotSize = windowSize (value());
        }
        else if (arg == "--station")
        {
            const auto text = value();
            station = findStation (text);
            // A station that is not found is -1, which still counts as a value in the optional;
            // throwing here keeps it from reaching the snapshot request.
            if (*station < 0)
                throw RenderError ("--station expects 0 to 7 or a station name (IN, TUNE, SHAPE, COMP, COLOR, "
                                   "DOUBLE, SPACE, LEVEL), got \"" +
                                   text.toStdString() + "\"");
        }
        else if (arg == "--fold-card")
        {
            foldCard = true;
        }
        else if (arg == "--shortcuts")
        {
            shortcuts = true;
        }
        else if (arg == "--menu")
        {
            const auto which = value();
            if (which != "presets" && which != "options")
                throw RenderError ("--menu expects presets or options, got \"" + which.toStdString() + "\"");
            menu = which == "presets" ? SnapshotRequest::Menu::presets : SnapshotRequest::Menu::options;
        }
        else if (arg == "--timeout")
        {
            options.timeoutSeconds = numberIn (value(), {}, 1.0f, 3600.0f, "--timeout");
        }
        else if (arg == "--block")
        {
            // The list starts out with the default size, so it is emptied first: --block 256,64
            // yields just those two. A second --block likewise replaces the first one's sizes.
            options.blockSizes.clear();
            for (auto& token : juce::StringArray::fromTokens (value(), ",", ""))
            {
                const int size = token.trim().getIntValue();
                // The digit test catches 12a, which the conversion alone would read as 12. An
                // empty token, as in 512,,64, passes the digit test but converts to 0 and fails
                // the lower bound.
                if (! token.trim().containsOnly ("0123456789") || size < 1 || size > 1 << 20)
                    throw RenderError ("--block expects sizes from 1 to 1048576, got \"" + token.toStdString() + "\"");
                options.blockSizes.push_back (size);
            }
            // An empty value yields no tokens, so the loop above never runs and cannot refuse it.
            if (options.blockSizes.empty())
                throw RenderError ("--block expects at least one size");
        }
        else if (arg == "--list-presets")
        {
            options.listPresets = true;
        }
        else if (arg == "--help" || arg == "-h")
        {
            options.help = true;
        }
        else if (arg.startsWith ("--"))
        {
            throw RenderError ("unknown option " + arg.toStdString() + "; render --help lists them");
        }
        else
        {
            positional.add (arg);
        }
    }

    // Returns before the file names are required, so render --help works alone. Errors met inside
    // the loop still come first: a bad --match on the same line is reported instead of the help.
    if (options.listPresets || options.help)
        return options;
    // From here on the details held aside move into the request. Each one without a --snapshot is
    // an error rather than being silently ignored.
    if (snapshotSize)
    {
        if (! options.snapshot)
            throw RenderError ("--snapshot-size needs --snapshot FILE");
        std::tie (options.snapshot->width, options.snapshot->height) = *snapshotSize;
    }
    if (station)
    {
        if (! options.snapshot)
            throw RenderError ("--station needs --snapshot FILE");
        options.snapshot->station = *station;
    }
    if (foldCard)
    {
        if (! options.snapshot)
            throw RenderError ("--fold-card needs --snapshot FILE");
        options.snapshot->foldCard = true;
    }
    if (shortcuts)
    {
        if (! options.snapshot)
            throw RenderError ("--shortcuts needs --snapshot FILE");
        options.snapshot->shortcuts = true;
    }
    if (menu != SnapshotRequest::Menu::none)
    {
        if (! options.snapshot)
            throw RenderError ("--menu needs --snapshot FILE");
        options.snapshot->menu = menu;
    }
    if (positional.size() != 2)
        throw RenderError (usage());
    options.input = UserPath (positional[0].toStdString());
    options.output = UserPath (positional[1].toStdString());

    // No file is written by two of them, where the later would replace the earlier: the render
    // replaces a state saved over OUT, and the snapshot OUT or a state. A state saved twice to
    // one file is the user's to ask for: the later save replaces the earlier, as in a host.
    const auto refuseShared = [] (const UserPath& file, const char* what, const UserPath& other, const char* that)
    {
        // `what` and `that` complete one sentence, such as: cannot write the snapshot to a.png:
        // OUT is written there too.
        if (file.sameFile (other))
            throw RenderError (std::string ("cannot write ") + what + " to " + file.path() + ": " + that +
                               " there too; give each a file of its own");
    };
    // Waits until the loop is over because OUT may follow --save-state on the line. Only save
    // actions are compared; files given to --reference and --load-state are not.
    for (const auto& action : options.actions)
        if (action.kind == Action::saveState)
            refuseShared (action.file, "the state", options.output, "OUT is written");
    if (options.snapshot)
    {
        refuseShared (options.snapshot->file, "the snapshot", options.output, "OUT is written");
        // With the state against OUT checked above, this completes the pairs: the snapshot is
        // compared with OUT and with each saved state.
        for (const auto& action : options.actions)
            if (action.kind == Action::saveState)
                refuseShared (options.snapshot->file, "the snapshot", action.file, "the state is saved");
    }
    return options;
}
} // namespace vlk::render
