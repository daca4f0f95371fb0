#include "RenderOptions.h"

namespace vlk::render
{
const char* RenderOptions::usage()
{
    return "usage: render IN OUT [--set id=value]... [--block N[,N...]]\n"
           "  values in plain units as a host shows them; choices by index or name, switches 0/1";
}

RenderOptions RenderOptions::parse (const juce::StringArray& args)
{
    RenderOptions options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                throw RenderError (arg.toStdString() + " needs a value");
            return args[++i];
        };

        if (arg == "--set")
        {
            const auto setting = value();
            if (! setting.containsChar ('='))
                throw RenderError ("--set expects id=value, got \"" + setting.toStdString() + "\"");
            options.settings.emplace_back (setting.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           setting.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--block")
        {
            options.blockSizes.clear();
            for (auto& token : juce::StringArray::fromTokens (value(), ",", ""))
            {
                const int size = token.trim().getIntValue();
                if (! token.trim().containsOnly ("0123456789") || size < 1 || size > 1 << 20)
                    throw RenderError ("--block expects sizes from 1 to 1048576, got \"" + token.toStdString() + "\"");
                options.blockSizes.push_back (size);
            }
            if (options.blockSizes.empty())
                throw RenderError ("--block expects at least one size");
        }
        else if (arg.startsWith ("--"))
        {
            throw RenderError ("unknown option " + arg.toStdString());
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.size() != 2)
        throw RenderError (usage());
    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return options;
}
} // namespace vlk::render
