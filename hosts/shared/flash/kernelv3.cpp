// The regions' kernel built for processors with AVX2 (x86-64-v3); kernel.cpp
// picks it where the processor has it.
#define OPS v3
#include "hosts/shared/flash/kernelbody.h"
