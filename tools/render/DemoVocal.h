#pragma once

#include <vector>

namespace vlk::demo
{
// 6.5 s of a sung phrase at sampleRate, peaking at -6 dBFS: eight notes a little off pitch
// over two phrases, with a breath between them (the render tool's demo, and a test signal).
std::vector<float> demoVocal (double sampleRate);
} // namespace vlk::demo
