# Writes the bytes of the file IN as a C++ header OUT: the window's icon,
# a PNG, as windowicon::png and windowicon::size.
#   cmake -DIN=FILE -DOUT=HEADER -P embed.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR n "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.new "// Made by hosts/window/embed.cmake from the icon lumivex-replay drew.\n#pragma once\n#include <cstddef>\nnamespace windowicon {\ninline constexpr unsigned char png[] = {\n${bytes}\n};\ninline constexpr std::size_t size = ${n};\n}  // namespace windowicon\n")
file(RENAME ${OUT}.new ${OUT})
