#pragma once

#include <string>

// Hands a folder, a file or a URL to the desktop's opener (xdg-open), as the file manager's
// "reveal" and a link's click do. Any thread; returns at once.
namespace vlk::platform
{
// Starts xdg-open with `target` as its one argument: no shell, so quotes, "$" and backquotes
// in a path stay text; not waited for, and reaped so it never lingers as a zombie. False when
// nothing was started: an empty target, one starting with "-" (xdg-open would read it as an
// option), no xdg-open on PATH, or a failed fork. Whatever the opener does next is not seen.
bool openWithDesktop (const std::string& target);
} // namespace vlk::platform
