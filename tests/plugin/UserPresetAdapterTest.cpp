// User presets of this plug-in end to end: the processor's adapter saving through the store
// into a folder of its own, another instance loading the file, the target and the readout
// sentences on their way, and the audio crossfade around a load.
#include "CrossfadeRig.h"
#include "analysis/ProfileGuards.h"
#include "plugin/FactoryPresets.h"
#include "presets/PresetTestSupport.h"
#include "shared/presets/PresetFormat.h"
#include "shared/presets/ProcessorPresets.h"
#include "support/RandomParameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <regex>
#include <stdexcept>
#include <thread>

using namespace vlk::test;
using namespace vlk::analysis;
namespace op = ostrel::presets;

namespace
{
// Finds the first factory row of a category by exact name. With no match it returns -1, which the
// "Fresh" case below also passes to applyFactoryPreset to get a processor without a target.
int firstRowOf (const char* category)
{
    const auto& rows = vlk::presets::all();
    for (int i = 0; i < (int) rows.size(); ++i)
        if (juce::String (rows[(size_t) i].category) == category)
            return i;
    return -1;
}

// Rows with a target, one more whose target serves as a learned voice, and one without.
const int kTargetRow = firstRowOf ("Pop");
// These constants are filled during static initialisation, so the preset list must be usable
// before main runs. A renamed category turns its constant into -1 without a compile error; the
// confidence assertions in the tests are what notice it.
const int kOtherTargetRow = firstRowOf ("Rock");
const int kVoiceRow = firstRowOf ("Country");
const int kLearnRow = firstRowOf ("Learn");

std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

// Copies the sentences in the order of notes(), which the tests match index by index with
// kFitLineKeys. Empty sentences keep their place, so "no sentences" is a vector of five empty
// strings and not an empty vector.
std::vector<juce::String> sentencesOf (const VelkorAudioProcessor& p)
{
    std::vector<juce::String> sentences;
    for (const auto* note : p.lastFit().notes())
        sentences.push_back (*note);
    return sentences;
}

// One key found is enough for true, so a false result proves that no sentence key at all is left
// in the state.
bool readoutPropertiesPresent (const VelkorAudioProcessor& p)
{
    for (auto* key : kFitLineKeys)
        if (p.apvts.state.hasProperty (key))
            return true;
    return false;
}

// Each test gets a new fixture and with it a new folder, so preset names may repeat between tests.
// Saving and loading go through the real adapter, while stored and write touch the file without a
// processor, which lets a test check or forge exactly what is on disk.
class UserPresets : public ::testing::Test
{
protected:
    // The processor's own adapter, filing into this test's folder.
    op::Adapter adapterOf (VelkorAudioProcessor& p) const
    {
        // The adapter arrives with an empty directory list. Filling it here sends both saving and
        // loading to the temporary folder; every helper must go through this method, or it would
        // work on another location.
        auto adapter = p.makeUserPresetAdapter();
        adapter.directories = { temp.root.string() };
        return adapter;
    }

    op::Result save (VelkorAudioProcessor& p, const std::string& name) const
    {
        std::string savedName;
        return op::savePreset (adapterOf (p), name, true, savedName);
    }

    // Finds the file by building its path from the name instead of asking the store, so it relies
    // on the store filing a preset under its unchanged name.
    op::Result load (VelkorAudioProcessor& p, const std::string& name) const
    {
        std::string loadedName;
        return op::loadPreset (adapterOf (p), fileOf (name), loadedName);
    }

    // Reads the file back with a separate store that knows only the product code and the folder. A
    // failed load is recorded but does not stop the test; the caller then goes on with whatever
    // the preset holds.
    op::Preset stored (const std::string& name) const
    {
        op::Preset preset;
        const op::Store store { "Vlk1", { temp.root.string() } };
        EXPECT_TRUE (store.load (fileOf (name), preset).ok()) << name;
        return preset;
    }

    // Writes a preset made by hand (an edited or a foreign file) as the store would.
    void write (const op::Preset& preset) const
    {
        // Serialising directly bypasses the adapter's filtering on save, which is how refused
        // profiles and sentences get into a file. A failed assertion leaves only this helper, not
        // the calling test.
        std::string text;
        ASSERT_TRUE (op::serialize (preset, text).ok());
        op::test::writeFile (fileOf (preset.name), text);
    }

    std::string fileOf (const std::string& name) const { return (temp.root / (name + ".olpreset")).string(); }

    // Returns a reference into the preset, so the preset must outlive it. The first entry with the
    // key is taken.
    static const std::string& extra (const op::Preset& preset, const std::string& key)
    {
        for (const auto& [k, v] : preset.extras)
            if (k == key)
                return v;
        // Static, so that the reference returned for a missing key stays valid after the call.
        static const std::string none;
        return none;
    }

    // JUCE's timers and asynchronous updates need a message manager. The processors are locals of
    // the test bodies, so they are gone before this member is destroyed.
    juce::ScopedJuceInitialiser_GUI messageThread;
    op::test::TempFolder temp;
};
} // namespace

TEST_F (UserPresets, TheAdapterNamesThisProductAndLeavesTheRestToTheStore)
{
    VelkorAudioProcessor p;
    const auto adapter = p.makeUserPresetAdapter();
    EXPECT_EQ (adapter.processor, &p);
    EXPECT_EQ (adapter.product, "Vlk1");
    EXPECT_EQ (adapter.folder, "Velkor Rivud Dezer");
    // These two stay out of presets, so a load must leave them as the user set them; the next test
    // sets both to 1 in the loading instance and finds them unchanged.
    EXPECT_EQ (adapter.excludedIds, (std::vector<std::string> { "gmBypass", "mode" }));
    EXPECT_TRUE (adapter.beginApply && adapter.endApply && adapter.captureExtras && adapter.applyExtras);
    EXPECT_FALSE (adapter.skipParameter);
    EXPECT_EQ (adapter.currentNameSlot, nullptr);
    EXPECT_TRUE (adapter.directories.empty());
}

// Follows one preset from a saving instance through the file into another instance. The controls
// are randomised and the sentences marked after the factory preset is applied, so a fit run by the
// loader would show up as a difference in either.
TEST_F (UserPresets, ATargetAndItsSentencesComeBackInAFreshInstanceWithoutAFit)
{
    VelkorAudioProcessor saver;
    saver.applyFactoryPreset (kTargetRow);
    ASSERT_GT (saver.targetProfile().confidence, 0.0f);
    ASSERT_TRUE (saver.targetProfile().presetTarget.isNotEmpty());

    // Then the user turns every control (skewed ranges, switches and choices included), and
    // the fit's sentences get a mark a fit on the loading side would overwrite.
    std::mt19937 rng (17);
    // Comes after applyFactoryPreset, which would otherwise overwrite the random values. The fixed
    // seed gives the same chain on every run.
    setRandomValues (saver, rng);
    // A copy: notes() then points into it, so the marks change only this copy until
    // adoptFitReadouts hands it back to the processor.
    auto readouts = saver.lastFit();
    for (auto* note : readouts.notes())
    {
        ASSERT_TRUE (note->isNotEmpty());
        *note << " (saved)";
    }
    saver.adoptFitReadouts (readouts, true);

    ASSERT_TRUE (save (saver, "Matched").ok());
    const auto file = stored ("Matched");
    ASSERT_EQ (file.params.size(), 128u);
    for (const auto& [id, value] : file.params)
        EXPECT_TRUE (id != "mode" && id != "gmBypass" && id != "bypass") << id;
    // The profile comes first and the five sentences follow in the order of kFitLineKeys, so
    // sentence k sits at extras[k + 1]. Later tests depend on this order when they edit extras[0]
    // or cut the list down to one entry.
    ASSERT_EQ (file.extras.size(), 6u);
    EXPECT_EQ (file.extras[0].first, "profile");
    EXPECT_EQ (file.extras[0].second, profileToLine (saver.targetProfile()).toStdString());
    for (size_t k = 0; k < kFitLineKeys.size(); ++k)
    {
        EXPECT_EQ (file.extras[k + 1].first, kFitLineKeys[k]);
        EXPECT_EQ (file.extras[k + 1].second, readouts.notes()[k]->toStdString());
    }

    VelkorAudioProcessor loader;
    // Both excluded parameters are moved to 1 so that a load touching them could be seen.
    setParam (loader, "mode", 1.0f);
    setParam (loader, "gmBypass", 1.0f);
    setParam (loader, "matchAmount", 37.0f); // a fit is due when the load begins
    ASSERT_TRUE (load (loader, "Matched").ok());

    for (const auto& [id, value] : file.params)
    {
        auto* parameter = loader.apvts.getParameter (id);
        // Bit equality is required against the file and against the saver. A value that went
        // through a skewed range and back could differ in its last bits and would fail here.
        EXPECT_EQ (bitsOf (parameter->getValue()), bitsOf (value)) << id;
        EXPECT_EQ (bitsOf (parameter->getValue()), bitsOf (saver.apvts.getParameter (id)->getValue())) << id;
    }
    EXPECT_EQ (loader.apvts.getParameter ("mode")->getValue(), 1.0f);
    EXPECT_EQ (loader.apvts.getParameter ("gmBypass")->getValue(), 1.0f);

    EXPECT_TRUE (sameProfile (loader.targetProfile(), saver.targetProfile()));
    EXPECT_EQ (loader.targetProfile().confidence, saver.targetProfile().confidence);
    for (int band = 0; band < 40; ++band)
        EXPECT_EQ (loader.targetProfile().tonalDb[band], saver.targetProfile().tonalDb[band]) << band;
    EXPECT_EQ (sentencesOf (loader), sentencesOf (saver));
    for (size_t k = 0; k < kFitLineKeys.size(); ++k)
        EXPECT_EQ (loader.apvts.state.getProperty (kFitLineKeys[k]).toString(), *readouts.notes()[k]);
    // Moves are not among the extras, so a non-empty list would mean that the loader had run a fit
    // of its own.
    EXPECT_TRUE (loader.lastFit().moves.empty());

    EXPECT_EQ (loader.currentPresetName(), "Matched");
    EXPECT_EQ (loader.apvts.state.getProperty ("presetSource").toString(), "user");
    EXPECT_TRUE (loader.currentPresetIsUser());

    // No fit follows: neither the timer nor the asynchronous update moves a value or
    // rewrites a sentence.
    const auto afterLoad = normalisedValues (loader);
    // Both callbacks are run by hand because no message loop turns in this test. If the fit made
    // due by the matchAmount change had survived the load, it would run here and change the values
    // or the sentences.
    loader.timerCallback();
    loader.handleUpdateNowIfNeeded();
    EXPECT_EQ (normalisedValues (loader), afterLoad);
    EXPECT_EQ (sentencesOf (loader), sentencesOf (saver));
}

// A missing profile is a statement of its own: the preset has no target, so the load clears the
// one in the instance. This differs from a profile that is present but refused, which leaves the
// target alone.
TEST_F (UserPresets, WithoutATargetNothingExtraIsSavedAndALoadClearsTheTarget)
{
    struct Case
    {
        const char* name;
        int row; // applied before saving; -1: a fresh instance
    };
    for (const auto& c : { Case { "Fresh", -1 }, Case { "Learn Row", kLearnRow } })
    {
        VelkorAudioProcessor saver;
        saver.applyFactoryPreset (c.row);
        ASSERT_FALSE (saver.targetProfile().confidence > 0.0f) << c.name;
        ASSERT_TRUE (save (saver, c.name).ok());
        EXPECT_TRUE (stored (c.name).extras.empty()) << c.name;

        VelkorAudioProcessor loader;
        // The loader starts with a target and stored sentences, since clearing them could not be
        // seen in an instance that had none.
        loader.applyFactoryPreset (kTargetRow);
        ASSERT_GT (loader.targetProfile().confidence, 0.0f);
        ASSERT_TRUE (readoutPropertiesPresent (loader));

        ASSERT_TRUE (load (loader, c.name).ok());
        EXPECT_TRUE (sameProfile (loader.targetProfile(), Profile {})) << c.name;
        EXPECT_EQ (sentencesOf (loader), std::vector<juce::String> (5)) << c.name;
        EXPECT_FALSE (readoutPropertiesPresent (loader)) << c.name;
        EXPECT_EQ (loader.currentPresetName(), c.name);
        EXPECT_TRUE (loader.currentPresetIsUser());
    }
}

// A refused profile does not fail the load: the parameters, name and source are still taken over.
// The old target remains, but neither the old sentences nor those in the file do, because the
// file's sentences belong to the refused profile.
TEST_F (UserPresets, AProfileThatIsNotAcceptedKeepsTheTargetAndClearsTheSentences)
{
    VelkorAudioProcessor saver;
    saver.applyFactoryPreset (kTargetRow);
    ASSERT_TRUE (save (saver, "Good").ok());
    const auto good = stored ("Good");
    const auto line = extra (good, "profile");

    auto brokenQuote = line; // the last attribute's closing quote gone: the value never ends
    brokenQuote.erase (brokenQuote.rfind ('"'), 1);
    // These two assertions fix where this case is refused: the text passes the plain-text check
    // and only then fails in the XML parser.
    ASSERT_TRUE (profileTextIsPlain (brokenQuote));
    ASSERT_EQ (juce::parseXML (brokenQuote), nullptr);

    struct Case
    {
        const char* name;
        std::string profile;
    };
    // Each edit leaves the rest of the line intact, so one rule is tested at a time. The entity
    // would parse to the same version 2, yet it is refused. The second element is made by cutting
    // the closing "/>" off the line and adding a child. The band edit replaces only the first
    // number of the list, up to the first space, with 900.
    const Case cases[] {
        { "Invalid Xml", brokenQuote },
        { "Entity", std::regex_replace (line, std::regex ("version=\"2\""), "version=\"&#50;\"") },
        { "Second Element", line.substr (0, line.size() - 2) + "><PROFILE/></PROFILE>" },
        { "No Confidence", std::regex_replace (line, std::regex ("confidence=\"[^\"]*\""), "confidence=\"0\"") },
        { "Band Out Of Range", std::regex_replace (line, std::regex ("tonalDb=\"[^ \"]*"), "tonalDb=\"900") },
    };

    for (const auto& c : cases)
    {
        // regex_replace returns its input unchanged when nothing matches. Without this check a
        // pattern that no longer fits the format would load a good profile.
        ASSERT_NE (c.profile, line) << c.name;
        auto edited = good;
        edited.name = c.name;
        // Only the profile is swapped. The file keeps its five valid sentences, so the empty
        // readout below comes from the refusal and not from missing text.
        edited.extras[0].second = c.profile;
        write (edited);

        VelkorAudioProcessor loader;
        loader.applyFactoryPreset (kOtherTargetRow);
        const auto before = loader.targetProfile();
        ASSERT_GT (before.confidence, 0.0f);

        ASSERT_TRUE (load (loader, c.name).ok()) << c.name;
        EXPECT_TRUE (sameProfile (loader.targetProfile(), before)) << c.name;
        EXPECT_EQ (sentencesOf (loader), std::vector<juce::String> (5)) << c.name;
        EXPECT_FALSE (readoutPropertiesPresent (loader)) << c.name;
        EXPECT_EQ (loader.currentPresetName(), c.name);
        EXPECT_TRUE (loader.currentPresetIsUser()) << c.name;
    }
}

// The limit is 1024 bytes of UTF-8, not characters, and a sentence must be valid text without
// control or direction characters. A refused sentence is dropped by itself: the profile in the
// same file is still restored.
TEST_F (UserPresets, SentencesTravelOnlyWhenShortAndPlain)
{
    VelkorAudioProcessor saver;
    saver.applyFactoryPreset (kTargetRow);
    ASSERT_TRUE (save (saver, "Good").ok());
    const auto good = stored ("Good");

    // 512 accents of two bytes each make exactly 1024 bytes and pass; one more "e" gives 1025
    // bytes and is refused, although that is only 513 characters.
    std::string twoByteChars;
    for (int i = 0; i < 512; ++i)
        twoByteChars += "\xc3\xa9"; // U+00E9, 1024 bytes

    struct Case
    {
        const char* name;
        const char* key;
        std::string text;
        // False for the empty sentence too: it counts as no sentence, so no property is written
        // for it.
        bool restored;
    };
    // A hex escape takes in every hex digit that follows it, so each one here is followed by
    // another escape, by a character that is not a hex digit or by the end of the string. Keep to
    // that when adding rows.
    const Case cases[] {
        { "Exactly 1024", "fitTone", std::string (1024, 'a'), true },
        { "1025 Bytes", "fitTone", std::string (1025, 'a'), false },
        { "1024 Bytes Of Accents", "fitDynamics", twoByteChars, true },
        { "Accents Past 1024", "fitDynamics", twoByteChars + "e", false },
        { "Tab", "fitSibilance", "Sibilance\tfine", false },
        { "Line Feed", "fitSpace", "Space\nfine", false },
        { "Escape", "fitSpace", "Space \x1b[2J", false },
        { "C1 Control", "fitTune", "Tune \xc2\x85 fine", false },
        { "Direction Override", "fitTune", "Tune \xe2\x80\xae fine", false },
        { "Invalid Utf8", "fitTone", "Tone \xff fine", false },
        { "Overlong Utf8", "fitTone", "Tone \xc0\xaf fine", false },
        { "Unicode Sentence", "fitTune", "Tune \xe2\x86\x92 A\xe2\x99\xaf, 0.5 \xc2\xb5s", true },
        { "Empty", "fitTone", "", false },
    };

    for (const auto& c : cases)
    {
        auto preset = good;
        preset.name = c.name;
        // Drops the saved sentences and keeps the profile, so the readout after the load can come
        // only from the one sentence added next.
        preset.extras.resize (1);
        preset.extras.emplace_back (c.key, c.text);
        write (preset);

        VelkorAudioProcessor loader;
        loader.applyFactoryPreset (kOtherTargetRow);
        ASSERT_TRUE (load (loader, c.name).ok()) << c.name;
        EXPECT_TRUE (sameProfile (loader.targetProfile(), saver.targetProfile())) << c.name;

        // Starts from five empty strings and fills just the slot of the tested key, so a sentence
        // that lands in the wrong slot fails as well.
        auto expected = std::vector<juce::String> (5);
        for (size_t k = 0; k < kFitLineKeys.size(); ++k)
            if (c.restored && juce::String (kFitLineKeys[k]) == c.key)
                expected[k] = juce::String::fromUTF8 (c.text.data(), (int) c.text.size());
        EXPECT_EQ (sentencesOf (loader), expected) << c.name;
        // The sentences are kept in the state only while one of them is there.
        EXPECT_EQ (readoutPropertiesPresent (loader), c.restored) << c.name;
        if (c.restored)
        {
            EXPECT_EQ (loader.apvts.state.getProperty (c.key).toString().toStdString(), c.text) << c.name;
        }
    }

    // Saving leaves out what a load would refuse, and empty sentences.
    FitResult readouts;
    readouts.toneNote = std::string (1024, 'a');
    readouts.dynamicsNote = std::string (1025, 'a');
    readouts.sibilanceNote = "";
    readouts.spaceNote = "Space\tfine";
    readouts.tuneNote = juce::String::fromUTF8 (twoByteChars.data(), (int) twoByteChars.size());
    saver.adoptFitReadouts (readouts, true);
    ASSERT_TRUE (save (saver, "Filtered").ok());
    const auto filtered = stored ("Filtered");
    // The profile plus two of the five sentences. The 1025-byte, the empty and the tabbed ones are
    // left out, and the two that remain keep their order.
    ASSERT_EQ (filtered.extras.size(), 3u);
    EXPECT_EQ (filtered.extras[1], (std::pair<std::string, std::string> { "fitTone", std::string (1024, 'a') }));
    EXPECT_EQ (filtered.extras[2], (std::pair<std::string, std::string> { "fitTune", twoByteChars }));
}

TEST_F (UserPresets, TheFirstExtraOfAKeyWins)
{
    // A file cannot repeat a key, but a product may hand the same preset to the store twice.
    VelkorAudioProcessor saver;
    saver.applyFactoryPreset (kTargetRow);
    // Captures the preset in memory and later applies it directly. Going through a file would not
    // work, as keys cannot repeat there.
    auto preset = op::capturePreset (adapterOf (saver), "Repeated");
    ASSERT_EQ (preset.extras.size(), 6u);
    // The later profile has no confidence and would be refused. If the last entry won, the loader
    // would keep its own target from the other row, and the comparison below would fail.
    preset.extras.emplace_back ("profile", "<PROFILE version=\"2\" confidence=\"0\"/>");
    preset.extras.emplace_back ("fitTone", "Second tone");

    VelkorAudioProcessor loader;
    loader.applyFactoryPreset (kOtherTargetRow);
    op::applyPreset (adapterOf (loader), preset);
    EXPECT_TRUE (sameProfile (loader.targetProfile(), saver.targetProfile()));
    EXPECT_EQ (loader.lastFit().toneNote, saver.lastFit().toneNote);
}

// Checks that a load makes the loaded chain the base of later fits. Two instances with different
// histories load the same preset and move matchAmount to 50; they must agree, and returning to 100
// must give the loaded chain again.
TEST_F (UserPresets, MatchAmountAfterALoadFitsFromTheLoadedChain)
{
    // A learned take makes the fit move the EQ, compressors and de-esser, not only the tune.
    const auto voice = vlk::presets::profileFor (kVoiceRow);
    auto dropped = vlk::presets::profileFor (kOtherTargetRow);
    dropped.presetTarget = {}; // as measured from a file the user dropped

    struct Case
    {
        const char* name;
        bool factoryTarget;
    };
    for (const auto& c : { Case { "Factory Target", true }, Case { "Dropped Reference", false } })
    {
        VelkorAudioProcessor saver;
        if (c.factoryTarget)
        {
            saver.applyFactoryPreset (kTargetRow);
            // The two branches differ in origin. With a factory target the profile still names its
            // preset, while the dropped one has an empty presetTarget, and the sentences after the
            // load must reflect that.
            saver.adoptProfiles (saver.targetProfile(), voice, FitOrigin::dezerTarget, nullptr, nullptr);
        }
        else
        {
            saver.adoptProfiles (dropped, voice, FitOrigin::reference, nullptr, nullptr);
        }
        // Without moves the saving fit would have changed nothing, and the comparisons below would
        // prove little.
        ASSERT_FALSE (saver.lastFit().moves.empty()) << c.name;
        ASSERT_TRUE (save (saver, c.name).ok());

        // One instance had another factory chain and its fit base before the load, one is
        // fresh; both know the same voice.
        VelkorAudioProcessor busy, fresh;
        // The learned voice is not part of the saved extras, so both loaders get it here. The
        // empty target is replaced by the one in the file.
        for (auto* p : { &busy, &fresh })
            p->adoptProfiles (Profile {}, voice, FitOrigin::reference, nullptr, nullptr);
        busy.applyFactoryPreset (kOtherTargetRow);

        // loaded is overwritten on each pass, so after the loop it holds the values of the fresh
        // instance, which is the one compared at the end.
        std::vector<float> loaded, halfway[2];
        int moved = 0;
        for (int i = 0; i < 2; ++i)
        {
            auto& p = i == 0 ? busy : fresh;
            ASSERT_TRUE (load (p, c.name).ok());
            loaded = normalisedValues (p);
            setParam (p, "matchAmount", 50.0f);
            // Runs the fit that the matchAmount change has queued, instead of waiting for a
            // message loop.
            p.handleUpdateNowIfNeeded();
            halfway[i] = normalisedValues (p);

            for (size_t k = 0; k < loaded.size(); ++k)
            {
                const auto id =
                    dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getParameters()[(int) k])->paramID;
                bool fitted = false;
                // Only parameters named by FitDezer may be moved by the fit. Of the others,
                // matchAmount differs because the test set it, and the rest must stay exactly as
                // loaded.
                for (int f = 0; f < FitDezer::count; ++f)
                    fitted = fitted || id == FitDezer::id (f);
                if (fitted)
                {
                    moved += halfway[i][k] != loaded[k] ? 1 : 0;
                }
                else if (id != "matchAmount")
                {
                    EXPECT_EQ (halfway[i][k], loaded[k]) << c.name << " " << id;
                }
            }
        }
        // At least one fitted parameter has to move; otherwise the equality below would also hold
        // if no fit had run.
        EXPECT_GT (moved, 0) << c.name;
        // What the instance held before the load plays no part.
        EXPECT_EQ (halfway[0], halfway[1]) << c.name;
        // The fit speaks of the loaded target as the saving fit did: of the chain's target
        // when it was a factory preset's, else of the reference. (The tone sentence also
        // depends on the chain it starts from.)
        for (size_t k = 1; k < kFitLineKeys.size(); ++k)
            EXPECT_EQ (*fresh.lastFit().notes()[k], *saver.lastFit().notes()[k]) << c.name << " " << kFitLineKeys[k];

        // Back at the amount the preset was saved with, the loaded chain itself: it is the base.
        setParam (fresh, "matchAmount", 100.0f);
        fresh.handleUpdateNowIfNeeded();
        // Exact equality shows that the fit starts from the loaded chain each time. Starting from
        // the halfway values would leave their changes in the result.
        EXPECT_EQ (normalisedValues (fresh), loaded) << c.name;
    }
}

TEST_F (UserPresets, NameAndSourceOfTheLastPreset)
{
    VelkorAudioProcessor p;
    EXPECT_EQ (p.currentPresetName(), "Default");
    EXPECT_FALSE (p.currentPresetIsUser());

    // An empty stored name is shown as empty and is not replaced by "Default".
    p.apvts.state.setProperty ("presetName", "", nullptr);
    EXPECT_EQ (p.currentPresetName(), "");

    // The accent takes the name through the file name and the state property as UTF-8, so a
    // conversion that assumed plain ASCII would show.
    const std::string name = "L\u00e9ad Vocal";
    ASSERT_TRUE (save (p, name).ok());
    ASSERT_TRUE (load (p, name).ok());
    EXPECT_EQ (p.currentPresetName(), juce::String::fromUTF8 (name.data(), (int) name.size()));
    EXPECT_TRUE (p.currentPresetIsUser());

    // The source is compared exactly: "User" with a capital does not count as a user preset.
    p.apvts.state.setProperty ("presetSource", "User", nullptr);
    EXPECT_FALSE (p.currentPresetIsUser());

    p.applyFactoryPreset (kTargetRow);
    EXPECT_EQ (p.currentPresetName(), juce::String (vlk::presets::all()[(size_t) kTargetRow].name));
    EXPECT_FALSE (p.currentPresetIsUser());
    // A factory preset removes the property instead of writing another source.
    EXPECT_FALSE (p.apvts.state.hasProperty ("presetSource"));
}

namespace
{
// Mix mode with the Classic path and no gate (latency 4); the preset saved from it turns the
// gate and the Natural path on (latency 240 + 600 = 840).
void prepareGatePreset (CrossfadeRig& rig, const std::function<op::Result (const std::string&)>& save)
{
    setParam (rig.p, "mode", 1.0f);
    setParam (rig.p, "tunePath", 0.0f);
    // Lets the rig settle at latency 4. The output so far is then dropped, so the later checks see
    // just the crossfade of the load.
    rig.run (48000);
    rig.out.clear();
    ASSERT_EQ (rig.p.getLatencySamples(), 4);

    // The preset is saved with both switches on and they are turned off again, so that the load
    // itself changes the latency from 4 to 840. The assertions end only this helper, which is why
    // its callers wrap it in ASSERT_NO_FATAL_FAILURE.
    setParam (rig.p, "gateOn", 1.0f);
    setParam (rig.p, "tunePath", 1.0f);
    ASSERT_TRUE (save ("Gate").ok());
    setParam (rig.p, "gateOn", 0.0f);
    setParam (rig.p, "tunePath", 0.0f);
    ASSERT_EQ (rig.p.getLatencySamples(), 4);
}

// Throws from every notification of the parameter it listens to, as a failing host might.
struct RefusingListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { throw std::runtime_error ("refused"); }
    void parameterGestureChanged (int, bool) override {}
};
} // namespace

TEST_F (UserPresets, ALoadFadesThroughTheDrySignal)
{
    CrossfadeRig rig;
    ASSERT_NO_FATAL_FAILURE (prepareGatePreset (rig, [&] (const std::string& name) { return save (rig.p, name); }));

    ASSERT_TRUE (load (rig.p, "Gate").ok());
    // 4800 samples leave ample room for the hold of 936 and the fades around it.
    rig.run (48000 / 10);
    // The hold: max(4, 840) + 96.
    rig.expectOneCrossfade (936);
    // The latency told to the host and the one the engine works with must agree once the fade is
    // done.
    EXPECT_EQ (rig.p.getLatencySamples(), 840);
    EXPECT_EQ (rig.p.engine.latencySamples(), 840);
}

// Loads on the test thread while a second thread processes blocks, with a listener that throws
// during the load. The load must return an error code, still finish the crossfade and leave the
// values set so far in place.
TEST_F (UserPresets, ALoadWhileAudioRunsEndsAppliedWhenACallbackThrows)
{
    CrossfadeRig rig;
    ASSERT_NO_FATAL_FAILURE (prepareGatePreset (rig, [&] (const std::string& name) { return save (rig.p, name); }));

    // The last covered parameter refuses its change: everything before it is set.
    RefusingListener refuser;
    auto* last = rig.p.apvts.getParameter ("limCeiling");
    last->addListener (&refuser);

    std::atomic<int> blocks { 0 };
    std::atomic<bool> loaded { false };
    std::thread audio (
        [&]
        {
            // Blocks are counted only once the load has returned: the loop runs on for as long as
            // the load takes, then for 40 more blocks, so the fade back has time to end.
            for (int after = 0; after < 40; after += loaded.load() ? 1 : 0)
            {
                rig.run (480);
                ++blocks;
            }
        });
    // Waits for ten finished blocks, so the load is certain to meet running audio.
    while (blocks.load() < 10)
        std::this_thread::yield();
    // The exception has to stay inside the load. If it came out here, the thread object would be
    // destroyed while joinable, which ends the program.
    const auto result = load (rig.p, "Gate");
    loaded = true;
    // The output is read only after the join, since the audio thread writes to it until then.
    audio.join();
    // The listener is destroyed before the rig, so it must be removed first; it would also throw
    // again on later changes.
    last->removeListener (&refuser);

    EXPECT_EQ (result.code, op::code::unreadable);
    const auto s = rig.shape();
    EXPECT_GT (s.dry, 0) << "the output went through the dry signal";
    EXPECT_EQ (s.stretches, 1);
    // The dry stretch has to end before the last 20 blocks of 480, or 9600 samples. At least 40
    // blocks follow the load.
    EXPECT_LT (s.last, (int) rig.out.size() - 20 * 480) << "and came back";
    EXPECT_EQ (rig.p.engine.latencySamples(), 840);
    EXPECT_EQ (rig.p.getLatencySamples(), 840);

    // The change is over: the listener reports a latency change at once again, and the
    // extras were restored.
    setParam (rig.p, "tunePath", 0.0f);
    // 240 for the gate, which the load left on, plus 4 for the Classic path.
    EXPECT_EQ (rig.p.getLatencySamples(), 244);
    EXPECT_EQ (rig.p.currentPresetName(), "Gate");
    EXPECT_TRUE (rig.p.currentPresetIsUser());
}
