// The sanitizers' defaults, compiled into every program of a VLK_SANITIZE build: the framework's
// findings that we leave alone stay suppressed however a program starts (ctest in any folder, by
// hand, or as a test's child process). Options set in the environment are read after these, so
// they still win where they name the same option. The paths are quoted: a space, comma or colon,
// which a checkout's path may hold, would otherwise end the option.
extern "C"
{
    __attribute__ ((visibility ("default"), used)) const char* __ubsan_default_options()
    {
        return "halt_on_error=1:print_stacktrace=1:suppressions=\"" VLK_UBSAN_SUPPRESSIONS "\"";
    }

    __attribute__ ((visibility ("default"), used)) const char* __lsan_default_options()
    {
        return "suppressions=\"" VLK_LSAN_SUPPRESSIONS "\"";
    }
}
