// Every editor reads the per-user settings file when it opens. The window's tests keep HOME and
// XDG_CONFIG_HOME in a temporary folder of their own for the whole run, so no test depends on
// the settings of whoever runs it or writes into them.
#include "support/SettingsHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
class PrivateSettingsHome : public ::testing::Environment
{
public:
    void SetUp() override { home.emplace(); }
    void TearDown() override { home.reset(); }

private:
    std::optional<vlk::test::TemporarySettingsHome> home;
};

[[maybe_unused]] auto* const privateHome = ::testing::AddGlobalTestEnvironment (new PrivateSettingsHome);
} // namespace
