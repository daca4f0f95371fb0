#pragma once

#include "Preset.h"
#include "Store.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace juce
{
class AudioProcessor;
}

// How a product plugs into the user preset library: its processor, product code and folder,
// the parameters it keeps out of presets, and the callbacks around saving and loading.
namespace ostrel::presets
{
// The current user preset name, shared beyond the life of one preset menu. Read and written
// only under its spin lock, on the message thread or wherever the product shares it.
class NameSlot
{
public:
    std::string get() const;
    void set (std::string name);
    // Sets `replacement` when the slot holds exactly `expected` and is not empty.
    void replaceIfEqual (const std::string& expected, std::string replacement);

private:
    mutable std::atomic_flag lock = ATOMIC_FLAG_INIT;
    std::string name;

    struct Guard
    {
        explicit Guard (std::atomic_flag& f) noexcept;
        ~Guard();
        std::atomic_flag& flag;
    };
};

struct Adapter
{
    juce::AudioProcessor* processor = nullptr; // not owned
    std::string product;                       // written to and required in every file
    std::string folder;                        // the product's preset folder name
    std::vector<std::string> excludedIds;      // never saved or applied ("bypass" is always left out)

    // Around one load, in this order: beginApply, the parameters, applyExtras, endApply. Once
    // beginApply has run, the other two always follow. Each may be unset.
    std::function<void()> beginApply;
    std::function<void()> endApply;
    std::function<bool (const std::string& id)> skipParameter; // true leaves the parameter untouched
    std::function<void (Preset&)> captureExtras;               // on save: may only append extras
    std::function<void (const Preset&)> applyExtras;           // on load: after the parameters

    NameSlot* currentNameSlot = nullptr;  // may be null
    std::vector<std::string> directories; // explicit folders; empty: the default folders of `folder`

    // A store for one operation: the explicit folders, else the default ones of `folder`.
    Store makeStore() const;
};
} // namespace ostrel::presets
