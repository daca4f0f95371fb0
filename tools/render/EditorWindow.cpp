/*
 * Hosts the plug-in's editor in a real desktop window and paints it to an image. The constructor
 * sizes the editor, nests it in a holder inside the window, then pumps the message loop until it
 * shows. It throws a RenderError if either step fails, so a built object has an editor on screen
 * to play to and capture.
 */
#include "EditorWindow.h"

#include "RenderOptions.h"

namespace vlk::render
{
EditorWindow::EditorWindow (juce::AudioProcessor& processor, int width, int height)
    : plugin (processor.createEditorIfNeeded())
    , velkor (dynamic_cast<VelkorAudioProcessorEditor*> (plugin.get()))
{
    // The cast gives null both for no editor and for one of another type, so one test covers both.
    if (velkor == nullptr)
        throw RenderError ("the plug-in has no editor of its own");

    const auto size = editorSizeFor (*velkor, width, height);
    velkor->setBounds (size);
    holder.setSize (std::max (width, size.getWidth()), std::max (height, size.getHeight()));
    holder.addAndMakeVisible (*velkor);

    window.setUsingNativeTitleBar (true);
    window.setResizable (false, false);
    // The window doesn't own the holder, which is a member here; true makes the window take the
    // holder's size.
    window.setContentNonOwned (&holder, true);
    window.setTopLeftPosition (0, 0);
    window.addToDesktop();
    window.setVisible (true);

    // Showing depends on window events, so the loop runs in 10 ms slices, for 5 s at most.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (! velkor->isShowing() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    if (! velkor->isShowing())
        throw RenderError ("the window did not open on the X display");

    // The pointer rests in the display's far corner, away from the window: a control under it
    // would light up and show its tooltip in the picture.
    const auto display = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    // The bottom right corner lies one past the last pixel: a 1920x1080 display gives (1919,
    // 1079).
    juce::Desktop::setMousePosition (display.getBottomRight() - juce::Point<int> (1, 1));
}

EditorWindow::~EditorWindow()
{
    // Members are destroyed in reverse order, the editor last, so the links are cut while all of
    // them still exist.
    window.clearContentComponent();
    holder.removeChildComponent (velkor);
}

bool EditorWindow::displayAvailable()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::Rectangle<int> EditorWindow::editorSizeFor (juce::AudioProcessorEditor& editor, int width, int height)
{
    juce::Rectangle<int> bounds (width, height);
    auto* constrainer = editor.getConstrainer();
    if (constrainer == nullptr)
        return bounds;

    const auto old = editor.getLocalBounds();
    constrainer->checkBounds (bounds, old, {}, false, false, false, true);
    if (bounds.getHeight() > height)
    {
        // Starts again from the offered size, now with the bottom edge as the one dragged. At a
        // fixed 2:1 ratio, 1000x400 first becomes 1000x500, too tall, then 800x400.
        bounds = { width, height };
        constrainer->checkBounds (bounds, old, {}, false, false, true, false);
    }
    // Fitting a ratio can shift the origin, and only the size is wanted.
    return bounds.withPosition (0, 0);
}

juce::Image EditorWindow::capture()
{
    // Paints the holder and its children, so the native title bar is left out.
    return holder.createComponentSnapshot (holder.getLocalBounds(), true, 1.0f);
}
} // namespace vlk::render
