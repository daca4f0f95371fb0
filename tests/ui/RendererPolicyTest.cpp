/*
 * Runs applyRendererPolicy in three settings: over a fake engine list, with no peer at all, and on
 * a real desktop window. The first takes the two variables as plain strings, so a table of cases
 * can drive it without touching the process environment. The window test sets the variables
 * themselves through ScopedEnv and goes through the component overload.
 */
#include "shared/toolkit/RendererPolicy.h"
#include "support/ProcessState.h"

#include <gtest/gtest.h>

namespace
{
struct FakeEngines final : trelo4::RendererEngines
{
    explicit FakeEngines (juce::StringArray list, int initial = 0)
        : engines (std::move (list))
        , index (initial)
    {
    }
    juce::StringArray names() override { return engines; }
    int current() override { return index; }
    // Takes any index unchecked; the table test reads it back to see that the policy's choice
    // reached the engines.
    void select (int i) override
    {
        index = i;
        ++selections;
    }

    juce::StringArray engines;
    int index;
    int selections = 0;
};

// Software sits at 1, so a case starting at 0 must switch to reach it, and a native case starting
// at 1 must switch back.
const juce::StringArray kMacEngines { "CoreGraphics Renderer", "Software Renderer" };

struct PolicyCase
{
    const char* name;
    // Null means the variable is unset, which is a separate case from the empty string.
    const char* enable;
    const char* force;
    juce::StringArray engines;
    int initial;
    const char* activeEngine;
    int activeIndex;
    // Requested follows the variables alone; applied also needs a native engine in the list, so
    // the two differ when there is none.
    bool nativeRequested;
    bool nativeApplied;
};

// kMacEngines is copied in here, so it has to be defined above. With no engine to switch to, the
// current index stays: OpenGL at 1 is kept although software is at 0, and index 4 in a list of one
// is reported as "unknown".
const PolicyCase kCases[] = {
    { "no variable", nullptr, nullptr, kMacEngines, 0, "Software Renderer", 1, false, false },
    { "both set", "1", "1", kMacEngines, 0, "Software Renderer", 1, false, false },
    { "enable yes", "yes", nullptr, kMacEngines, 0, "Software Renderer", 1, false, false },
    { "enable empty", "", nullptr, kMacEngines, 0, "Software Renderer", 1, false, false },
    { "enable 1", "1", nullptr, kMacEngines, 1, "CoreGraphics Renderer", 0, true, true },
    { "enable 2, force 0", "2", "0", kMacEngines, 1, "CoreGraphics Renderer", 0, true, true },
    { "enable 1 prefers Direct2D",
      "1",
      nullptr,
      { "Software Renderer", "CoreGraphics Renderer", "Direct2D" },
      0,
      "Direct2D",
      2,
      true,
      true },
    { "enable 1, no native engine", "1", nullptr, { "Software Renderer", "OpenGL" }, 1, "OpenGL", 1, true, false },
    { "names are exact",
      nullptr,
      nullptr,
      { "software renderer", "Software Renderer 2" },
      0,
      "software renderer",
      0,
      false,
      false },
    { "index outside the list", nullptr, nullptr, { "OpenGL" }, 4, "unknown", 4, false, false },
};
} // namespace

TEST (RendererPolicy, ChoosesTheEngineTheEnvironmentAsksFor)
{
    for (const auto& c : kCases)
    {
        // A fresh fake for each row, so one row's selection can't carry into the next.
        FakeEngines engines (c.engines, c.initial);
        const auto result = trelo4::applyRendererPolicy (&engines, c.enable, c.force);
        EXPECT_EQ (result.availableEngines, c.engines.joinIntoString (", ")) << c.name;
        EXPECT_EQ (result.activeEngine, juce::String (c.activeEngine)) << c.name;
        EXPECT_EQ (result.activeIndex, c.activeIndex) << c.name;
        EXPECT_EQ (engines.index, c.activeIndex) << c.name;
        EXPECT_EQ (result.nativeRequested, c.nativeRequested) << c.name;
        EXPECT_EQ (result.nativeApplied, c.nativeApplied) << c.name;
    }
}

TEST (RendererPolicy, WithoutAPeerNothingIsFoundOrChanged)
{
    const auto check = [] (const trelo4::RendererPolicyResult& result)
    {
        EXPECT_TRUE (result.availableEngines.isEmpty());
        EXPECT_TRUE (result.activeEngine.isEmpty());
        // -1 rather than 0, which would be a real engine's index.
        EXPECT_EQ (result.activeIndex, -1);
        EXPECT_FALSE (result.nativeRequested);
        EXPECT_FALSE (result.nativeApplied);
    };
    // Even with "1" given, the request reads as false when there are no engines to ask.
    check (trelo4::applyRendererPolicy (nullptr, "1", nullptr));

    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component component;
    // The component was never put on the desktop, so it has no peer.
    check (trelo4::applyRendererPolicy (component));
}

// Needs a display: scripts/with-display.sh gives one.
TEST (RendererPolicy, TheRealPeerKeepsTheSoftwareRenderer)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Held for the whole test: a force value of 1 inherited from the shell would cancel the native
    // request below.
    const vlk::test::ScopedEnv noForce ("TRELO4_FORCE_SOFTWARE_RENDERER", std::nullopt);

    juce::Component window;
    window.setSize (200, 100);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    ASSERT_NE (window.getPeer(), nullptr);

    // Native asked for, but this platform offers no native engine.
    const auto result = [&]
    {
        // Lives only inside the lambda, so the native request ends before the second run.
        const vlk::test::ScopedEnv native ("TRELO4_ENABLE_NATIVE_RENDERER", "1");
        return trelo4::applyRendererPolicy (window);
    }();
    EXPECT_EQ (result.availableEngines, "Software Renderer");
    EXPECT_EQ (result.activeEngine, "Software Renderer");
    EXPECT_EQ (result.activeIndex, 0);
    EXPECT_TRUE (result.nativeRequested);
    EXPECT_FALSE (result.nativeApplied);

    const vlk::test::ScopedEnv notAsked ("TRELO4_ENABLE_NATIVE_RENDERER", std::nullopt);
    const auto plain = trelo4::applyRendererPolicy (window);
    EXPECT_EQ (plain.activeEngine, "Software Renderer");
    EXPECT_FALSE (plain.nativeRequested);
    window.removeFromDesktop();
}
