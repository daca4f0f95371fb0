#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

// Finds a part of a window by its component ID and type, at any depth (the framework's
// findChildWithID looks at direct children only). Parts of different types may share an ID (a
// deck knob and its well carry their parameter's); two parts of one type may not.
namespace vlk::test
{
namespace lookup
{
    inline std::string typeName (const std::type_info& type)
    {
        int status = 0;
        const std::unique_ptr<char, decltype (&std::free)> name (
            abi::__cxa_demangle (type.name(), nullptr, nullptr, &status), &std::free);
        return status == 0 && name != nullptr ? std::string (name.get()) : std::string (type.name());
    }

    // Every descendant of root with the ID, nearest first.
    inline std::vector<juce::Component*> withId (juce::Component& root, const juce::String& id)
    {
        if (id.isEmpty())
            throw std::logic_error ("an empty component ID names no part");
        std::vector<juce::Component*> found, level { &root };
        while (! level.empty())
        {
            std::vector<juce::Component*> next;
            for (auto* parent : level)
                for (auto* child : parent->getChildren())
                {
                    if (child->getComponentID() == id)
                        found.push_back (child);
                    next.push_back (child);
                }
            level = std::move (next);
        }
        return found;
    }

    inline std::string where (juce::Component& root, const juce::String& id)
    {
        return "ID \"" + id.toStdString() + "\" under the " + typeName (typeid (root));
    }
} // namespace lookup

// The descendant of root with the ID and of type T; null when there is none (for a part that
// may be absent). A second one of type T fails the test.
template <typename T> T* findById (juce::Component& root, const juce::String& id)
{
    T* match = nullptr;
    for (auto* candidate : lookup::withId (root, id))
        if (auto* typed = dynamic_cast<T*> (candidate))
        {
            if (match != nullptr)
                throw std::logic_error ("two " + lookup::typeName (typeid (T)) + " with " + lookup::where (root, id));
            match = typed;
        }
    return match;
}

// The descendant of root with the ID and of type T. A missing part, or one of another type,
// fails the test where it stands (the exception ends the test with this message).
template <typename T> T& byId (juce::Component& root, const juce::String& id)
{
    if (auto* found = findById<T> (root, id))
        return *found;
    const auto others = lookup::withId (root, id);
    if (others.empty())
        throw std::logic_error ("no component with " + lookup::where (root, id));
    // Named first: clang warns of a call evaluated inside typeid.
    const juce::Component& other = *others.front();
    throw std::logic_error ("the component with " + lookup::where (root, id) + " is a " +
                            lookup::typeName (typeid (other)) + ", not a " + lookup::typeName (typeid (T)));
}
} // namespace vlk::test
