/*
 * One float shared by the whole process, handed out by reference.
 */
#include "PanelPalette.h"

namespace vlk::hw
{
float& effectsLevelStore()
{
    static float level = 1.0f;
    return level;
}
} // namespace vlk::hw
