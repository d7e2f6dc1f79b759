#include "hosts/web/keys.h"

#include "hosts/shared/input/pckeys.h"

#include <iterator>

namespace web {

namespace {

struct Named {
  std::string_view key;
  int pc;
};

// The keys the browser names, with the keypad's without Num Lock among them:
// the browser reports those as the cursor keys they stand for.
constexpr Named named[] = {
    {"Enter", pckeys::enter},    {"Backspace", pckeys::backspace}, {"Tab", pckeys::tab},
    {"Escape", pckeys::esc},     {"ArrowUp", pckeys::up},          {"ArrowDown", pckeys::down},
    {"ArrowLeft", pckeys::left}, {"ArrowRight", pckeys::right},    {"Home", pckeys::home},
    {"End", pckeys::end},        {"PageUp", pckeys::pageup},       {"PageDown", pckeys::pagedown},
    {"Insert", pckeys::insert},  {"Delete", pckeys::del},          {"Clear", pckeys::centre},
    {"F1", pckeys::fkey(1)},     {"F2", pckeys::fkey(2)},          {"F3", pckeys::fkey(3)},
    {"F4", pckeys::fkey(4)},     {"F5", pckeys::fkey(5)},          {"F6", pckeys::fkey(6)},
    {"F7", pckeys::fkey(7)},     {"F8", pckeys::fkey(8)},          {"F9", pckeys::fkey(9)},
    {"F10", pckeys::fkey(10)},   {"F11", pckeys::fkey(11)},        {"F12", pckeys::fkey(12)},
};

// Named by no PC key, but by the page's own.
constexpr std::string_view hostnames[] = {"Pause", "Cancel"};

}  // namespace

std::string_view keyname(int i) {
  constexpr int n = static_cast<int>(std::size(named));
  if (i >= 0 && i < n) return named[i].key;
  if (i >= n && i - n < static_cast<int>(std::size(hostnames))) return hostnames[i - n];
  return {};
}

int pckey(std::string_view key, int mods) {
  if (mods & metamod) return -1;
  for (const Named& n : named)
    if (n.key == key) return n.pc;
  if (key.size() != 1) return -1;  // a modifier, a dead key, or a character outside ASCII
  const auto ch = static_cast<unsigned char>(key[0]);
  if (mods & ctrlmod) return mods & altmod ? -1 : pckeys::ctrl(static_cast<char>(ch));
  return pckeys::printable(ch);
}

Hostkey hostkey(std::string_view key, int mods) {
  const bool ctrl = mods & ctrlmod, alt = mods & altmod;
  if (alt && !ctrl && key == "Enter") return Hostkey::fullscreen;
  if (ctrl && key == "F9") return Hostkey::slower;
  if (ctrl && key == "F10") return Hostkey::faster;
  const bool shift = mods & shiftmod;
  if (ctrl && shift && (key == "F8" || key == "F5")) return Hostkey::record;
  if (ctrl && key == "F8") return Hostkey::screenshot;
  if (ctrl && (key == "Pause" || key == "Cancel")) return Hostkey::brk;
  if (key == "Pause") return Hostkey::pause;
  return Hostkey::none;
}

}  // namespace web
