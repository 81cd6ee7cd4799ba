#pragma once
// Included once by each test program that runs the browser engine.
#if defined(__SANITIZE_ADDRESS__)
// The browser engine's own code (not built with the sanitizer) frees some objects with a
// sized delete of another size; that is the engine's habit, not a fault of ours.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
