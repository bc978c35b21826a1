// A libFuzzer target for the short-name rules and the resolution of DOS
// paths. The input is a list of host names (split at NUL bytes) and, after a
// line "\n--\n", DOS paths (one a line). It checks that
//   - every name of a directory gets one short name, a valid 8.3 name, no
//     two alike, and the same whatever order the directory lists them in;
//   - a name that proposes no alias of any other name keeps its short name
//     when the others go (its short name depends on the names it clashes
//     with only);
//   - a DOS path never resolves to a host path outside the drive's root,
//     and a path of more than 255 characters is never entered.
// Built by scripts/fuzz.sh with clang (-fsanitize=fuzzer,address,undefined).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos_internal.h"

static DirTable tableOf(const std::vector<std::string>& names) {
  DirTable t;
  for (const std::string& n : names) dosTableAppend(t, n, 8);
  dosAssignShortNames(t);
  return t;
}

static std::string shortOf(const DirTable& t, size_t i) {
  char buf[12];
  return std::string(buf, dosEntryShort(t, static_cast<uint32_t>(i), buf));
}

static void checkNames(const std::vector<std::string>& names) {
  DirTable t = tableOf(names);
  std::set<std::string> seen;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string s = shortOf(t, i);
    if (s.empty() || !dosValid83(s)) std::abort();
    if (!seen.insert(s).second) std::abort();
    if (dosTableFind(t, s) != static_cast<int>(i)) std::abort();
    if (dosTableFindExact(t, names[i]) != static_cast<int>(i)) std::abort();
  }
  // The same names listed in reverse order get the same short names.
  std::vector<std::string> reversed(names.rbegin(), names.rend());
  DirTable r = tableOf(reversed);
  for (size_t i = 0; i < names.size(); ++i)
    if (shortOf(r, names.size() - 1 - i) != shortOf(t, i)) std::abort();
  // A name whose candidates no other name shares keeps its short name alone.
  for (size_t i = 0; i < names.size(); ++i) {
    bool alone = true;
    char a[12], b[12];
    for (size_t j = 0; j < names.size() && alone; ++j) {
      if (i == j) continue;
      for (int f = 1; f <= 9 && alone; ++f) {
        int la = dosAliasName(names[i], f, a);
        for (int g = 1; g <= 9 && alone; ++g) {
          int lb = dosAliasName(names[j], g, b);
          if (la == lb && std::memcmp(a, b, la) == 0) alone = false;
        }
      }
      int kl;
      char k[12];
      if (dosKeeperName(names[j], k, kl)) alone = false;  // kept names may take any alias
      if (dosKeeperName(names[i], k, kl)) alone = false;
    }
    if (alone && shortOf(tableOf({names[i]}), 0) != shortOf(t, i)) std::abort();
  }
}

static std::string root;

static void checkPath(const std::string& path) {
  if (path.size() > 255) return;
  Resolved r;
  if (dosResolve(Str(path), r) != DosOk) return;
  if (r.host.compare(0, root.size(), root) != 0) std::abort();
  if (r.host.size() > root.size() && r.host[root.size()] != '/') std::abort();
  for (const DosComp& c : r.dirs)
    if (c.host.find('/') != std::string::npos || c.host == ".." || c.host == ".") std::abort();
  Str full;
  if (DosFullPath(Str(path), full) == DosOk && full.Length() > 255) std::abort();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kivos-fuzz-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  root = tmpl;
  // A small tree to resolve paths in: a long name, case twins, a directory.
  for (const char* d : {"/sub", "/sub/Long Directory Name", "/sub/deeper"}) mkdir((root + d).c_str(), 0755);
  for (const char* f : {"/sub/README.txt", "/sub/Readme.TXT", "/sub/Long Directory Name/CMakeLists.txt"}) {
    FILE* fp = fopen((root + f).c_str(), "w");
    if (fp) fclose(fp);
  }
  setenv("KIVOS_DRIVES", ("C=" + root).c_str(), 1);
  if (chdir((root + "/sub").c_str()) != 0) std::abort();
  DosStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t split = in.find("\n--\n");
  std::string namePart = in.substr(0, split);
  std::string pathPart = split == std::string::npos ? std::string() : in.substr(split + 4);
  std::vector<std::string> names;
  std::set<std::string> unique;
  size_t i = 0;
  while (i <= namePart.size() && names.size() < 64) {
    size_t j = namePart.find('\0', i);
    if (j == std::string::npos) j = namePart.size();
    std::string n = namePart.substr(i, std::min<size_t>(j - i, 255));
    i = j + 1;
    // A directory never holds ".", "..", an empty name, a '/' or twice the same name.
    if (n.empty() || n == "." || n == ".." || n.find('/') != std::string::npos || !unique.insert(n).second) continue;
    names.push_back(n);
  }
  if (!names.empty()) checkNames(names);
  size_t k = 0;
  while (k < pathPart.size()) {
    size_t e = pathPart.find('\n', k);
    if (e == std::string::npos) e = pathPart.size();
    checkPath(pathPart.substr(k, e - k));
    k = e + 1;
  }
  return 0;
}
