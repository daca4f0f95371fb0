#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace vlk::render
{
// A usage or input error: printed as one line, exit code 1.
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct RenderOptions
{
    juce::File input, output;
    std::vector<std::pair<juce::String, juce::String>> settings; // parameter id, value text
    std::vector<int> blockSizes { 512 };                         // cycled through

    static RenderOptions parse (const juce::StringArray& args);
    static const char* usage();
};
} // namespace vlk::render
