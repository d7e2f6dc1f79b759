#include "hosts/shared/flash/kernel.h"

#include <cstdlib>
#include <cstring>

#define OPS any
#include "hosts/shared/flash/kernelbody.h"

namespace flash::kernel {

#if !(defined(__x86_64__) && defined(LUMIVEX_KERNEL_V3))
// Without the AVX2 build (another processor, or a compiler that cannot make
// it) the one build serves.
const Ops v3 = any;
#endif

const Ops& best() {
  const char* want = std::getenv("LUMIVEX_FLASH_KERNEL");
  if (want && std::strcmp(want, "any") == 0) return any;
  if (want && std::strcmp(want, "v3") == 0) return v3;
#if defined(__x86_64__) && defined(LUMIVEX_KERNEL_V3)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("fma")) return v3;
#endif
  return any;
}

}  // namespace flash::kernel
