# Warnings for our own sources. JUCE's sources are compiled without them (and never with
# -Werror: GCC 12 warns inside JUCE headers at -O3).
add_library(vlk_warnings INTERFACE)
target_compile_options(vlk_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
    -Wno-missing-field-initializers)
