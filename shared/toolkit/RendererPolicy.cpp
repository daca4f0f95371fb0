/*
 * Chooses a window's rendering engine from two environment variables and reports the outcome. The
 * component overload wraps the window's peer in an adapter and hands it, with the variables'
 * texts, to the engine-list overload, which makes the choice. That one reads the names once,
 * selects by position in that list, then asks for the current engine, so the result reflects the
 * state after the selection.
 */
#include "shared/toolkit/RendererPolicy.h"

#include <cstdlib>

namespace trelo4
{
namespace
{
    // The C library's integer reading: a missing, empty or non-numeric text is 0. strtol rather
    // than atoi, so an out-of-range number saturates (non-zero) instead of being undefined.
    long variableValue (const char* text)
    {
        return text != nullptr ? std::strtol (text, nullptr, 10) : 0;
    }

    class PeerEngines final : public RendererEngines
    {
    public:
        explicit PeerEngines (juce::ComponentPeer& p)
            : peer (p)
        {
        }
        juce::StringArray names() override { return peer.getAvailableRenderingEngines(); }
        int current() override { return peer.getCurrentRenderingEngine(); }
        void select (int index) override { peer.setCurrentRenderingEngine (index); }

    private:
        juce::ComponentPeer& peer;
    };
} // namespace

RendererPolicyResult applyRendererPolicy (RendererEngines* engines, const char* enableValue, const char* forceValue)
{
    RendererPolicyResult result;
    if (engines == nullptr)
        return result;

    const auto names = engines->names();
    result.availableEngines = names.joinIntoString (", ");
    // The force variable wins: enable "1" with force unset requests the native engine, enable "1"
    // with force "1" does not, and "yes" reads as 0, so it enables nothing.
    result.nativeRequested = variableValue (enableValue) != 0 && variableValue (forceValue) == 0;

    if (result.nativeRequested)
    {
        auto native = names.indexOf ("Direct2D");
        if (native < 0)
            native = names.indexOf ("CoreGraphics Renderer");
        // When neither native name is listed the current engine stays as it is; the software
        // branch belongs to the outer if and is not a fallback for this case.
        if (native >= 0)
        {
            engines->select (native);
            result.nativeApplied = true;
        }
    }
    else if (const auto software = names.indexOf ("Software Renderer"); software >= 0)
    {
        engines->select (software);
    }

    result.activeIndex = engines->current();
    result.activeEngine = juce::isPositiveAndBelow (result.activeIndex, names.size()) ? names[result.activeIndex]
                                                                                      : juce::String ("unknown");
    return result;
}

RendererPolicyResult applyRendererPolicy (juce::Component& component)
{
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return {};

    PeerEngines engines (*peer);
    return applyRendererPolicy (&engines, std::getenv ("TRELO4_ENABLE_NATIVE_RENDERER"),
                                std::getenv ("TRELO4_FORCE_SOFTWARE_RENDERER"));
}
} // namespace trelo4
