#pragma once

#include <cstddef>

// Tests only: how many answers this thread has parsed in its own first arena block (a parse that finds the
// block held starts its arena on the heap and is not counted).
size_t KavrelAdResponseParsesInThreadBlockForTesting();
