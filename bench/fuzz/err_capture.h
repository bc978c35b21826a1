// Standard error caught in memory, for the fuzz targets that check what a
// parser writes there (messages hold no control character, and so on).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzzerr {

// A memory file standing in for standard error; made once.
inline int Capture() {
  static int fd = memfd_create("kivos-fuzz-errors", 0);
  if (fd < 0) std::abort();
  return fd;
}

// Runs f with standard error going into memory; what it wrote.
template <typename F>
std::string CapturingErrors(F f) {
  int capture = Capture();
  int saved = dup(2);
  ftruncate(capture, 0);
  lseek(capture, 0, SEEK_SET);
  dup2(capture, 2);
  f();
  dup2(saved, 2);
  close(saved);
  std::string text(static_cast<size_t>(lseek(capture, 0, SEEK_END)), '\0');
  if (!text.empty() && pread(capture, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
  return text;
}

}  // namespace fuzzerr
