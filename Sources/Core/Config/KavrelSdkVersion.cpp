/*
 * Returns the version string the build defines, and refuses to compile without it.
 */
#include "Sources/Core/Config/KavrelSdkVersion.h"

#ifndef KAVREL_SDK_VERSION
#error "KAVREL_SDK_VERSION comes from the project version; build through CMake"
#endif

const char* KavrelSdkVersion() { return KAVREL_SDK_VERSION; }
