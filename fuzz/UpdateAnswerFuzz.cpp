// libFuzzer target for the update service's answer reader, which takes outside text through the
// framework's JSON parser. Whatever it accepts must name a well-formed version and only
// acceptable web addresses; the version order must stay a strict order on what it returns.
#include "shared/updates/AnswerReader.h"
#include "shared/updates/VersionOrder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace detail = ostrel::updates::detail;

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto answer = detail::readAnswer (data, size);
    if (! answer)
        return 0;

    require (size <= detail::kMaxAnswerBytes, "answer within the size limit");
    require (detail::isVersionText (answer->latest), "latest is a version text");
    require (answer->page.isEmpty() || detail::isWebAddress (answer->page), "page is an https address");
    require (answer->download.isEmpty() || detail::isWebAddress (answer->download), "download is an https address");

    const auto& latest = answer->latest;
    require (! detail::isNewerVersion (latest, latest), "a version is not newer than itself");
    for (const auto* current : { "1.2.2", "1", "0.0.0.1", "99999999999999999999", "1.2.2b" })
        require (! (detail::isNewerVersion (latest, current) && detail::isNewerVersion (current, latest)),
                 "newer one way only");
    return 0;
}
