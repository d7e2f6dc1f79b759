// A file or folder of this test process's own in the test temporary
// directory, removed when it goes out of scope. CTest runs every case as a
// process of its own, many at once, so a fixed name would be written by two
// cases at the same time.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

struct Scratch {
  const std::string path;
  explicit Scratch(const std::string& name) : path(::testing::TempDir() + std::to_string(::getpid()) + "-" + name) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

// An empty folder of the same kind; path ends in '/'.
struct ScratchDir : Scratch {
  explicit ScratchDir(const std::string& name) : Scratch(name + "/") { std::filesystem::create_directories(path); }
};
