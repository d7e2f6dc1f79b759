// giflib's error codes in words, for the writer's messages and the reader's.
#pragma once
#include <string>

namespace gif {

// giflib's error code in words (giflib's own GifErrorString has none for
// some codes it returns, 0 among them).
std::string why(int code);

}  // namespace gif
