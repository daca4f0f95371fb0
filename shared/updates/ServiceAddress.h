#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace ostrel::updates::detail
{
// Addresses the checker may talk to. The service is reached over https only; plain http is
// allowed to the local machine (127.0.0.1, ::1, localhost), where tests run their own server.

// An acceptable endpoint or followed address.
bool isServiceAddress (const juce::String& url);

// Plain http to the local machine.
bool isLoopbackHttp (const juce::String& url);

// Where a redirect from `from` leads when we follow it: an absolute address or a path on the
// same site, which must be https (loopback http only when `from` is loopback http too). None for
// anything else.
std::optional<juce::String> redirectTarget (const juce::String& from, const juce::String& location);

// The "/downloads" page on the endpoint's site; empty when the endpoint is not acceptable.
juce::String downloadsPageOf (const juce::String& endpoint);
} // namespace ostrel::updates::detail
