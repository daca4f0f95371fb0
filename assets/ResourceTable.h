#pragma once

// The generated resource list's row for each resource, in the order of namedResourceList;
// the lookups in NamedResources.cpp read it.
namespace VelkorAssets::detail
{
struct Resource
{
    const char* const* bytes; // the resource's own pointer, so the table is constant-initialised
    int size;
};

extern const Resource resources[];
} // namespace VelkorAssets::detail
