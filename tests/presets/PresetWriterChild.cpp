// Rewrites one file forever, alternating between two texts, until it is killed. It writes one
// byte to its standard output once the first rewrite is complete, so the atomic writer test
// kills it at random moments of the rewriting rather than of its start-up.
#include "shared/presets/AtomicFile.h"

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;

    std::string texts[2];
    for (int i = 0; i < 2; ++i)
    {
        std::ifstream in (argv[2 + i], std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        texts[i] = bytes.str();
    }

    for (unsigned n = 0;; ++n)
    {
        if (! ostrel::presets::writeTextFileAtomic (argv[1], texts[n % 2]))
            return 1;
        if (n == 0 && ::write (STDOUT_FILENO, "r", 1) != 1)
            return 1;
    }
}
