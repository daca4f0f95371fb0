#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelo4
{
// What the renderer policy found and chose for one window.
struct RendererPolicyResult
{
    juce::String availableEngines; // the peer's engine names joined with ", "
    juce::String activeEngine;     // "unknown" for an index outside the list; empty without a peer
    int activeIndex = -1;          // -1 without a peer
    bool nativeRequested = false;  // the environment asked for the native engine
    bool nativeApplied = false;    // a native engine was found and selected
};

// The rendering engines of one window, as the policy sees them; the component overload wraps
// the real peer, tests give a list of their own.
class RendererEngines
{
public:
    virtual ~RendererEngines() = default;
    virtual juce::StringArray names() = 0;
    virtual int current() = 0;
    virtual void select (int index) = 0;
};

// The policy on an engine list (null = no peer yet). enableValue and forceValue are the texts of
// TRELO4_ENABLE_NATIVE_RENDERER and TRELO4_FORCE_SOFTWARE_RENDERER, null when unset.
RendererPolicyResult applyRendererPolicy (RendererEngines* engines, const char* enableValue, const char* forceValue);

// The policy on the component's window peer, with the variables read from the environment.
// Message thread only.
RendererPolicyResult applyRendererPolicy (juce::Component& component);
} // namespace trelo4
