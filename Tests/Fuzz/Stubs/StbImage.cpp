// The decoder the library links (Debian's libstb) is built from this same header without
// instrumentation; built here, the fuzzer sees its branches and AddressSanitizer its memory accesses.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
