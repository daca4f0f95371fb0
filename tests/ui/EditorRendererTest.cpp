// The editor chooses its window's renderer once it has a peer, and never again for that window.
// Needs a display: scripts/with-display.sh gives one.
#include "editor/PluginEditor.h"
#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/ProcessState.h"

#include <gtest/gtest.h>

TEST (EditorRenderer, TheRealPeerGetsTheSoftwareRendererOncePerEditor)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Whatever the user's environment asks for, this run asks for nothing.
    const vlk::test::ScopedEnv notAsked ("TRELO4_ENABLE_NATIVE_RENDERER", std::nullopt),
        notForced ("TRELO4_FORCE_SOFTWARE_RENDERER", std::nullopt);
    VelkorAudioProcessor processor;
    for (const auto* which : { "first editor", "second editor" })
    {
        VelkorAudioProcessorEditor editor (processor);
        ASSERT_EQ (editor.getPeer(), nullptr) << which << ": no peer yet";

        editor.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor.setVisible (true);
        ASSERT_TRUE (vlk::test::pumpUntil ([&] { return editor.isShowing(); }, 3000)) << which;
        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr) << which;
        EXPECT_EQ (peer->getAvailableRenderingEngines(), juce::StringArray ("Software Renderer")) << which;
        EXPECT_EQ (peer->getCurrentRenderingEngine(), 0) << which;

        // Hiding, showing and moving the editor into a host's window of its own run the hooks
        // again, but not the policy.
        const int runs = editor.getRendererPolicyRuns();
        editor.setVisible (false);
        editor.setVisible (true);
        editor.removeFromDesktop();
        juce::Component hostWindow;
        hostWindow.setSize (1180, 720);
        hostWindow.addAndMakeVisible (editor);
        hostWindow.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        hostWindow.setVisible (true);
        ASSERT_TRUE (vlk::test::pumpUntil ([&] { return editor.isShowing(); }, 3000)) << which;
        EXPECT_EQ (editor.getRendererPolicyRuns(), runs) << which;
        hostWindow.removeChildComponent (&editor);
    }
}
