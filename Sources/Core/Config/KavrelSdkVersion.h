#pragma once

// The library's version, "<major>.<minor>.<patch>", fixed by the build (the project version). Any thread.
const char* KavrelSdkVersion();
