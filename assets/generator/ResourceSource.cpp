#include "ResourceSource.h"

namespace vlk::art
{
namespace
{
    const char* const kBanner = "// Made by the image generator (assets/generator) at build time: do not edit.\n\n";

    // The bytes as C string literal text. Printable characters stand as themselves, every
    // other byte as a three-digit octal escape, which no following digit can extend. The
    // compiler reads such a literal about twenty times faster than a list of numbers.
    void appendLiteral (juce::MemoryOutputStream& out, const juce::MemoryBlock& bytes)
    {
        int column = 0;
        out << "\"";
        for (size_t i = 0; i < bytes.getSize(); ++i)
        {
            const auto c = (unsigned char) bytes[i];
            if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?')
            {
                out.writeByte ((char) c);
                ++column;
            }
            else
            {
                const char escape[] = { '\\', (char) ('0' + (c >> 6)), (char) ('0' + ((c >> 3) & 7)),
                                        (char) ('0' + (c & 7)) };
                out.write (escape, sizeof (escape));
                column += 4;
            }
            if (column >= 120 && i + 1 < bytes.getSize())
            {
                out << "\"\n\"";
                column = 0;
            }
        }
        out << "\"";
    }

    bool write (const juce::File& file, const juce::MemoryOutputStream& text)
    {
        return replaceIfDifferent (file, text.getMemoryBlock());
    }
} // namespace

bool replaceIfDifferent (const juce::File& file, const juce::MemoryBlock& content)
{
    if (file.existsAsFile())
    {
        juce::MemoryBlock existing;
        if (file.loadFileAsData (existing) && existing == content)
            return true;
    }
    return file.replaceWithData (content.getData(), content.getSize());
}

bool writeResourceSources (const std::vector<Resource>& resources, const juce::String& nameSpace,
                           const juce::File& folder, int dataFiles)
{
    if (! folder.createDirectory().wasOk())
        return false;

    juce::MemoryOutputStream header;
    header << kBanner << "#pragma once\n\n"
           << "// The panel's images, each as its PNG file's bytes under its resource name.\n"
           << "namespace " << nameSpace << "\n{\n";
    for (const auto& r : resources)
        header << "extern const char* const " << r.name << ";\nconst int " << r.name
               << "Size = " << (int) r.bytes.getSize() << ";\n\n";
    header << "// The number of entries in namedResourceList and originalFilenames.\n"
           << "const int namedResourceListSize = " << (int) resources.size() << ";\n\n"
           << "// The resource names and, in the same order, the names of the files they were made from.\n"
           << "extern const char* const namedResourceList[];\n"
           << "extern const char* const originalFilenames[];\n\n"
           << "// The bytes of the resource with this exact name and their count in dataSizeInBytes;\n"
           << "// null and 0 for a null or empty name or one not in the table.\n"
           << "const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);\n\n"
           << "// The file name the named resource was made from, or null when the name is not in the table.\n"
           << "const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8);\n"
           << "} // namespace " << nameSpace << "\n";

    juce::MemoryOutputStream list;
    list << kBanner << "#include \"" << nameSpace << ".h\"\n#include \"assets/ResourceTable.h\"\n\nnamespace "
         << nameSpace << "\n{\nconst char* const namedResourceList[] = {\n";
    for (const auto& r : resources)
        list << "    \"" << r.name << "\",\n";
    list << "};\n\nconst char* const originalFilenames[] = {\n";
    for (const auto& r : resources)
        list << "    \"" << r.fileName << "\",\n";
    list << "};\n\nnamespace detail\n{\n    const Resource resources[] = {\n";
    for (const auto& r : resources)
        list << "        { &" << r.name << ", " << r.name << "Size },\n";
    list << "    };\n} // namespace detail\n} // namespace " << nameSpace << "\n";

    bool ok = write (folder.getChildFile (nameSpace + ".h"), header) &&
              write (folder.getChildFile (nameSpace + "List.cpp"), list);

    // Contiguous runs of resources of about equal size, one per data file.
    size_t total = 0;
    for (const auto& r : resources)
        total += r.bytes.getSize();

    size_t next = 0, written = 0;
    for (int f = 1; f <= dataFiles; ++f)
    {
        const auto target = total * (size_t) f / (size_t) dataFiles;
        juce::MemoryOutputStream data;
        data << kBanner << "#include \"" << nameSpace << ".h\"\n\nnamespace " << nameSpace << "\n{\n";
        while (next < resources.size() && (written < target || f == dataFiles))
        {
            const auto& r = resources[next++];
            data << "static const char " << r.name << "Bytes[] =\n";
            appendLiteral (data, r.bytes);
            data << ";\nconst char* const " << r.name << " = " << r.name << "Bytes;\n\n";
            written += r.bytes.getSize();
        }
        data << "} // namespace " << nameSpace << "\n";
        ok = write (folder.getChildFile (nameSpace + "Data" + juce::String (f) + ".cpp"), data) && ok;
    }
    return ok;
}
} // namespace vlk::art
