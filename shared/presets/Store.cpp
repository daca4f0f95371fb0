/*
 * Finds, identifies and reads the preset files in a store's ordered list of folders. Earlier
 * folders win: list keeps the first preset of each name, and existingFor answers with the first
 * file it meets. A path handed to load must first pass ownedFile, which ties it to one of the
 * folders, and is then read through a descriptor whose type and size are checked. Folder scans and
 * reads are bounded, and exceptions in the store's methods become an empty list, false or a failed
 * Result.
 */
#include "Store.h"

#include "AsciiText.h"
#include "PathText.h"
#include "PresetFormat.h"
#include "PresetName.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace ostrel::presets
{
namespace
{
    // The first limit counts examined entries of one folder, whatever they are, so a huge folder
    // is only partly scanned. The second caps the presets gathered over all folders, before list
    // sorts them and cuts to kMaxListed.
    constexpr std::size_t kMaxFolderEntries = 2000;
    constexpr std::size_t kMaxCollected = 1000;

    std::string asciiLowered (std::string_view s)
    {
        std::string out (s);
        std::transform (out.begin(), out.end(), out.begin(), detail::asciiLower);
        return out;
    }

    // char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and sort before the
    // ASCII letters. The casts put it after them on every platform.
    bool bytesLess (std::string_view a, std::string_view b) noexcept
    {
        return std::lexicographical_compare (
            a.begin(), a.end(), b.begin(), b.end(),
            [] (char x, char y) { return static_cast<unsigned char> (x) < static_cast<unsigned char> (y); });
    }

    // load gives tooLarge its own error code and reports the other failures as unreadable;
    // readPrefix only asks whether the status is ok.
    enum class ReadStatus
    {
        ok,
        cannotOpen,
        notRegular,
        tooLarge,
        readError
    };

    // Closes the descriptor on each way out of readRegularFile, including an exception from
    // resizing the buffer. Copying is deleted because two copies would close the same descriptor
    // twice. A negative value marks a failed open and is not closed.
    class FileHandle
    {
    public:
        explicit FileHandle (int d) noexcept
            : fd (d)
        {
        }
        ~FileHandle()
        {
            if (fd >= 0)
                ::close (fd);
        }
        FileHandle (const FileHandle&) = delete;
        FileHandle& operator= (const FileHandle&) = delete;
        const int fd;
    };

    // Reads at most `limit` bytes of a regular file. The open never blocks (a FIFO would wait
    // for a writer) and the type is checked on the open descriptor, not on the path, so a
    // file swapped in after an earlier check is judged for what it is. A file whose size is
    // above `sizeLimit` is refused before reading.
    ReadStatus readRegularFile (const std::filesystem::path& path, std::size_t limit, std::size_t sizeLimit,
                                std::string& bytes)
    {
        bytes.clear();
        // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC
        // keeps the descriptor from programs started meanwhile.
        FileHandle file (::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (file.fd < 0)
            return ReadStatus::cannotOpen;

        struct stat info
        {
        };
        if (::fstat (file.fd, &info) != 0)
            return ReadStatus::readError;
        if (! S_ISREG (info.st_mode))
            return ReadStatus::notRegular;
        // The sign is tested first because the cast would turn a negative size into a huge one,
        // which the maximum limit passed by readPrefix might still admit.
        if (info.st_size < 0 || static_cast<std::uintmax_t> (info.st_size) > sizeLimit)
            return ReadStatus::tooLarge;

        bytes.resize (limit);
        std::size_t done = 0;
        // A single read may return fewer bytes than asked for, so reading goes on until the limit
        // or the end of the file. EINTR means a signal arrived before anything was read, and the
        // call is simply repeated.
        while (done < limit)
        {
            const auto got = ::read (file.fd, bytes.data() + done, limit - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return ReadStatus::readError;
            if (got == 0)
                break;
            done += static_cast<std::size_t> (got);
        }
        bytes.resize (done);
        return ReadStatus::ok;
    }

    // Gives different spellings of one folder the same text: "/a/b", "/a/b/" and "/a/./b" all
    // become "/a/b/". It works on the text alone and does not resolve symbolic links.
    std::string folderKey (const std::filesystem::path& folder)
    {
        return detail::fromFsPath (folder.lexically_normal() / "");
    }

    // Calls `visit` with the entries of `folder` (at most kMaxFolderEntries of them) until it
    // returns false.
    template <typename Visit> void visitFolder (const std::filesystem::path& folder, Visit visit)
    {
        std::error_code error;
        std::filesystem::directory_iterator it (folder, std::filesystem::directory_options::skip_permission_denied,
                                                error);
        // `error` is tested before the iterator is used, so a folder that cannot be opened behaves
        // like an empty one, and a failure midway ends the scan quietly. Entries that `visit`
        // ignores count towards the limit too.
        for (std::size_t examined = 0;
             ! error && it != std::filesystem::directory_iterator() && examined < kMaxFolderEntries;
             it.increment (error), ++examined)
            if (! visit (*it))
                return;
    }

    // Follows symbolic links, so a link to a regular file passes. An entry whose status cannot be
    // read counts as not regular.
    bool isRegularEntry (const std::filesystem::directory_entry& entry)
    {
        std::error_code error;
        return entry.is_regular_file (error) && ! error;
    }

    // The product and name lines of a preset file, read from its first kHeaderPrefixBytes.
    bool readHeader (const std::filesystem::path& file, std::string& product, std::string& name)
    {
        std::string prefix;
        std::size_t pos = 0;
        return Store::readPrefix (file, kHeaderPrefixBytes, prefix) &&
               detail::parseHeaderLines (prefix, pos, product, name).ok();
    }
} // namespace

std::string presetFileName (std::string_view cleanedName)
{
    return fileStemFor (cleanedName) + std::string (kExtension);
}

bool hasPresetExtension (std::string_view fileName) noexcept
{
    // The strict comparison refuses a name that is nothing but the extension. It also comes first
    // so that the subtraction cannot wrap on short names.
    return fileName.size() > kExtension.size() &&
           detail::equalsIgnoringAsciiCase (fileName.substr (fileName.size() - kExtension.size()), kExtension);
}

namespace detail
{
    // `found` is written only on a match; writePreset relies on that to keep its own path. If
    // several spellings exist, the first in directory order is taken, and that order is
    // unspecified.
    bool findFileIgnoringCase (const std::filesystem::path& folder, std::string_view fileName,
                               std::filesystem::path& found)
    {
        bool matched = false;
        visitFolder (folder,
                     [&] (const std::filesystem::directory_entry& entry)
                     {
                         // The name is compared first, so the file type is looked up only for a
                         // matching name.
                         matched = detail::equalsIgnoringAsciiCase (fromFsPath (entry.path().filename()), fileName) &&
                                   isRegularEntry (entry);
                         if (matched)
                             found = entry.path();
                         return ! matched;
                     });
        return matched;
    }
} // namespace detail

bool Store::readPrefix (const std::filesystem::path& path, std::size_t limit, std::string& bytes)
{
    try
    {
        // The largest size_t as size limit means a file is never refused for its length here, as
        // only its start is wanted. An empty file counts as failure.
        return readRegularFile (path, limit, static_cast<std::size_t> (-1), bytes) == ReadStatus::ok && ! bytes.empty();
    }
    catch (...)
    {
        bytes.clear();
        return false;
    }
}

std::vector<Entry> Store::list() const
{
    std::vector<Entry> entries;
    try
    {
        // Shared by all folders and keyed by the lower-cased name, so "Pad" in a later folder is
        // hidden by "pad" in an earlier one.
        std::unordered_set<std::string> seen;
        for (const auto& folder : directories)
        {
            std::filesystem::path folderPath;
            if (! detail::toFsPath (folder, folderPath))
                continue;

            visitFolder (folderPath,
                         [&] (const std::filesystem::directory_entry& entry)
                         {
                             // Returning false only ends the scan of this folder; the same test
                             // after visitFolder ends the loop over the folders.
                             if (entries.size() >= kMaxCollected)
                                 return false;

                             const auto fileName = detail::fromFsPath (entry.path().filename());
                             std::string fileProduct, name;
                             // The conditions run from cheap to costly, so a file is opened only
                             // once its extension and type fit. Returning true passes over the
                             // entry and carries on.
                             if (! hasPresetExtension (fileName) || ! isRegularEntry (entry) ||
                                 ! readHeader (entry.path(), fileProduct, name) || fileProduct != product)
                                 return true;

                             if (seen.insert (asciiLowered (name)).second)
                                 entries.push_back ({ std::move (name), detail::fromFsPath (entry.path()) });
                             return true;
                         });
            if (entries.size() >= kMaxCollected)
                break;
        }

        // Sorting precedes the cut, so the names dropped are the last in sorted order, not
        // whichever the directories gave last. Comparing lower-cased text puts "alpha" before
        // "Beta", where plain bytes would do the opposite.
        std::sort (entries.begin(), entries.end(),
                   [] (const Entry& a, const Entry& b)
                   {
                       const auto la = asciiLowered (a.name), lb = asciiLowered (b.name);
                       if (la != lb)
                           return bytesLess (la, lb);
                       return bytesLess (a.name, b.name);
                   });
        if (entries.size() > kMaxListed)
            entries.resize (kMaxListed);
    }
    catch (...)
    {
        // An exception part way yields an empty list, not a partial one.
        entries.clear();
    }
    return entries;
}

// Accepts a path only if it names an existing regular file with the preset extension directly
// inside one of the folders; a file in a subfolder is refused. `file` is set only on success.
bool Store::ownedFile (std::string_view path, std::filesystem::path& file) const
{
    if (path.empty())
        return false;

    // Refuses ".." as a path component before folderKey sees it, since normalising would fold it
    // away by text even where the folder before it is a link. "a/../b" is tested as "a", ".." and
    // "b", while a name such as "a..b" passes this step. For the last part `end` is the size, so
    // `start` goes one beyond it and the loop ends.
    for (std::size_t start = 0; start <= path.size();)
    {
        const auto end = std::min (path.find_first_of ("/\\", start), path.size());
        if (path.substr (start, end - start) == "..")
            return false;
        start = end + 1;
    }

    try
    {
        std::filesystem::path candidate;
        if (! detail::toFsPath (path, candidate))
            return false;

        const auto fileName = detail::fromFsPath (candidate.filename());
        if (fileName.empty() || fileName == "." || fileName == ".." || ! hasPresetExtension (fileName))
            return false;

        const auto parent = folderKey (candidate.parent_path());
        bool inside = false;
        for (const auto& folder : directories)
        {
            std::filesystem::path folderPath;
            if (detail::toFsPath (folder, folderPath) && folderKey (folderPath) == parent)
            {
                inside = true;
                break;
            }
        }

        std::error_code error;
        if (! inside || ! std::filesystem::is_regular_file (std::filesystem::status (candidate, error)) || error)
            return false;

        file = std::move (candidate);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

Result Store::load (std::string_view path, Preset& preset) const
{
    // Reset first, so that a refusal before parsing leaves no values from an earlier load.
    preset = Preset {};
    try
    {
        std::filesystem::path file;
        if (! ownedFile (path, file))
            return Result::failure (code::notOwned, message::notOwned);

        std::error_code error;
        // ownedFile has just seen a regular file here; if it has disappeared since, the answer is
        // missing and not unreadable.
        if (! std::filesystem::is_regular_file (std::filesystem::status (file, error)) || error)
            return Result::failure (code::missing, message::missing);

        std::string bytes;
        // One byte more than allowed is requested so that a file that grew after its size was
        // checked shows up as too large, instead of being cut off and parsed.
        switch (readRegularFile (file, kMaxFileBytes + 1, kMaxFileBytes, bytes))
        {
            case ReadStatus::ok:
                break;
            case ReadStatus::tooLarge:
                return Result::failure (code::tooLarge, message::fileTooLarge);
            case ReadStatus::cannotOpen:
            case ReadStatus::notRegular:
            case ReadStatus::readError:
                return Result::failure (code::unreadable, message::unreadable);
        }
        if (bytes.size() > kMaxFileBytes)
            return Result::failure (code::tooLarge, message::fileTooLarge);

        return parsePreset (bytes, product, preset);
    }
    catch (...)
    {
        preset = Preset {};
        return Result::failure (code::unreadable, message::unreadable);
    }
}

bool Store::existingFor (std::string_view name, Entry& entry) const
{
    try
    {
        std::string cleaned;
        if (! validateName (name, cleaned).ok())
            return false;

        const auto fileName = presetFileName (cleaned);
        for (const auto& folder : directories)
        {
            std::filesystem::path candidate;
            if (! detail::childPath (folder, fileName, candidate))
                continue;

            std::error_code error;
            // The exact spelling is tried first, so where "pad" and "Pad" are separate files the
            // requested one is chosen.
            const bool exact = std::filesystem::is_regular_file (std::filesystem::status (candidate, error)) && ! error;
            if (! exact && ! detail::findFileIgnoringCase (candidate.parent_path(), fileName, candidate))
                continue;

            entry.path = detail::fromFsPath (candidate);
            // The cleaned name is the fallback when the header cannot be read. Such a file still
            // counts as existing, as does one of another product, so a save without overwrite will
            // not replace it. The stored name can differ from the requested one, because "A:B" and
            // "A?B" share a file.
            entry.name = cleaned;

            std::string fileProduct, stored;
            if (readHeader (candidate, fileProduct, stored))
                entry.name = std::move (stored);
            return true;
        }
        return false;
    }
    catch (...)
    {
        return false;
    }
}
} // namespace ostrel::presets
