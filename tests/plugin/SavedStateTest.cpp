// The host's project state: what it carries, the container and document it is written as, and
// a reader that takes every valid part of a damaged or hand-edited state and nothing else.
#include "ProcessorFixture.h"
#include "analysis/AnalysisSamples.h"
#include "support/Meters.h"
#include "support/RandomParameters.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace vlk::analysis;
using namespace vlk::test;

namespace
{
// The state as the processor would hand it to a host. The reference is not const because
// getStateInformation is not a const method, so the helpers that save take a mutable processor.
juce::MemoryBlock saved (VelkorAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Counterpart of saved: passes the raw bytes on unchecked, so the tests can feed it damaged
// containers as readily as whole ones.
void restore (VelkorAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Packs a document through the framework's own writer. Use it where the XML is well formed and
// only its content matters; containerOfText is for text that no XmlElement could hold.
juce::MemoryBlock containerOf (const juce::XmlElement& document)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (document, block);
    return block;
}

// A container around any text, with the length field the writer would give it.
juce::MemoryBlock containerOfText (const std::string& text)
{
    // The layout is a four-byte magic, a four-byte length, the text and one zero byte. writeInt is
    // little-endian, so the magic lands as the bytes "VC2!". The 16 characters of "state of the
    // art" give a length field of 16 and a block of 8 + 16 + 1 = 25 bytes.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Null when the framework cannot read a document out of the block. The callers dereference the
// result at once, so they pass only blocks that a processor or the framework has written.
std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Reads the value in plain units, the one the chain works with, and not the 0 to 1 position that
// getValue gives. The id must belong to a parameter.
float plainValue (VelkorAudioProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

// A learned voice (and, with another tilt, the voice heard through the chain).
Profile voiceSample (float tilt)
{
    // The tilt sets both the confidence and a ramp over the bands, which keeps samples of
    // different tilt apart. With 0.25 the confidence is 0.75 and band 4 is -5 + 0.25 * 4 = -4 dB;
    // with 0.125 they are 0.625 and -4.5 dB.
    auto p = sampleProfile();
    p.source = Profile::Source::captured;
    p.confidence = 0.5f + tilt;
    for (size_t b = 0; b < p.tonalDb.size(); ++b)
        p.tonalDb[b] = -5.0f + tilt * (float) b;
    // Cleared so that the voice names no preset, unlike the target from sampleProfile, whose
    // preset decides the origin when there is no fit base.
    p.presetTarget = {};
    return p;
}

// The heard chain: band types apart from the shared sample's, so that a type read as 2
// shows.
LinearDezer chainSample()
{
    auto c = shapedChain();
    c.eq1Type = 1;
    c.eq5Type = 2;
    return c;
}

// A value for each fit parameter, in FitDezer's index order. A new parameter needs a number here
// at its own index, or the later ones shift and the last becomes 0.
FitDezer fitBaseSample()
{
    FitDezer f;
    const float values[FitDezer::count] { 1, -2.5f, 1, 1.5f, 0,    3.0f, 1, 0.45f, 0.6f, 0.2f,
                                          1, 0.55f, 0, 0.3f, 2.5f, 3,    0, 0.7f,  0.1f };
    for (int i = 0; i < FitDezer::count; ++i)
        f[i] = values[i];
    return f;
}

// A name beyond ASCII: two, three and four byte sequences.
const juce::String kPresetName (juce::CharPointer_UTF8 ("Night Drive \xe2\x80\x94 Ch\xc5\x93ur \xf0\x9f\x8e\xa4"));

// One line per key in kFitLineKeys, in the same order: fullDocument stores line k under key k, and
// expectReadouts compares note k with it.
const char* const kReadouts[] { "Tone: brighter by 2 dB.", "Dynamics: a touch denser.", "Sibilance: left alone.",
                                "Space: the room stays.", "Tune: tighter." };

// A document holding every part of the state, each away from its default: parameters and
// the properties beside them, revision 7, the target, a fit base anchored at 37.5 % from a
// reference file (origin 0 although the target names a preset), and a learned take with
// the profile heard through the chain and that chain.
std::unique_ptr<juce::XmlElement> fullDocument()
{
    // A real processor supplies the parameter tree and the properties on it. The target, the fit
    // base and the learned take are then added to its document by hand, so the reader is tested on
    // parts that this processor never held.
    VelkorAudioProcessor source;
    setParam (source, "eq1Gain", -4.5f);
    setParam (source, "revSpace", 4.0f);
    setParam (source, "tunePath", 0.0f);
    setParam (source, "matchAmount", 80.0f);
    setParam (source, "gateOn", 1.0f);
    source.apvts.state.setProperty ("presetName", kPresetName, nullptr);
    source.apvts.state.setProperty ("presetSource", "user", nullptr);
    source.apvts.state.setProperty ("designView", 1, nullptr);
    for (size_t k = 0; k < kFitLineKeys.size(); ++k)
        source.apvts.state.setProperty (kFitLineKeys[k], kReadouts[k], nullptr);

    auto doc = documentOf (saved (source));
    doc->setAttribute ("stateVersion", 2);
    // A new processor saves revision 2, so a 7 read back can only have come from this document.
    doc->setAttribute ("dspRevision", 7);
    // createXml returns an owning pointer and addChildElement takes ownership of a raw one, hence
    // the release. The same holds for the profiles and the chain added below.
    doc->addChildElement (sampleProfile().toValueTree().createXml().release());

    // The attributes are set in the order the writer uses: version, anchor, origin, then the
    // values by index.
    auto* base = doc->createNewChildElement ("FITBASE");
    base->setAttribute ("version", 1);
    base->setAttribute ("anchor", 37.5);
    base->setAttribute ("origin", 0);
    const auto values = fitBaseSample();
    // Widened to double so that the text keeps enough digits to read back as the same float;
    // expectFitBase compares for exact equality.
    for (int i = 0; i < FitDezer::count; ++i)
        base->setAttribute (FitDezer::id (i), (double) values[i]);

    // The children go in the order the processor writes them: the voice, the heard profile, then
    // the chain. Tests that call getChildElement (0) or (1) on this element rely on it.
    auto* take = doc->createNewChildElement ("USERPROFILE");
    take->addChildElement (voiceSample (0.25f).toValueTree().createXml().release());
    auto heard = voiceSample (0.125f).toValueTree();
    // The role tells the heard profile from the voice, as both are stored as profiles. Set last,
    // it also becomes the last attribute, where the writer puts it.
    heard.setProperty ("role", "heard", nullptr);
    take->addChildElement (heard.createXml().release());
    take->addChildElement (chainSample().toValueTree().createXml().release());
    return doc;
}

// Follows tag names separated by slashes from the given element down: "USERPROFILE/DEZER" takes
// the first USERPROFILE child, then its first DEZER child. A name that is not found makes the
// result null, and the remaining names are skipped.
juce::XmlElement* childOf (juce::XmlElement& doc, const char* path)
{
    auto* e = &doc;
    for (const auto& name : juce::StringArray::fromTokens (path, "/", {}))
        if (e != nullptr)
            e = e->getChildByName (name);
    return e;
}

// Checks that a base is present, then its values, anchor and origin. Presence has to be asserted
// by itself, because fitBaseValues keeps its former numbers after a base was refused. The
// assertion leaves this helper only; the calling test goes on.
void expectFitBase (const VelkorAudioProcessor& p, const FitDezer& expected, float anchor, FitOrigin origin)
{
    ASSERT_TRUE ((p.fitBaseChain() != nullptr));
    for (int i = 0; i < FitDezer::count; ++i)
        EXPECT_EQ (p.fitBaseValues()[i], expected[i]) << FitDezer::id (i);
    EXPECT_EQ (p.fitBaseAnchor(), anchor);
    EXPECT_EQ (p.targetOrigin(), origin);
}

// Compares normalised positions exactly, pairing the parameters by index. Both processors are of
// one class, so equal indices mean the same parameter.
void expectSameParameters (VelkorAudioProcessor& a, VelkorAudioProcessor& b)
{
    for (auto* param : a.getParameters())
        EXPECT_EQ (param->getValue(), b.getParameters()[param->getParameterIndex()]->getValue()) << param->getName (64);
}

// With `present` false the lines must be empty strings, so readouts left over from an earlier
// state fail the check too.
void expectReadouts (const VelkorAudioProcessor& p, bool present)
{
    const auto notes = p.lastFit().notes();
    for (size_t k = 0; k < notes.size(); ++k)
        EXPECT_EQ (*notes[k], present ? juce::String (kReadouts[k]) : juce::String()) << kFitLineKeys[k];
}
} // namespace

TEST (SavedState, EverythingItCarriesComesBackAndSavesAgainByteForByte)
{
    // The hand-built document is only the way in. Byte equality is asked between two saves by
    // processors, since the document's own text need not match the writer's.
    const auto doc = fullDocument();
    VelkorAudioProcessor first;
    restore (first, containerOf (*doc));

    EXPECT_EQ (first.currentDspRevision(), 7);
    EXPECT_EQ (plainValue (first, "eq1Gain"), -4.5f);
    EXPECT_EQ (plainValue (first, "revSpace"), 4.0f);
    EXPECT_EQ (plainValue (first, "tunePath"), 0.0f);
    EXPECT_EQ (plainValue (first, "matchAmount"), 80.0f);
    EXPECT_EQ (first.currentPresetName(),
               juce::CharPointer_UTF8 ("Night Drive \xe2\x80\x94 Ch\xc5\x93ur \xf0\x9f\x8e\xa4"));
    EXPECT_TRUE (first.currentPresetIsUser());
    EXPECT_TRUE (sameProfile (first.targetProfile(), sampleProfile()));
    // The target names a preset, which alone would give dezerTarget. Getting `reference` back
    // shows that the stored origin 0 was read and not derived from the target.
    expectFitBase (first, fitBaseSample(), 37.5f, FitOrigin::reference);
    EXPECT_TRUE (sameProfile (first.learnedVoice(), voiceSample (0.25f)));
    EXPECT_TRUE (sameProfile (first.heardTake(), voiceSample (0.125f)));
    EXPECT_EQ (first.heardChain().key(), chainSample().key());
    expectReadouts (first, true);
    // The readouts come back as text, but the list of moves behind them is not part of the state.
    EXPECT_TRUE (first.lastFit().moves.empty());

    // The first save is restored into a new processor and saved again. Equal bytes would also
    // result if the writer left a part out both times, so the checks on `second` show that the
    // parts really made the trip.
    const auto blob = saved (first);
    VelkorAudioProcessor second;
    restore (second, blob);
    EXPECT_EQ (saved (second), blob);

    expectSameParameters (first, second);
    expectFitBase (second, fitBaseSample(), 37.5f, FitOrigin::reference);
    EXPECT_TRUE (sameProfile (second.heardTake(), voiceSample (0.125f)));
    EXPECT_EQ (second.heardChain().key(), chainSample().key());
    expectReadouts (second, true);
}

TEST (SavedState, IsWrittenAsTheContainerAndDocumentHostsKeep)
{
    VelkorAudioProcessor p;
    restore (p, containerOf (*fullDocument()));
    const auto blob = saved (p);
    const auto* bytes = static_cast<const char*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // The length field counts the text alone: the whole block less the 8 header bytes and the
    // closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);
    const std::string text (bytes + 8, blob.getSize() - 9);
    // rfind with position 0 can match only at the start, so this is a "begins with" test. It fixes
    // the single space after the XML declaration as well as the order of the root's attributes.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VLKS stateVersion=\"2\" dspRevision=\"7\">", 0),
               0u);
    EXPECT_EQ (text.find ('\n'), std::string::npos);

    const auto doc = documentOf (blob);
    juce::StringArray children;
    for (auto* child : doc->getChildIterator())
        children.add (child->getTagName());
    // The order of the parts is checked along with their presence, because the bytes of a saved
    // project depend on it.
    EXPECT_EQ (children.joinIntoString (" "), "PARAMETERS PROFILE FITBASE USERPROFILE");
    EXPECT_EQ (doc->getChildByName ("PARAMETERS")->getNumChildElements(), 131);

    const auto* base = doc->getChildByName ("FITBASE");
    // Version, anchor and origin, then the 19 fit values. Asserted and not just expected, because
    // the lines below index the attributes up to this count.
    ASSERT_EQ (base->getNumAttributes(), 22);
    EXPECT_EQ (base->getAttributeName (0), "version");
    EXPECT_EQ (base->getAttributeName (1), "anchor");
    EXPECT_EQ (base->getAttributeName (2), "origin");
    for (int i = 0; i < FitDezer::count; ++i)
        EXPECT_EQ (base->getAttributeName (3 + i), FitDezer::id (i));

    const auto* take = doc->getChildByName ("USERPROFILE");
    ASSERT_EQ (take->getNumChildElements(), 3);
    const auto* heard = take->getChildElement (1);
    EXPECT_EQ (heard->getAttributeName (heard->getNumAttributes() - 1), "role");
    EXPECT_EQ (heard->getStringAttribute ("role"), "heard");
    // The voice carries no role; only the heard profile beside it does.
    EXPECT_FALSE (take->getChildElement (0)->hasAttribute ("role"));
    EXPECT_EQ (take->getChildElement (2)->getTagName(), "DEZER");
    EXPECT_EQ (take->getChildElement (2)->getNumAttributes(), 27);
}

TEST (SavedState, WritesOnlyThePartsThatExist)
{
    VelkorAudioProcessor fresh;
    auto doc = documentOf (saved (fresh));
    // A new processor runs revision 2, which is above 1, so both attributes are written.
    EXPECT_EQ (doc->getStringAttribute ("stateVersion"), "2");
    EXPECT_EQ (doc->getStringAttribute ("dspRevision"), "2");
    EXPECT_EQ (doc->getNumChildElements(), 1) << "no target, no fit base, no learned take";

    // Revision 1 writes no revision; a voice without a heard take writes the voice alone;
    // a fit base without a target is not written.
    auto full = fullDocument();
    // With the attribute gone the document reads as revision 1. Saving then writes stateVersion 1
    // and no dspRevision, which leaves the root with the single attribute counted below.
    full->removeAttribute ("dspRevision");
    // FITBASE stays in the document while its target goes, so the reader has to refuse a base that
    // is complete in itself.
    full->removeChildElement (full->getChildByName ("PROFILE"), true);
    auto* take = full->getChildByName ("USERPROFILE");
    // The heard profile also stays, but without the chain it was heard through it is not taken.
    // That is why USERPROFILE is written back with one child.
    take->removeChildElement (take->getChildByName ("DEZER"), true);
    VelkorAudioProcessor p;
    restore (p, containerOf (*full));
    doc = documentOf (saved (p));
    EXPECT_EQ (doc->getNumAttributes(), 1);
    EXPECT_EQ (doc->getStringAttribute ("stateVersion"), "1");
    EXPECT_EQ (doc->getChildByName ("FITBASE"), nullptr);
    EXPECT_EQ (doc->getChildByName ("PROFILE"), nullptr);
    ASSERT_NE (childOf (*doc, "USERPROFILE/PROFILE"), nullptr);
    EXPECT_EQ (childOf (*doc, "USERPROFILE")->getNumChildElements(), 1);
}

TEST (SavedState, AStateMadeByMatchingRoundTrips)
{
    VelkorAudioProcessor p;
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng (5);
    setRandomValues (p, rng);
    const auto heard = voiceSample (0.125f);
    const auto chain = chainSample();
    // This makes the state by matching, not from a document, so the base values and the notes are
    // whatever the fit produced. They are compared between p and q and not with fixed numbers.
    p.adoptProfiles (sampleProfile(), voiceSample (0.25f), FitOrigin::reference, &heard, &chain);
    // These two assertions show that a fit took place. Without one, the base and the notes
    // compared below would be empty on both sides and agree for no reason.
    ASSERT_TRUE ((p.fitBaseChain() != nullptr));
    ASSERT_TRUE (p.lastFit().toneNote.isNotEmpty());

    const auto blob = saved (p);
    VelkorAudioProcessor q;
    restore (q, blob);
    EXPECT_EQ (saved (q), blob);

    expectSameParameters (p, q);
    for (int i = 0; i < FitDezer::count; ++i)
        EXPECT_EQ (q.fitBaseValues()[i], p.fitBaseValues()[i]) << FitDezer::id (i);
    EXPECT_EQ (q.fitBaseAnchor(), p.fitBaseAnchor());
    EXPECT_EQ (q.targetOrigin(), p.targetOrigin());
    EXPECT_TRUE (sameProfile (q.heardTake(), heard));
    EXPECT_EQ (q.heardChain().key(), chain.key());
    const auto expected = p.lastFit().notes(), restored = q.lastFit().notes();
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ (*restored[k], *expected[k]);
}

namespace
{
// A processor holding a full state and an unanswered reference request, so that every
// counter a restore may move has something to show.
class SavedStateReader : public ::testing::Test
{
protected:
    // The order matters: a restore supersedes a pending reference request, so the request has to
    // come last. eq3Gain is moved after the restore to give the parameters a value that the
    // refused blobs do not hold.
    SavedStateReader()
    {
        restore (p, containerOf (*fullDocument()));
        setParam (p, "eq3Gain", 2.0f);
        requestId = p.requestReference (juce::File ("/nonexistent/take.wav"), false);
    }

    // All that a refused blob could disturb: the saved bytes, and the counters beside them that
    // the bytes do not show. A reader that began a restore and then gave up would be caught by the
    // generation even if the parameters had not moved.
    struct Snapshot
    {
        juce::MemoryBlock state;
        int generation, status, answered, revision;
        bool operator== (const Snapshot& o) const
        {
            return state == o.state && generation == o.generation && status == o.status && answered == o.answered &&
                   revision == o.revision;
        }
    };
    Snapshot snapshot()
    {
        // The values must follow the order of the members. The four after the state are all int,
        // so a swapped pair would still compile.
        return { saved (p), p.currentAnalysisGeneration(), p.referenceStatusCode(), p.answeredReferenceId(),
                 p.currentDspRevision() };
    }

    // Declared before the processor so that it is constructed first and destroyed last; the
    // processor lives wholly within the time the message manager exists.
    juce::ScopedJuceInitialiser_GUI messageThread; // the late analysis result has somewhere to go
    VelkorAudioProcessor p;
    int requestId = 0;
};
} // namespace

TEST_F (SavedStateReader, ABlobItDoesNotAcceptChangesNothing)
{
    VelkorAudioProcessor other;
    setParam (other, "eq3Gain", -6.0f);
    const auto valid = saved (other);
    // Returns a copy of the valid blob with one 32-bit field replaced, stored little-endian. The
    // offset is in bytes and must be a multiple of 4, as it is turned into an index: 4 is the
    // length field.
    auto patched = [&valid] (int offset, juce::uint32 value)
    {
        auto b = valid;
        static_cast<juce::uint32*> (b.getData())[offset / 4] = juce::ByteOrder::swapIfBigEndian (value);
        return b;
    };
    auto truncated = valid;
    // The length field still names the full text. That alone would not refuse it, as the loop at
    // the end of the test shows; here the document itself breaks off.
    truncated.setSize (valid.getSize() / 2);
    auto wrongMagic = valid;
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    // The parameter tree inside is a valid one, so the name of the root is the only ground for
    // refusal. It is copied because the document it comes from is a temporary that ends with the
    // statement.
    juce::XmlElement otherRoot ("VLKX");
    otherRoot.addChildElement (new juce::XmlElement (*documentOf (valid)->getChildByName ("PARAMETERS")));
    const auto parameterRoot = other.apvts.copyState().createXml();
    // The framework's parser recurses per level: this would run it out of stack. (It also loops
    // for ever on the processing instruction below.)
    std::string nested = "<VLKS dspRevision=\"5\">";
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";
    const auto deep = containerOfText (nested);

    // The blobs must differ from the fixture, or taking one would go unnoticed. Those derived from
    // `valid` hold eq3Gain at -6 against 2 here, and the short texts that name a revision say 5 or
    // 6 against the 7 in force.
    const struct
    {
        const char* name;
        juce::MemoryBlock blob;
    } cases[] {
        { "nothing", {} },
        { "the header alone", juce::MemoryBlock (valid.getData(), 8) },
        { "one byte of text", juce::MemoryBlock (valid.getData(), 9) },
        { "wrong magic", wrongMagic },
        { "length 0", patched (4, 0) },
        { "negative length", patched (4, 0xfffffff0u) },
        { "length cuts the document", patched (4, 40) },
        { "blob cut in half", truncated },
        { "not XML", containerOfText ("state of the art") },
        { "root of another name", containerOf (otherRoot) },
        { "a bare parameter tree", containerOf (*parameterRoot) },
        { "a DTD with an entity",
          containerOfText ("<?xml version=\"1.0\"?><!DOCTYPE VLKS [<!ENTITY r \"5\">]><VLKS dspRevision=\"&r;\"/>") },
        { "a DTD without entities", containerOfText ("<!doctype VLKS><VLKS dspRevision=\"5\"/>") },
        { "broken UTF-8 at the end", containerOfText ("<VLKS dspRevision=\"5\"><PARAMETERS \xf0") },
        { "a sequence cut short", containerOfText ("<VLKS dspRevision=\"5\" a=\"\xe0 \"/>") },
        { "an overlong '>'", containerOfText ("<VLKS dspRevision=\"5\"\xc0\xbe</VLKS>") },
        { "a surrogate", containerOfText ("<VLKS dspRevision=\"5\" a=\"\xed\xa0\x80\"/>") },
        { "a code point above U+10FFFF", containerOfText ("<VLKS dspRevision=\"5\" a=\"\xf4\x90\x80\x80\"/>") },
        { "an attribute named twice", containerOfText ("<VLKS dspRevision=\"5\" dspRevision=\"6\"/>") },
        { "elements nested 200000 deep", deep },
        { "a processing instruction before text",
          containerOfText ("<VLKS dspRevision=\"5\"><P><?pi?>text</P></VLKS>") },
    };

    for (const auto& c : cases)
    {
        // Taken anew for each blob, so that one that is wrongly accepted fails under its own name
        // and not under those after it as well.
        const auto before = snapshot();
        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_TRUE (snapshot() == before) << c.name;
    }
    // A null pointer with a size must be turned away before anything is read. The two checks after
    // it show that the reference request is still open, with status 0 and no answer, after all the
    // refusals.
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (p.referenceStatusCode(), 0);
    EXPECT_NE (p.answeredReferenceId(), requestId);

    // The same document whole, and with a length field past its end, is taken.
    for (const auto& blob : { valid, patched (4, 0x7fffffffu) })
    {
        // Moved away from -6 before each blob; otherwise the second would pass on the value that
        // the first one left.
        setParam (p, "eq3Gain", 2.0f);
        restore (p, blob);
        EXPECT_EQ (plainValue (p, "eq3Gain"), -6.0f);
    }
}

TEST_F (SavedStateReader, SupersedesAPendingReferenceAndDropsItsLateResult)
{
    const int generation = p.currentAnalysisGeneration();
    // The processor's own current state is enough: any accepted restore moves the generation on by
    // one and answers the open request with status 5, whether or not a value changes.
    restore (p, saved (p));
    EXPECT_EQ (p.referenceStatusCode(), 5);
    EXPECT_EQ (p.answeredReferenceId(), requestId);
    EXPECT_EQ (p.currentAnalysisGeneration(), generation + 1);

    // The analysis of the missing file ends as "unreadable" within a moment; it arrives for a
    // generation that is gone and changes nothing.
    pumpFor (400);
    EXPECT_EQ (p.referenceStatusCode(), 5);

    // Without a restore in between the same request is answered: the result does arrive.
    const int next = p.requestReference (juce::File ("/nonexistent/take.wav"), false);
    // The control for the wait above: the same path, asked for again and left alone, does get its
    // answer through the message loop. Status 2 is that of the unreadable file.
    ASSERT_TRUE (awaitReference (p, next, 1000));
    EXPECT_EQ (p.referenceStatusCode(), 2);
}

TEST_F (SavedStateReader, RootNamesAreMatchedIgnoringCaseAndOtherTreesIgnored)
{
    auto doc = fullDocument();
    doc->setTagName ("vlks");
    // The pointer belongs to `doc` and stays good while the root is renamed, so the second half of
    // the test can set another value through it.
    auto* inGain = doc->getChildByName ("PARAMETERS")->getChildByAttribute ("id", "inGain");
    inGain->setAttribute ("value", 7.5);
    const int generation = p.currentAnalysisGeneration();
    restore (p, containerOf (*doc));
    EXPECT_EQ (plainValue (p, "inGain"), 7.5f);
    // The generation shows whether a restore was taken at all: one step for the lower-case root,
    // and none for the refused document below.
    EXPECT_EQ (p.currentAnalysisGeneration(), generation + 1);

    // The parameter tree itself as a root is what plain processors write: not ours.
    doc->setTagName ("PARAMETERS");
    inGain->setAttribute ("value", 3.0);
    restore (p, containerOf (*doc));
    EXPECT_EQ (plainValue (p, "inGain"), 7.5f);
    EXPECT_EQ (p.currentAnalysisGeneration(), generation + 1);

    // A state without a parameter tree keeps the parameters and restores the rest.
    auto noParams = fullDocument();
    noParams->removeChildElement (noParams->getChildByName ("PARAMETERS"), true);
    // Revision 7 is in force at this point, so reading 3 shows that the rest of the document was
    // restored although the parameters stayed at 7.5 for inGain.
    noParams->setAttribute ("dspRevision", 3);
    restore (p, containerOf (*noParams));
    EXPECT_EQ (plainValue (p, "inGain"), 7.5f);
    EXPECT_EQ (p.currentDspRevision(), 3);
    EXPECT_TRUE (sameProfile (p.targetProfile(), sampleProfile()));
}

TEST (SavedState, ADocumentWrittenOutWithEndTagsIsRead)
{
    // Other XML tools may write every element with an end tag: 131 parameters then open 131
    // elements, well inside what the reader takes.
    VelkorAudioProcessor source;
    setParam (source, "eq3Gain", -6.0f);
    const auto blob = saved (source);
    // Skips the 8 header bytes and leaves out the closing zero, which makes 9 in all.
    auto text = juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
    // This works because a new processor has no target, base or take: the elements that close
    // themselves are then the PARAM entries alone. A DEZER element would get the wrong end tag.
    text = text.replace ("\"/>", "\"></PARAM>");
    ASSERT_EQ (text.indexOf ("/>"), -1);

    VelkorAudioProcessor p;
    restore (p, containerOfText (text.toStdString()));
    EXPECT_EQ (plainValue (p, "eq3Gain"), -6.0f);
}

TEST (SavedState, RevisionReadsAsAWholeNumberFromOneToAMillion)
{
    const struct
    {
        const char* stored; // nullptr: no attribute
        int revision;
    } cases[] { { nullptr, 1 }, { "0", 1 },   { "-3", 1 }, { "abc", 1 },       { "nan", 1 },  { "inf", 1 },
                { "1", 1 },     { "2.7", 2 }, { "5", 5 },  { "1e9", 1000000 }, { "1e400", 1 } };
    // A bare root is enough for a restore. The new processor starts at revision 2, so a result of
    // 1 comes from the reader and not from a document that was ignored.
    for (const auto& c : cases)
    {
        juce::XmlElement doc ("VLKS");
        if (c.stored != nullptr)
            doc.setAttribute ("dspRevision", c.stored);
        VelkorAudioProcessor p;
        restore (p, containerOf (doc));
        EXPECT_EQ (p.currentDspRevision(), c.revision) << (c.stored ? c.stored : "missing");

        const auto written = documentOf (saved (p));
        // "2.7" is cut to 2 and "1e9" is held at a million, but "1e400" is beyond a double and
        // counts as no number, like "inf", which gives 1. Revision 1 is written as version 1
        // without a revision attribute, hence the default of 1 in the next line.
        EXPECT_EQ (written->getIntAttribute ("stateVersion"), c.revision > 1 ? 2 : 1);
        EXPECT_EQ (written->getIntAttribute ("dspRevision", 1), c.revision);
    }
}

TEST (SavedState, StoredValuesThatAreNoLegalNumberNeverReachAParameter)
{
    const struct
    {
        const char* id;
        const char* stored;
        float expected; // plain units; NAN: the value held before the restore
    } cases[] {
        { "revSpace", "nan", NAN },     { "revSpace", "inf", NAN },    { "revSpace", "-inf", NAN },
        { "revSpace", "1e99", 5.0f },   { "revSpace", "-1e99", 0.0f }, { "revSpace", "2.7", 3.0f },
        { "eq1Gain", "nan", NAN },      { "eq1Gain", "inf", NAN },     { "eq1Gain", "1e99", 15.0f },
        { "eq1Gain", "-1e99", -15.0f }, { "gateOn", "nan", NAN },      { "gateOn", "1e99", 1.0f },
        { "revDecay", "-inf", NAN },    { "revDecay", "0", 0.3f },     { "tunePath", "NaN", NAN },
    };
    // Finite values beyond the range go to its nearer end: "1e99" gives 5 for revSpace. NaN and
    // infinity leave the value alone. A stepped parameter is also rounded, so 2.7 becomes 3.
    for (const auto& c : cases)
    {
        VelkorAudioProcessor p;
        // Chosen values, so that "kept what it held" can be told from "fell back to its default"
        // in the rows that expect the held value.
        setParam (p, "revSpace", 4.0f);
        setParam (p, "eq1Gain", -4.5f);
        setParam (p, "revDecay", 2.0f);
        setParam (p, "tunePath", 0.0f);
        auto* param = p.apvts.getParameter (c.id);
        const auto& range = param->getNormalisableRange();
        const float before = plainValue (p, c.id);

        auto doc = documentOf (saved (p));
        // One attribute of a state that is otherwise the processor's own, so a wrong result is due
        // to that text alone.
        doc->getChildByName ("PARAMETERS")->getChildByAttribute ("id", c.id)->setAttribute ("value", c.stored);
        restore (p, containerOf (*doc));

        const float value = plainValue (p, c.id);
        const std::string label = std::string (c.id) + " = " + c.stored;
        ASSERT_TRUE (std::isfinite (value)) << label;
        EXPECT_TRUE (value >= range.start && value <= range.end) << label;
        EXPECT_TRUE (param->getValue() >= 0.0f && param->getValue() <= 1.0f) << label;
        // NAN marks the rows that keep the old value. It needs isnan, since NaN never compares
        // equal, not even to itself.
        EXPECT_EQ (value, std::isnan (c.expected) ? before : c.expected) << label;

        // Then the chain runs on the restored value. A number that slipped past the checks above
        // and upset a filter would show as NaN or infinity in the audio: 9600 samples are 0.2 s at
        // this rate.
        prepare (p, 48000.0, 512);
        const auto voice = sungVowel ({}, 48000.0, 9600);
        const auto out = render (p, { voice, voice }, { 512 });
        EXPECT_EQ (countNonFinite (out[0]) + countNonFinite (out[1]), 0) << label;
    }
}

namespace
{
// What a host sees of every parameter: its position (a switch keeps any position a host gives
// it, but is only on or off) and the plain value the chain reads.
struct Seen
{
    juce::String name;
    float position, plain;
    // The name is there for the failure message only; entries are paired by index.
    bool operator== (const Seen& o) const { return position == o.position && plain == o.plain; }
};

std::vector<Seen> seenOf (VelkorAudioProcessor& p)
{
    std::vector<Seen> seen;
    for (auto* param : p.getParameters())
    {
        // The cast is to a reference, so a parameter of any other kind throws std::bad_cast
        // instead of being passed over.
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*param);
        const float position = ranged.getValue();
        // A switch left at position 0.7 counts as 1 and one at 0.3 as 0. The raw position would
        // not survive a save that keeps only on or off.
        seen.push_back ({ ranged.paramID, ranged.isBoolean() ? (position >= 0.5f ? 1.0f : 0.0f) : position,
                          plainValue (p, ranged.paramID.toRawUTF8()) });
    }
    return seen;
}

// `expected` must come from seenOf on a processor of the same class, so that it has an entry for
// each index visited here.
void expectSeen (VelkorAudioProcessor& p, const std::vector<Seen>& expected)
{
    const auto seen = seenOf (p);
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_TRUE (seen[i] == expected[i])
            << seen[i].name << ": position " << seen[i].position << ", plain " << seen[i].plain << " where "
            << expected[i].position << ", " << expected[i].plain;
}

juce::AudioParameterFloat& floatParameter (VelkorAudioProcessor& p, const juce::String& id)
{
    return dynamic_cast<juce::AudioParameterFloat&> (*p.apvts.getParameter (id));
}
} // namespace

// A host sets positions; whatever they are, the state it saves restores them, into a new
// instance or the one that saved it, and saves again as the same bytes.
TEST (SavedState, EveryParameterAtAnyPositionRestoresItAndSavesBackByteForByte)
{
    std::mt19937 rng (40);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // The neighbours of the two ends, where rounding on the way from position to plain value and
    // back is likeliest to fall onto the end itself or beyond it.
    const float belowOne = std::nextafter (1.0f, 0.0f), aboveZero = std::nextafter (0.0f, 1.0f);
    // A round is a rule that gives each parameter its position, so fixed, random and per-parameter
    // settings go through one loop.
    struct Round
    {
        std::string name;
        std::function<float (juce::RangedAudioParameter&)> position;
    };
    std::vector<Round> rounds {
        { "every parameter at its start", [] (auto&) { return 0.0f; } },
        { "every parameter at its end", [] (auto&) { return 1.0f; } },
        { "one float above the start", [=] (auto&) { return aboveZero; } },
        { "one float below the end", [=] (auto&) { return belowOne; } },
        { "an EQ frequency set as 59.99998 Hz", [] (juce::RangedAudioParameter& param)
          { return param.paramID == "eq1Freq" ? param.convertTo0to1 (59.99998f) : param.getDefaultValue(); } },
    };
    // The lambda holds references to the generator and draws when the round runs, not here. The
    // numbers therefore depend on the order of rounds and parameters. `rng` and `unit` are
    // declared before `rounds` and outlive it; `k` is used only for the name.
    for (int k = 0; k < 64; ++k)
        rounds.push_back ({ "seeded round " + std::to_string (k), [&] (auto&) { return unit (rng); } });

    for (const auto& round : rounds)
    {
        SCOPED_TRACE (round.name);
        VelkorAudioProcessor p;
        for (auto* param : p.getParameters())
        {
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*param);
            ranged.setValueNotifyingHost (round.position (ranged));
        }
        // Read before the save, as the record of what the host had set; the instance itself is
        // restored further down.
        const auto seen = seenOf (p);
        const auto blob = saved (p);

        VelkorAudioProcessor fresh;
        restore (fresh, blob);
        expectSeen (fresh, seen);
        EXPECT_EQ (saved (fresh), blob);

        // Restoring into the instance that saved is a case of its own: its values already equal
        // the stored ones, and a reader that skips equal values must still end at the same
        // positions.
        restore (p, blob);
        expectSeen (p, seen);
        EXPECT_EQ (saved (p), blob);
    }
}

// States saved so far hold floats as the framework writes them, and restore as the framework
// reads them, whatever the instance held: also into the instance whose own copy of the plain
// value equals the stored one, where the framework leaves the value alone.
TEST (SavedState, AStoredFloatRestoresAsTheFrameworkReadsItIntoAnyInstance)
{
    std::mt19937 rng (8);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int drifting = 0;
    for (const char* id : { "eq1Freq", "eq3Freq", "eq2Q", "inHpFreq", "gateRelease", "deFreq", "c1Ratio", "c2Attack",
                            "c1Release", "c2ScHp", "airFreq", "dlyTimeMs", "revDecay" })
    {
        // Both instances live through all the draws for an id, so each restore meets whatever the
        // previous one left behind.
        VelkorAudioProcessor holding, other;
        auto& param = floatParameter (holding, id);
        for (int k = 0; k < 400; ++k)
        {
            // A held value whose plain value is not one the framework reads back to it.
            param.setValueNotifyingHost (unit (rng));
            const float held = param.get();
            const float stored = plainValue (holding, id);
            // The framework's reading of a stored number: to a position and back to plain units.
            // For some floats rounding makes this differ from the number that went in.
            const float expected = param.convertFrom0to1 (param.convertTo0to1 (stored));
            // Where the trip changes nothing the two ways of reading cannot be told apart, so the
            // draw proves nothing and is skipped.
            if (expected == held)
                continue;
            ++drifting;

            auto doc = documentOf (saved (holding));
            // Replaces the processor's own text for the value with the bare float, which is the
            // form under test.
            doc->getChildByName ("PARAMETERS")->getChildByAttribute ("id", id)->setAttribute ("value", stored);
            const auto state = containerOf (*doc);
            // `other` holds an unrelated value, while `holding` already has the stored one as its
            // plain copy. Both have to end at `expected`.
            for (auto* into : { &other, &holding })
            {
                restore (*into, state);
                EXPECT_EQ (floatParameter (*into, id).get(), expected) << id << " stored as " << stored;
                EXPECT_EQ (into->apvts.getParameter (id)->getValue(), param.convertTo0to1 (expected));
            }
        }
    }
    // Guards against an empty test: of the 13 * 400 = 5200 draws more than 50 must have reached
    // the checks. If conversions became exact, the loop would skip them all and pass in silence.
    EXPECT_GT (drifting, 50);
}

TEST (SavedState, AParameterNamedTwiceIsReadByItsLastEntryAndSavedOnce)
{
    const struct
    {
        const char* id;
        const char* first;
        const char* last;
    } cases[] {
        { "eq1Freq", "120", "59.9999847412109" }, // as hand-edited: more digits than a float's text
        { "eq1Freq", "59.9999847412109", "120" },
        { "revSpace", "1", "4" },
        { "gateOn", "1", "0" },
        { "eq1Gain", "-4.5", "nan" }, // the last entry is no number: the value held stays
    };
    for (const auto& c : cases)
    {
        const std::string label = std::string (c.id) + ": " + c.first + ", then " + c.last;
        VelkorAudioProcessor source;
        // Also set on both readers below. In the "nan" row it is the value that must remain, and
        // not the -4.5 of the first entry.
        setParam (source, "eq1Gain", 3.0f);
        auto doc = documentOf (saved (source));
        auto* params = doc->getChildByName ("PARAMETERS");
        // The existing entry takes the last value, and `lastAlone` is packed before the second
        // entry is added. It is the yardstick: the doubled document must restore just as this one
        // does.
        params->getChildByAttribute ("id", c.id)->setAttribute ("value", c.last);
        const auto lastAlone = containerOf (*doc);
        auto* earlier = new juce::XmlElement ("PARAM");
        earlier->setAttribute ("id", c.id);
        earlier->setAttribute ("value", c.first);
        // Put at index 0, ahead of the original entry, so document order makes it the first of the
        // two. The parent owns it from here.
        params->insertChildElement (earlier, 0);

        VelkorAudioProcessor twice, once;
        setParam (twice, "eq1Gain", 3.0f);
        setParam (once, "eq1Gain", 3.0f);
        restore (twice, containerOf (*doc));
        restore (once, lastAlone);
        SCOPED_TRACE (label);
        expectSeen (twice, seenOf (once));

        const auto blob = saved (twice);
        const auto written = documentOf (blob);
        juce::StringArray ids;
        for (auto* param : written->getChildByName ("PARAMETERS")->getChildIterator())
            ids.add (param->getStringAttribute ("id"));
        // Counted before and after the duplicates are removed. The first count shows that the
        // extra entry is gone, the second that no other parameter was lost in its place.
        EXPECT_EQ (ids.size(), 131) << label;
        ids.removeDuplicates (false);
        EXPECT_EQ (ids.size(), 131) << label;

        VelkorAudioProcessor reopened;
        restore (reopened, blob);
        EXPECT_EQ (saved (reopened), blob) << label;
    }
}

namespace
{
// Sets one attribute of the element at `path` (nullptr value: removes it; nullptr attribute:
// leaves the element as it is).
void edit (juce::XmlElement& doc, const char* path, const char* attribute, const char* value)
{
    // Lets the table rows labelled "as written" use the same path as the others.
    if (attribute == nullptr)
        return;
    // The path must lead to an existing element, since the result is used unchecked.
    auto* e = childOf (doc, path);
    if (value == nullptr)
        e->removeAttribute (attribute);
    else
        e->setAttribute (attribute, value);
}

// The full document with one attribute of one element changed.
std::unique_ptr<juce::XmlElement> fullDocumentWith (const char* path, const char* attribute, const char* value)
{
    auto doc = fullDocument();
    edit (*doc, path, attribute, value);
    return doc;
}
} // namespace

TEST (SavedState, AFitBaseIsTakenWholeOrNotAtAll)
{
    const struct
    {
        const char* attribute; // nullptr: the base as written
        const char* value;     // nullptr: attribute removed
        bool accepted;
    } cases[] {
        { nullptr, nullptr, true },    { "origin", "2", false },       { "origin", "1", true },
        { "origin", "0.5", false },    { "origin", nullptr, false },   { "anchor", "150.5", false },
        { "anchor", "-0.5", false },   { "anchor", "150", true },      { "anchor", "0", true },
        { "anchor", "nan", false },    { "anchor", nullptr, false },   { "revSpace", "6", false },
        { "revSpace", "5", true },     { "c1Amount", nullptr, false }, { "eq1Gain", "-15.01", false },
        { "tuneSpeed", "inf", false }, { "version", "9", true },
    };
    // The limits are inclusive: an anchor of 0 or 150 is taken, -0.5 or 150.5 is not. The origin
    // must be exactly 0 or 1. One bad or absent value refuses the whole base, while the version is
    // not judged at all.
    for (const auto& c : cases)
    {
        const std::string label =
            c.attribute == nullptr ? "as written" : std::string (c.attribute) + " = " + (c.value ? c.value : "-");
        VelkorAudioProcessor p;
        // A good base goes in first, so that a refusal has something to clear and something to
        // leave behind.
        restore (p, containerOf (*fullDocument()));
        auto doc = fullDocumentWith ("FITBASE", c.attribute, c.value);
        // A mark on the parameter tree of the second document. It shows below that the second
        // restore supplied the readouts, and not the first.
        doc->getChildByName ("PARAMETERS")->setAttribute ("fitTone", "changed");
        restore (p, containerOf (*doc));

        auto expected = fitBaseSample();
        if (! c.accepted)
        {
            // A refused base leaves no chain, an anchor of 0 and the origin that the target
            // implies. Only the old values stay in place, which is why presence must be judged by
            // fitBaseChain and not by them.
            EXPECT_FALSE ((p.fitBaseChain() != nullptr)) << label;
            EXPECT_EQ (p.fitBaseAnchor(), 0.0f) << label;
            EXPECT_EQ (p.targetOrigin(), FitOrigin::dezerTarget) << label << ": the target names a preset";
            for (int i = 0; i < FitDezer::count; ++i)
                EXPECT_EQ (p.fitBaseValues()[i], expected[i]) << label << ": the previous base stays";
            EXPECT_EQ (documentOf (saved (p))->getChildByName ("FITBASE"), nullptr) << label;
            continue;
        }
        // A std::string cannot be built from a null pointer, so the row without an attribute
        // becomes an empty name.
        const std::string attribute = c.attribute != nullptr ? c.attribute : "";
        if (attribute == "revSpace")
            expected[FitDezer::revSpace] = 5.0f;
        // Each accepted row moves at most one thing away from the sample: an anchor of "150" gives
        // 150, an origin of "1" gives dezerTarget, and the rest stay at 37.5 and `reference`.
        expectFitBase (p, expected, attribute == "anchor" ? (float) std::atof (c.value) : 37.5f,
                       attribute == "origin" ? FitOrigin::dezerTarget : FitOrigin::reference);
        EXPECT_EQ (p.lastFit().toneNote, "changed") << label;
    }
}

TEST (SavedState, AFitBaseNeedsAUsableTarget)
{
    // Without a usable target there is no base and no readouts; the origin follows the target.
    auto doc = fullDocumentWith ("PROFILE", "confidence", "1.5");
    VelkorAudioProcessor p;
    restore (p, containerOf (*doc));
    EXPECT_EQ (p.targetProfile().confidence, 0.0f);
    EXPECT_FALSE ((p.fitBaseChain() != nullptr));
    EXPECT_EQ (p.targetOrigin(), FitOrigin::reference);
    expectReadouts (p, false);
    EXPECT_TRUE (sameProfile (p.learnedVoice(), voiceSample (0.25f))) << "the learned take does not need a target";

    // A usable target with no base beside it: the readouts do not depend on the base, and the
    // preset named by the target settles the origin.
    doc = fullDocument();
    doc->removeChildElement (doc->getChildByName ("FITBASE"), true);
    restore (p, containerOf (*doc));
    EXPECT_FALSE ((p.fitBaseChain() != nullptr));
    EXPECT_EQ (p.targetOrigin(), FitOrigin::dezerTarget);
    expectReadouts (p, true);

    // The same again with the preset name removed, which turns the origin to `reference`.
    doc = fullDocumentWith ("PROFILE", "presetTarget", nullptr);
    doc->removeChildElement (doc->getChildByName ("FITBASE"), true);
    restore (p, containerOf (*doc));
    EXPECT_EQ (p.targetOrigin(), FitOrigin::reference);
}

TEST (SavedState, AHeardTakeIsTakenWholeOrNotAtAll)
{
    const struct
    {
        const char* attribute;
        const char* value;
        bool accepted;
    } cases[] {
        { nullptr, nullptr, true }, { "eq3Gain", "15", true }, { "eq3Gain", "-15.01", false },
        { "eq1Type", "2.9", true }, { "eq5Type", "3", false }, { "airFreq", "16000.5", false },
        { "hpOn", nullptr, false }, { "eq2Q", "nan", false },  { "hpFreq", "400", true },
    };
    // The chain follows the same rule as the fit base: one value that is out of range, absent or
    // no number refuses it whole. Types are cut to whole numbers, so 2.9 is taken as 2, but 3 is
    // too high.
    for (const auto& c : cases)
    {
        const std::string label =
            c.attribute == nullptr ? "as written" : std::string (c.attribute) + " = " + (c.value ? c.value : "-");
        VelkorAudioProcessor p;
        restore (p, containerOf (*fullDocument()));
        // The second document sets hpFreq to 200 against the sample's 123.5, so it can be seen
        // which of the two chains is held. In the hpFreq row the edit after it replaces the 200
        // with 400.
        auto doc = fullDocumentWith ("USERPROFILE/DEZER", "hpFreq", "200");
        edit (*doc, "USERPROFILE/DEZER", c.attribute, c.value);
        restore (p, containerOf (*doc));

        // The voice is taken in each row: a refused chain costs the heard profile, not the voice
        // it belongs to.
        EXPECT_TRUE (sameProfile (p.learnedVoice(), voiceSample (0.25f))) << label;
        EXPECT_EQ (p.heardTake().confidence > 0.0f, c.accepted) << label;
        const std::string attribute = c.attribute != nullptr ? c.attribute : "";
        // 123.5 is what the first restore left, and it shows that a refused chain is not copied in
        // part.
        const float hpFreq = ! c.accepted ? 123.5f : attribute == "hpFreq" ? 400.0f : 200.0f;
        EXPECT_EQ (p.heardChain().hpFreq, hpFreq) << label << ": a refused chain leaves the one held before";
        if (c.accepted)
        {
            EXPECT_EQ (p.heardChain().eq1Type, attribute == "eq1Type" ? 2 : 1) << label;
            EXPECT_EQ (p.heardChain().bandGain[2], attribute == "eq3Gain" ? 15.0f : 0.0f) << label;
        }
    }
}

TEST (SavedState, AHeardTakeNeedsItsVoiceAndItsChain)
{
    VelkorAudioProcessor p;

    auto doc = fullDocument();
    auto* take = doc->getChildByName ("USERPROFILE");
    take->removeChildElement (take->getChildByName ("DEZER"), true);
    restore (p, containerOf (*doc));
    EXPECT_TRUE (sameProfile (p.learnedVoice(), voiceSample (0.25f)));
    EXPECT_EQ (p.heardTake().confidence, 0.0f);

    doc = fullDocument();
    take = doc->getChildByName ("USERPROFILE");
    // Child 0 is the voice. This source value makes it unusable, although the heard profile and
    // the chain after it are intact; nothing of the take is then saved.
    take->getChildElement (0)->setAttribute ("source", 3);
    restore (p, containerOf (*doc));
    EXPECT_EQ (p.learnedVoice().confidence, 0.0f);
    EXPECT_EQ (p.heardTake().confidence, 0.0f) << "no heard take without the voice it belongs to";
    EXPECT_EQ (documentOf (saved (p))->getChildByName ("USERPROFILE"), nullptr);

    // The role is matched exactly; of several usable heard profiles the last one counts.
    doc = fullDocument();
    take = doc->getChildByName ("USERPROFILE");
    take->getChildElement (1)->setAttribute ("role", "Heard");
    restore (p, containerOf (*doc));
    EXPECT_EQ (p.heardTake().confidence, 0.0f);

    doc = fullDocument();
    take = doc->getChildByName ("USERPROFILE");
    // Two more heard profiles follow the original: a usable one with tilt 0.375, then one with
    // confidence 0. The last in the document is skipped as unusable, so the middle one wins over
    // the original's 0.125.
    auto later = voiceSample (0.375f).toValueTree();
    later.setProperty ("role", "heard", nullptr);
    auto broken = later.createCopy();
    broken.setProperty ("confidence", 0.0, nullptr);
    take->addChildElement (later.createXml().release());
    take->addChildElement (broken.createXml().release());
    restore (p, containerOf (*doc));
    EXPECT_TRUE (sameProfile (p.heardTake(), voiceSample (0.375f)));
}

TEST (SavedState, RestoringNeverRunsAFit)
{
    VelkorAudioProcessor p;
    restore (p, containerOf (*fullDocument()));
    // Starts from a state that the processor wrote itself, so that the save after the restore can
    // be compared with it byte for byte.
    auto doc = documentOf (saved (p));
    doc->getChildByName ("PARAMETERS")->getChildByAttribute ("id", "matchAmount")->setAttribute ("value", 30.0);
    const auto stored = containerOf (*doc);

    setParam (p, "matchAmount", 55.0f); // a fit asked for before the restore is dropped with it
    restore (p, stored);
    // The timer and the async update are called by hand, as no message loop runs here. A fit still
    // waiting from the 55 would run in one of them and move parameters.
    p.timerCallback();
    p.handleAsyncUpdate();
    EXPECT_EQ (plainValue (p, "matchAmount"), 30.0f);
    EXPECT_EQ (saved (p), stored) << "no parameter of the fit moved";
    EXPECT_TRUE (p.lastFit().moves.empty());
    expectReadouts (p, true);

    // A change of the amount by hand does fit, so the silence above is the restore's doing.
    setParam (p, "matchAmount", 120.0f);
    p.handleAsyncUpdate();
    // The first readout is no longer the restored text, so the fit has written its own.
    EXPECT_NE (p.lastFit().toneNote, kReadouts[0]);
}

TEST (SavedState, LatencyFollowsTheRestoredSettings)
{
    VelkorAudioProcessor p;
    setParam (p, "mode", 0.0f);
    prepare (p, 48000.0, 512);
    // The starting point must differ from the latency expected after the restore, or the last
    // check would prove nothing.
    ASSERT_EQ (p.getLatencySamples(), 4);

    auto doc = documentOf (saved (p));
    for (auto* id : { "mode", "gateOn", "tunePath" })
        doc->getChildByName ("PARAMETERS")->getChildByAttribute ("id", id)->setAttribute ("value", 1.0);
    restore (p, containerOf (*doc));
    // The gate's lookahead, 0.005 * 48000 = 240, plus the Natural path's period, 48000 / 80 = 600.
    // It is read right after the restore with no async update in between, so the restore itself
    // has to report it.
    EXPECT_EQ (p.getLatencySamples(), 240 + 600);
}
