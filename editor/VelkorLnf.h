#pragma once

#include "shared/toolkit/GlassLookAndFeel.h"

namespace vlk::ui
{
// The window's look: the toolkit's glass style, which the editor puts in the product's copper
// accent when it builds it.
class VelkorLnf : public trelo4::glass::GlassLookAndFeel
{
public:
    ~VelkorLnf() override;
};
} // namespace vlk::ui
