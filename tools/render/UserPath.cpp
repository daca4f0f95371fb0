#include "UserPath.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vlk::render
{
namespace
{
    // The system's own path of a folder: realpath(3), symlinks and ".." followed as the kernel
    // follows them; empty with `error` set when it names no folder.
    std::string resolvedFolder (const std::string& path, int& error)
    {
        char* resolved = ::realpath (path.c_str(), nullptr);
        if (resolved == nullptr)
        {
            error = errno;
            return {};
        }
        std::string folder (resolved);
        std::free (resolved);
        return folder;
    }

    // `folder` + "/" + `name`, without doubling the root's slash.
    std::string joined (const std::string& folder, const std::string& name)
    {
        return folder + (! folder.empty() && folder.back() == '/' ? "" : "/") + name;
    }

    // `path` up to its last slash, trailing slashes dropped ("/" for the root).
    std::string textBefore (const std::string& path, size_t slash)
    {
        auto folder = path.substr (0, slash);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder.empty() ? "/" : folder;
    }
} // namespace

UserPath::UserPath (std::string typed)
    : text (std::move (typed))
{
    std::string here;
    if (char* working = ::getcwd (nullptr, 0))
    {
        here = working;
        std::free (working);
    }
    // The path as typed after the working folder, for what does not resolve.
    const auto textual = text.empty() || text[0] == '/' || here.empty() ? text : joined (here, text);
    const auto slash = text.rfind ('/');
    last = slash == std::string::npos ? text : text.substr (slash + 1);
    folderName = last.empty() || last == "." || last == "..";

    if (folderName)
    {
        // The system takes it as a folder: whoever opens it meets that folder or the reason
        // there is none.
        full = text.empty() ? joined (here, {}) : textual;
        parent = textBefore (full, full.rfind ('/'));
        struct stat info
        {
        };
        error = text.empty() ? ENOENT : ::stat (full.c_str(), &info) == 0 ? 0 : errno;
        creation = error == 0 ? EISDIR : error;
        if (error == ENOENT && last.empty() && ! text.empty())
        {
            // "NAME/" with nothing at NAME: open(2) with O_CREAT says EISDIR where NAME's folder
            // stands, since the slash asks for a folder it will not create.
            auto name = full;
            while (name.size() > 1 && name.back() == '/')
                name.pop_back();
            const auto cut = name.rfind ('/');
            const auto component = name.substr (cut + 1);
            int unresolved = 0;
            if (component != "." && component != ".." &&
                ! resolvedFolder (name.substr (0, cut + 1), unresolved).empty())
                creation = EISDIR;
        }
        return;
    }

    // Everything before the last slash is the system's to resolve; the name stays as typed.
    parent = resolvedFolder (slash == std::string::npos ? std::string (".") : text.substr (0, slash + 1), error);
    if (error != 0)
    {
        full = textual;
        parent = textBefore (full, full.rfind ('/'));
    }
    else
    {
        full = joined (parent, last);
    }
    creation = error;
}

UserPath::Destination UserPath::destination() const
{
    std::filesystem::path at = full;
    for (int hops = 0;; ++hops)
    {
        struct stat link
        {
        };
        if (::lstat (at.c_str(), &link) != 0 || ! S_ISLNK (link.st_mode))
        {
            int unresolved = 0;
            const auto folder = resolvedFolder (at.parent_path().string(), unresolved);
            return { unresolved == 0 ? joined (folder, at.filename().string()) : at.string() };
        }
        if (hops == 40) // the kernel's limit
            return { at.string(), ELOOP, {} };
        // The kernel's rule (may_follow_link): a link is followed by its owner, or where its
        // folder is not both sticky and world-writable, or where the folder's owner owns it.
        const auto folder = at.parent_path();
        struct stat place
        {
        };
        if (link.st_uid != ::geteuid() && ::stat (folder.c_str(), &place) == 0 &&
            (place.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH) && place.st_uid != link.st_uid)
            return { at.string(), EACCES,
                     (hops == 0 ? std::string ("is") : "leads through " + at.string() + ",") +
                         " another user's symlink in the sticky folder " + folder.string() +
                         ", which only its owner may follow" };
        std::error_code unread;
        const auto to = std::filesystem::read_symlink (at, unread);
        if (unread)
            return { at.string() };
        at = to.is_absolute() ? to : folder / to;
    }
}

std::string UserPath::plantedLink() const
{
    const auto to = destination();
    return to.refusal.empty() ? std::string() : to.refusal + reason (to.error);
}

bool UserPath::sameFile (const UserPath& other) const
{
    const auto one = destination().path, two = other.destination().path;
    struct stat first
    {
    }, second {};
    return one == two || (::stat (one.c_str(), &first) == 0 && ::stat (two.c_str(), &second) == 0 &&
                          first.st_dev == second.st_dev && first.st_ino == second.st_ino);
}

std::string UserPath::extension() const
{
    const auto dot = last.rfind ('.');
    return dot == std::string::npos ? std::string() : last.substr (dot);
}

juce::File UserPath::file() const
{
    return juce::File::createFileWithoutCheckingPath (bytesAsString (full.data(), full.size()));
}

std::string UserPath::reason (int error)
{
    return " (" + std::generic_category().message (error) + ")";
}

bool UserPath::isUtf8 (const std::string& bytes) noexcept
{
    const auto* s = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* end = s + bytes.size();
    while (s < end)
    {
        const unsigned c = *s++;
        if (c < 0x80)
            continue;
        int more = 0;
        unsigned code = 0, least = 0;
        if ((c & 0xe0) == 0xc0)
            more = 1, code = c & 0x1f, least = 0x80;
        else if ((c & 0xf0) == 0xe0)
            more = 2, code = c & 0x0f, least = 0x800;
        else if ((c & 0xf8) == 0xf0)
            more = 3, code = c & 0x07, least = 0x10000;
        else
            return false;
        if (end - s < more)
            return false;
        for (int k = 0; k < more; ++k, ++s)
        {
            if ((*s & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (*s & 0x3fu);
        }
        // No overlong form, no surrogate, nothing past U+10FFFF.
        if (code < least || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return false;
    }
    return true;
}

juce::String UserPath::bytesAsString (const char* bytes, size_t size)
{
    // Between two pointers of the framework's own encoding the bytes are copied as they are.
    return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + size));
}
} // namespace vlk::render
