/*
 * Carries one user preset as plain values and reports the outcome of an operation as a number plus
 * a sentence to show. PresetFormat.cpp turns a Preset into text and back, and both directions
 * return a Result built from the codes and fixed texts here. Nothing in these types checks
 * content: names, ids, sizes and finite values are tested when a preset is serialized or parsed.
 * Callers branch on the number, since different failures can share one; `damaged`, for example,
 * goes with several texts.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

// The in-memory user preset and the result every preset operation returns.
namespace ostrel::presets
{
struct Preset
{
    // Compared byte for byte with the product passed to parsePreset, so a difference in case makes
    // it another product's preset.
    std::string product;                                     // product code, e.g. "Vlk1"
    std::string name;                                        // UTF-8, already as validateName returns it
    // The first member of each pair is the parameter id. Saving needs finite values and no
    // repeated id; the order survives a round trip.
    std::vector<std::pair<std::string, float>> params;       // normalised values, in collection order
    // Pairs of key and text. The value is held unescaped here, line feeds included; escaping
    // happens only on the way into the file.
    std::vector<std::pair<std::string, std::string>> extras; // product-defined texts

    // Declaring the move operations suppresses the implicit default constructor and deletes the
    // implicit copies, so these three have to be requested by name.
    Preset() = default;
    Preset (const Preset&) = default;
    Preset& operator= (const Preset&) = default;

    // A move leaves the source empty (the standard leaves moved-from strings unspecified).
    Preset (Preset&& other) noexcept { *this = std::move (other); }
    // Each member is taken over and replaced by an empty one in the same step, so a moved-from
    // preset equals Preset {} and can be filled again. Being noexcept lets std::vector move
    // presets instead of copying them when it grows.
    Preset& operator= (Preset&& other) noexcept
    {
        if (this != &other)
        {
            product = std::exchange (other.product, {});
            name = std::exchange (other.name, {});
            params = std::exchange (other.params, {});
            extras = std::exchange (other.extras, {});
        }
        return *this;
    }

    // Order counts: the same parameters in another sequence compare unequal. Values compare as
    // floats, so 0.0f equals -0.0f although their stored bits differ.
    bool operator== (const Preset& o) const
    {
        return product == o.product && name == o.name && params == o.params && extras == o.extras;
    }
    bool operator!= (const Preset& o) const { return ! (*this == o); }
};

// Result codes: 0 is success; every failure carries one English sentence for a notice window.
namespace code
{
    // The values run from 0 to 13 with 12 unassigned, so they do not suit a dense table index.
    inline constexpr int success = 0;
    inline constexpr int nameRejected = 1;
    inline constexpr int nowhereToStore = 2;
    inline constexpr int fileOperationFailed = 3;
    inline constexpr int unreadable = 4;
    inline constexpr int missing = 5;
    inline constexpr int notOwned = 6;
    inline constexpr int tooLarge = 7;
    inline constexpr int damaged = 8;
    inline constexpr int otherProduct = 9;
    inline constexpr int newerFormat = 10;
    inline constexpr int nameTaken = 11;
    inline constexpr int wrongThread = 13;
} // namespace code

// A default-constructed Result is a success with an empty message. The member `code` does not get
// in the way of `code::success`, because a name before `::` is looked up only among namespaces and
// types.
struct Result
{
    int code = code::success;
    std::string message;

    bool ok() const noexcept { return code == code::success; }
    static Result success() { return {}; }
    // `c` must not be code::success, or ok() would be true despite the text. The braces fill the
    // members in declaration order, number first.
    static Result failure (int c, std::string text) { return { c, std::move (text) }; }
};

// The fixed texts of the results.
namespace message
{
    inline constexpr const char* notValidText = "That name is not valid text.";
    inline constexpr const char* needsName = "A preset needs a name.";
    inline constexpr const char* controlCharacters = "Preset names cannot contain control characters.";
    inline constexpr const char* nameTooLong = "Preset names can be up to 64 characters.";
    inline constexpr const char* onlyFullStops = "Please use letters or numbers in the name.";
    inline constexpr const char* untrimmed = "The name must be trimmed before saving.";
    inline constexpr const char* notAFileName = "That name cannot be used as a file name.";
    inline constexpr const char* nowhereToStore = "Could not find a place to keep presets.";
    inline constexpr const char* writeFailed = "Could not write the preset. Check the presets folder and free space.";
    inline constexpr const char* renameFailed = "Could not rename the preset.";
    inline constexpr const char* deleteFailed = "Could not delete the preset.";
    inline constexpr const char* unreadable = "Could not read the preset.";
    inline constexpr const char* missing = "The preset file is missing.";
    inline constexpr const char* notOwned = "That is not one of this plugin's presets.";
    inline constexpr const char* fileTooLarge = "That file is too large to be a preset.";
    inline constexpr const char* tooManySettings = "Too many settings to save.";
    // Ends in a colon and a space because serialize appends the key: "notes" gives "An extra could
    // not be saved: notes". parameterNotSaved takes the id the same way.
    inline constexpr const char* extraNotSaved = "An extra could not be saved: ";
    inline constexpr const char* presetTooLarge = "The preset is too large to save.";
    inline constexpr const char* damaged = "The preset file is damaged.";
    inline constexpr const char* notOstrel = "This is not a Ostrel preset.";
    inline constexpr const char* badProduct = "Bad product code.";
    inline constexpr const char* parameterNotSaved = "A parameter could not be saved: ";
    inline constexpr const char* otherProduct = "This preset belongs to a different plugin.";
    inline constexpr const char* newerFormat = "This preset was saved by a newer version of the plugin.";
    inline constexpr const char* wrongThread = "Presets must be loaded from the plugin window.";

    inline std::string nameTaken (const std::string& existingName)
    {
        return "A preset called \"" + existingName + "\" already exists.";
    }
} // namespace message
} // namespace ostrel::presets
