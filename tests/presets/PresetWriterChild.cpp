// Rewrites one file forever, alternating between two texts, until it is killed. The atomic
// writer test kills it at random moments.
#include "shared/presets/AtomicFile.h"

#include <fstream>
#include <iterator>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    std::string texts[2];
    for (int i = 0; i < 2; ++i)
    {
        std::ifstream in (argv[2 + i], std::ios::binary);
        texts[i].assign (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
    }

    for (unsigned n = 0;; ++n)
        if (!ostrel::presets::writeTextFileAtomic (argv[1], texts[n % 2]))
            return 1;
}
