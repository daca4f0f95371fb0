#include "VelkorLnf.h"

namespace vlk::ui
{
VelkorLnf::~VelkorLnf() = default;
} // namespace vlk::ui
