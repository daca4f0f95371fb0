/*
 * Writes, renames and deletes preset files, turning refusals and exceptions alike into a Result.
 * Names, ownership and clashes are checked before the disk is changed. A rename writes the new
 * file before it removes the old one, so a failed write leaves the old preset in place. The
 * adapter's name slot is touched last, once the file operation has succeeded.
 */
#include "PresetOperations.h"

#include "AsciiText.h"
#include "AtomicFile.h"
#include "PathText.h"
#include "PresetFormat.h"
#include "PresetName.h"

namespace ostrel::presets
{
namespace
{
    // False when both name one file, or when that cannot be told (then nothing is removed).
    bool areDistinctFiles (const std::filesystem::path& a, const std::filesystem::path& b) noexcept
    {
        // On a case-insensitive file system "pad" and "Pad" are one file. Removing the old
        // spelling there would delete the preset that was just written.
        std::error_code error;
        const bool same = std::filesystem::equivalent (a, b, error);
        return ! error && ! same;
    }
} // namespace

Result writePreset (const Store& store, Preset& preset, bool overwrite)
{
    try
    {
        if (preset.product != store.product)
            return Result::failure (code::otherProduct, message::otherProduct);

        std::string cleaned;
        if (auto r = validateName (preset.name, cleaned); ! r.ok())
            return r;
        // The caller's preset is changed here, even if a later step fails. savePreset reads the
        // cleaned name back from it.
        preset.name = cleaned;

        std::string text;
        if (auto r = serialize (preset, text); ! r.ok())
            return r;

        if (store.directories.empty())
            return Result::failure (code::nowhereToStore, message::nowhereToStore);

        Entry existing;
        // This looks through all the store's folders, not just the one that will be written to, so
        // a name held in a later folder is also refused.
        if (! overwrite && store.existingFor (cleaned, existing))
            return Result::failure (code::nameTaken, message::nameTaken (existing.name));

        const auto fileName = presetFileName (cleaned);
        for (const auto& folder : store.directories)
        {
            std::filesystem::path target;
            if (! detail::childPath (folder, fileName, target))
                continue;

            // Replace a file that differs only in letter case rather than writing a second
            // file that the list would hide behind it.
            std::error_code error;
            // When nothing matches, `target` keeps the path built above and a new file is created
            // under the requested spelling.
            if (! std::filesystem::exists (target, error))
                detail::findFileIgnoringCase (target.parent_path(), fileName, target);

            if (writeTextFileAtomic (detail::fromFsPath (target), text))
                return Result::success();
        }
        // Reached only when no folder took the file; a failure in one folder just moves on to the
        // next.
        return Result::failure (code::fileOperationFailed, message::writeFailed);
    }
    catch (...)
    {
        return Result::failure (code::fileOperationFailed, message::writeFailed);
    }
}

Result renamePreset (const Adapter& adapter, const Entry& entry, std::string_view newName, std::string& cleanedName)
{
    try
    {
        const auto store = adapter.makeStore();
        Preset preset;
        // The whole preset is loaded because the name is also stored inside the file, so renaming
        // means writing the contents again.
        if (auto r = store.load (entry.path, preset); ! r.ok())
            return r;

        std::string cleaned;
        if (auto r = validateName (newName, cleaned); ! r.ok())
            return r;

        std::filesystem::path oldFile;
        if (! store.ownedFile (entry.path, oldFile))
            return Result::failure (code::notOwned, message::notOwned);

        const auto fileName = presetFileName (cleaned);
        // True when both names lead to the same file name apart from letter case, as with "Pad"
        // and "pad", or "A:B" and "A?B", which both become "A_B". existingFor would then find the
        // preset's own file and call the name taken.
        const bool inPlace = detail::equalsIgnoringAsciiCase (detail::fromFsPath (oldFile.filename()), fileName);

        Entry existing;
        if (! inPlace && store.existingFor (cleaned, existing))
            return Result::failure (code::nameTaken, message::nameTaken (existing.name));

        preset.name = cleaned;
        std::string text;
        if (auto r = serialize (preset, text); ! r.ok())
            return r;

        // The new file stays in the folder of the old one, even when the store lists another
        // folder first.
        std::filesystem::path newFile;
        if (! detail::childPath (detail::fromFsPath (oldFile.parent_path()), fileName, newFile))
            return Result::failure (code::nameRejected, message::notAFileName);

        if (! writeTextFileAtomic (detail::fromFsPath (newFile), text))
            return Result::failure (code::fileOperationFailed, message::renameFailed);

        // Also after a change of letter case only: on a case-sensitive file system the old
        // spelling is a second file.
        if (areDistinctFiles (oldFile, newFile))
        {
            std::error_code ignored;
            // A failed removal still counts as success, since the new file is already complete;
            // the old one then simply remains.
            std::filesystem::remove (oldFile, ignored);
        }

        // Has to come before `cleaned` is moved from below.
        if (adapter.currentNameSlot != nullptr)
            adapter.currentNameSlot->replaceIfEqual (entry.name, cleaned);
        cleanedName = std::move (cleaned);
        return Result::success();
    }
    catch (...)
    {
        return Result::failure (code::fileOperationFailed, message::renameFailed);
    }
}

Result deletePreset (const Adapter& adapter, const Entry& entry)
{
    try
    {
        const auto store = adapter.makeStore();
        std::filesystem::path file;
        if (! store.ownedFile (entry.path, file))
            return Result::failure (code::notOwned, message::notOwned);

        std::error_code error;
        // remove returns false without an error when the file is already gone. That is reported as
        // a failure too, and the name slot is left as it was.
        if (! std::filesystem::remove (file, error) || error)
            return Result::failure (code::fileOperationFailed, message::deleteFailed);

        if (adapter.currentNameSlot != nullptr)
            adapter.currentNameSlot->replaceIfEqual (entry.name, {});
        return Result::success();
    }
    catch (...)
    {
        return Result::failure (code::fileOperationFailed, message::deleteFailed);
    }
}
} // namespace ostrel::presets
