#include "MenuLook.h"

namespace trelo4::ui
{
void showMenuInOpenersLook (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                            std::function<void (int)> onResult)
{
    auto* opener =
        options.getTargetComponent() != nullptr ? options.getTargetComponent() : options.getParentComponent();
    if (opener != nullptr)
        menu.setLookAndFeel (&opener->getLookAndFeel());

    // An empty callback would be called all the same when the menu closes.
    if (onResult)
        menu.showMenuAsync (options, std::move (onResult));
    else
        menu.showMenuAsync (options);
}
} // namespace trelo4::ui
