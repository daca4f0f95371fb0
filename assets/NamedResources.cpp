#include "ResourceTable.h"
#include "VelkorAssets.h"

#include <cstring>

namespace VelkorAssets
{
namespace
{
    // Exact, case-sensitive name match: a different name never answers, even one whose
    // string hash happens to equal a resource's.
    int indexOf (const char* name)
    {
        if (name == nullptr)
            return -1;
        for (int i = 0; i < namedResourceListSize; ++i)
            if (std::strcmp (namedResourceList[i], name) == 0)
                return i;
        return -1;
    }
} // namespace

const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes)
{
    const auto i = indexOf (resourceNameUTF8);
    if (i < 0)
    {
        dataSizeInBytes = 0;
        return nullptr;
    }
    dataSizeInBytes = detail::resources[i].size;
    return *detail::resources[i].bytes;
}

const char* getNamedResourceOriginalFilename (const char* resourceNameUTF8)
{
    const auto i = indexOf (resourceNameUTF8);
    return i < 0 ? nullptr : originalFilenames[i];
}
} // namespace VelkorAssets
