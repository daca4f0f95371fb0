/*
 * Guards the shared preset name with a scoped spin lock and builds the store for an adapter's
 * folders.
 */
#include "Adapter.h"

#include "PresetFolders.h"

#include <thread>

namespace ostrel::presets
{
NameSlot::Guard::Guard (std::atomic_flag& f) noexcept
    : flag (f)
{
    while (flag.test_and_set (std::memory_order_acquire))
        std::this_thread::yield();
}

NameSlot::Guard::~Guard()
{
    flag.clear (std::memory_order_release);
}

std::string NameSlot::get() const
{
    Guard guard (lock);
    // The copy is made before the guard is destroyed, so the caller never holds a reference into
    // the slot.
    return name;
}

void NameSlot::set (std::string newName)
{
    Guard guard (lock);
    // Swapping keeps the locked part short: the old text is freed with the parameter, after the
    // guard has let go.
    name.swap (newName);
}

void NameSlot::replaceIfEqual (const std::string& expected, std::string replacement)
{
    Guard guard (lock);
    if (! name.empty() && name == expected)
        name.swap (replacement);
}

Store Adapter::makeStore() const
{
    return { product, directories.empty() ? defaultUserPresetDirectories (folder) : directories };
}
} // namespace ostrel::presets
