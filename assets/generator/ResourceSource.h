#pragma once

#include <juce_core/juce_core.h>
#include <vector>

namespace vlk::art
{
// One embedded file: its resource name (the file name with the dot made an underscore), the
// file name and its bytes.
struct Resource
{
    juce::String name;
    juce::String fileName;
    juce::MemoryBlock bytes;
};

// Writes the C++ sources of the resource table into `folder`: the header `<ns>.h`, the list
// source `<ns>List.cpp` and the bytes spread over `<ns>Data1.cpp` to `<ns>DataN.cpp` in
// table order. A file whose text would not change is left untouched, so the build does not
// recompile it. Returns false when a file cannot be written.
bool writeResourceSources (const std::vector<Resource>& resources, const juce::String& nameSpace,
                           const juce::File& folder, int dataFiles);

// Replaces the file's content with `content` unless it already holds exactly that; returns
// false when writing fails.
bool replaceIfDifferent (const juce::File& file, const juce::MemoryBlock& content);
} // namespace vlk::art
