// Every editor reads the per-user settings file when it opens, and files presets under the data
// home. The window's tests keep HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in a temporary folder of
// their own for the whole run, so no test depends on the settings of whoever runs it or writes
// into them or into their presets.
#include "support/SettingsHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
class PrivateSettingsHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home.emplace();
        dataHome.emplace ("XDG_DATA_HOME",
                          home->homeFolder().getChildFile (".local/share").getFullPathName().toStdString());
    }
    void TearDown() override
    {
        dataHome.reset();
        home.reset();
    }

private:
    std::optional<vlk::test::TemporarySettingsHome> home;
    std::optional<vlk::test::ScopedEnv> dataHome;
};

[[maybe_unused]] auto* const privateHome = ::testing::AddGlobalTestEnvironment (new PrivateSettingsHome);
} // namespace
