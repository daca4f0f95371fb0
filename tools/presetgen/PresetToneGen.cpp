// Writes plugin/PresetProfiles.cpp to stdout, with a report on stderr.
//
// Rows 0 and 24 of the target table and columns 40-48 of every row are fixed data. The
// tonal columns of the other rows are derived from row 0: each row is row 0 heard through
// the difference between its own linear chain (input high-pass, five EQ bands, air shelf)
// and row 0's chain, with deep cuts softened and the loudness held, so that every row keeps
// row 0's vocal shape (peak, dip and top fall) and only tilts where its settings differ.
// The loudness hold gives way where it would move the peak out of 31.8 to 32.9 dB.
//
//   presetgen > plugin/PresetProfiles.cpp
#include "analysis/ToneAxis.h"
#include "analysis/ToneModel.h"
#include "engine/dsp/KWeighting.h"
#include "engine/qirel/SectionDesign.h"
#include "plugin/FactoryPresets.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace
{
using vlk::analysis::kToneBands;
using Curve = std::array<double, kToneBands>;

constexpr double sampleRate = 48000.0;

// Cuts deeper than this below row 0's chain show only in part: a band measured on a real
// take keeps room noise and leakage, so a steep high-pass never empties it.
constexpr double cutKneeDb = 6.0;
constexpr double cutSlope = 0.3;

// Where the loudest band of a voice sits once its loudness is normalised.
constexpr double peakLowestDb = 31.8;
constexpr double peakHighestDb = 32.9;

using vlk::analysis::ToneModel;
using Section = ToneModel::Section;

// A design divided through by a0 in double precision. ToneModel::normalised divides in single
// precision, as the tone context does; with it two committed values move by 0.01 dB.
Section normalisedInDouble (const qirel::Biquad& q)
{
    const double a0 = q.a0;
    return { q.b0 / a0, q.b1 / a0, q.b2 / a0, q.a1 / a0, q.a2 / a0 };
}

// Power response of a cascade, averaged over the bins of the tone model's grid in each band.
Curve bandResponse (const std::vector<Section>& sections)
{
    const auto db = ToneModel::ofSections (sections, sampleRate);
    Curve out {};
    std::copy (db.begin(), db.end(), out.begin());
    return out;
}

// Bins per band on the same grid: the bandwidth weight of a band's level in a sum of power.
Curve binsPerBand()
{
    const ToneModel::Grid grid (sampleRate);
    Curve count {};
    std::copy (grid.binsPerBand.begin(), grid.binsPerBand.end(), count.begin());
    return count;
}

// Fourth-order Butterworth high-pass as the input stage designs it.
void addHighPass (std::vector<Section>& out, double f)
{
    const double k = std::tan (juce::MathConstants<double>::pi * f / sampleRate);
    for (double q : { 0.54119610, 1.30656296 })
    {
        const double u = 1.0 / (1.0 + k / q + k * k);
        out.push_back ({ u, -2.0 * u, u, 2.0 * u * (k * k - 1.0), u * (1.0 - k / q + k * k) });
    }
}

std::vector<Section> chainOf (const std::map<std::string, float>& v)
{
    std::vector<Section> out;
    if (v.at ("inHpOn") > 0.5f)
        addHighPass (out, v.at ("inHpFreq"));
    for (int n = 1; n <= 5; ++n)
    {
        const std::string id = "eq" + std::to_string (n);
        if (v.at (id + "On") <= 0.5f)
            continue;
        auto type = qirel::bell;
        if (n == 1 && (int) v.at ("eq1Type") == 0)
            type = qirel::lowShelf;
        if (n == 5 && (int) v.at ("eq5Type") == 0)
            type = qirel::highShelf;
        out.push_back (normalisedInDouble (
            qirel::sectionCoeffs (type, v.at (id + "Freq"), v.at (id + "Gain"), v.at (id + "Q"), 0, 0, sampleRate)));
    }
    if (v.at ("airOn") > 0.5f)
        out.push_back (
            normalisedInDouble (qirel::sectionCoeffs (qirel::highShelf, std::min (v.at ("airFreq"), 0.45f * 48000.0f),
                                                      6.0f * v.at ("airAmt"), 0.70710678f, 0, 0, sampleRate)));
    return out;
}

// The K-weighting of ITU-R BS.1770 at 48 kHz: the loudness a band contributes.
Curve kWeighting()
{
    vlk::dsp::KWeighting k;
    k.design (sampleRate);
    const auto section = [] (const vlk::dsp::KWeighting::Section& x) {
        return Section { x.b0, x.b1, x.b2, x.a1, x.a2 };
    };
    return bandResponse ({ section (k.shelf), section (k.highPass) });
}

double loudnessDb (const Curve& levels, const Curve& bins, const Curve& weight)
{
    double sum = 0.0;
    for (int b = 0; b < kToneBands; ++b)
        sum += bins[(size_t) b] * std::pow (10.0, (levels[(size_t) b] + weight[(size_t) b]) / 10.0);
    return 10.0 * std::log10 (sum);
}

double softenedDifference (double d)
{
    return d >= -cutKneeDb ? d : -cutKneeDb + (d + cutKneeDb) * cutSlope;
}

std::string literal (double v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.3f", v);
    std::string s (text);
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s += '0';
    if (s == "-0.0")
        s = "0.0";
    return s + "f";
}

std::string joined (const float* values, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += (i > 0 ? ", " : "") + literal (values[i]);
    return s;
}
} // namespace

int main()
{
    VelkorAudioProcessor processor;
    std::map<std::string, float> defaults;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            defaults[ranged->getParameterID().toStdString()] = ranged->convertFrom0to1 (ranged->getDefaultValue());

    const auto& rows = vlk::presets::all();
    std::vector<Curve> chains;
    for (const auto& row : rows)
    {
        auto values = defaults;
        for (const auto& o : row.overrides)
            values.at (o.id) = o.value;
        chains.push_back (bandResponse (chainOf (values)));
    }

    const auto bins = binsPerBand();
    const auto weight = kWeighting();
    const auto& given = vlk::presets::kPresetProfiles;
    Curve base {};
    for (int b = 0; b < kToneBands; ++b)
        base[(size_t) b] = given[0][(size_t) b];
    const double baseLoudness = loudnessDb (base, bins, weight);

    auto table = given;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        Curve derived {};
        for (int b = 0; b < kToneBands; ++b)
            derived[(size_t) b] = base[(size_t) b] + softenedDifference (chains[i][(size_t) b] - chains[0][(size_t) b]);
        const double peak = *std::max_element (derived.begin(), derived.end());
        const double shift =
            juce::jlimit (peak - peakHighestDb, peak - peakLowestDb, loudnessDb (derived, bins, weight) - baseLoudness);
        for (int b = 0; b < kToneBands; ++b)
            derived[(size_t) b] -= shift;

        if (i == 24)
        {
            double err = 0.0;
            for (int b = 0; b < kToneBands; ++b)
                err += std::pow (derived[(size_t) b] - given[24][(size_t) b], 2.0);
            std::fprintf (stderr, "row 24 derived vs given: RMS %.2f dB\n", std::sqrt (err / kToneBands));
        }
        if (i == 0 || i == 24)
            continue;
        for (int b = 0; b < kToneBands; ++b)
            table[i][(size_t) b] = (float) (std::round (derived[(size_t) b] * 100.0) / 100.0);
    }

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& t = table[i];
        const auto peak = std::max_element (t.begin(), t.begin() + kToneBands) - t.begin();
        const auto dip = std::min_element (t.begin() + 22, t.begin() + 31) - t.begin();
        double lows = 0, tops = 0;
        for (int b = 0; b < 8; ++b)
        {
            lows += t[(size_t) b] / 8.0;
            tops += t[(size_t) (32 + b)] / 8.0;
        }
        std::fprintf (stderr, "%2zu %-24s peak %2ld %6.2f dip %2ld band0 %6.2f band39 %6.2f top-low %6.2f min %6.2f\n",
                      i, rows[i].name, (long) peak, t[(size_t) peak], (long) dip, t[0], t[39], tops - lows,
                      *std::min_element (t.begin(), t.begin() + kToneBands));
    }

    std::printf ("// Target profiles of the factory presets (columns in FactoryPresets.h). Tonal columns of\n"
                 "// rows other than 0 and 24 come from tools/presetgen.\n"
                 "#include \"FactoryPresets.h\"\n\nnamespace vlk::presets\n{\n// clang-format off\n"
                 "const std::array<ProfileRow, kNumFactoryPresets> kPresetProfiles { {\n");
    for (size_t i = 0; i < table.size(); ++i)
    {
        const float* r = table[i].data();
        std::printf ("    { %s,\n      %s,\n      %s,\n      %s,\n      %s }, // %zu %s\n", joined (r, 10).c_str(),
                     joined (r + 10, 10).c_str(), joined (r + 20, 10).c_str(), joined (r + 30, 10).c_str(),
                     joined (r + 40, 9).c_str(), i, rows[i].name);
    }
    const float* s = vlk::presets::kPresetSourceProfile.data();
    const char* indent = "                                        ";
    std::printf ("} };\n\nconst ProfileRow kPresetSourceProfile { %s,\n%s%s,\n%s%s,\n%s%s,\n%s%s };\n"
                 "// clang-format on\n} // namespace vlk::presets\n",
                 joined (s, 10).c_str(), indent, joined (s + 10, 10).c_str(), indent, joined (s + 20, 10).c_str(),
                 indent, joined (s + 30, 10).c_str(), indent, joined (s + 40, 9).c_str());
    return 0;
}
