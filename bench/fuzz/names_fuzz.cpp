// A libFuzzer target for the short-name rules and the resolution of DOS
// paths. The input is a list of host names (split at NUL bytes) and, after a
// line "\n--\n", DOS paths (one a line). It checks that
//   - every name of a directory gets one short name, a valid 8.3 name, no
//     two alike, and the same whatever order the directory lists them in;
//   - a name that keeps itself keeps its own name unless a case twin holds
//     it, and a long name whose readable alias (form 1) no other name
//     proposes or keeps gets that alias; of several that propose one, the
//     byte-smallest gets it when no kept name holds it;
//   - a short name depends only on the names it clashes with: the names
//     joined to it through shared forms, listed alone, get the names they
//     get among all the others;
//   - a DOS path never resolves to a host path outside the drive's root,
//     and a path of more than 255 characters is never entered.
// Built by scripts/fuzz.sh with clang (-fsanitize=fuzzer,address,undefined).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

// Forms looked at for the clashes between names: the kept name and the
// aliases of forms 1 to 12 (the rounds hand out forms of 10 and more in
// host-name order only after nine lost rounds).
constexpr int formsLooked = 12;

// Union-find over the names, joined where any of their forms are alike.
static size_t rootOf(std::vector<size_t>& up, size_t i) {
  while (up[i] != i) i = up[i] = up[up[i]];
  return i;
}

static void checkNames(const std::vector<std::string>& names) {
  size_t n = names.size();
  DirTable t = tableOf(names);
  std::vector<std::string> got(n);
  std::set<std::string> seen;
  for (size_t i = 0; i < n; ++i) {
    got[i] = shortOf(t, i);
    if (got[i].empty() || !dosValid83(got[i])) std::abort();
    if (!seen.insert(got[i]).second) std::abort();
    if (dosTableFind(t, got[i]) != static_cast<int>(i)) std::abort();
    if (dosTableFindExact(t, names[i]) != static_cast<int>(i)) std::abort();
  }
  // The same names listed in reverse order, and rotated by a third, get the
  // same short names.
  for (size_t shift : {size_t{0}, n / 3 + 1}) {
    std::vector<std::string> order(n);
    for (size_t i = 0; i < n; ++i) order[(n - 1 - i + shift) % n] = names[i];
    DirTable r = tableOf(order);
    for (size_t i = 0; i < n; ++i)
      if (shortOf(r, (n - 1 - i + shift) % n) != got[i]) std::abort();
  }
  // Every form of every name, and who proposes or keeps it.
  std::map<std::string, std::vector<size_t>> byForm;
  std::vector<std::string> kept(n), readable(n);
  char buf[12];
  for (size_t i = 0; i < n; ++i) {
    int len;
    if (dosKeeperName(names[i], buf, len)) {
      kept[i] = std::string(buf, len);
      byForm[kept[i]].push_back(i);
    }
    readable[i] = std::string(buf, dosAliasName(names[i], 1, buf));
    for (int f = 1; f <= formsLooked; ++f) {
      std::vector<size_t>& who = byForm[std::string(buf, dosAliasName(names[i], f, buf))];
      if (who.empty() || who.back() != i) who.push_back(i);
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (!kept[i].empty()) {
      // A kept name stays its own unless a byte-smaller case twin keeps it.
      bool twin = false;
      for (size_t j : byForm[kept[i]]) twin = twin || (j != i && kept[j] == kept[i] && names[j] < names[i]);
      if (!twin && got[i] != kept[i]) std::abort();
      continue;
    }
    // The readable alias goes to the byte-smallest long name proposing it,
    // unless a kept name holds it or a kept name (a case twin that lost)
    // proposes it too.
    bool contested = false, smallest = true;
    for (size_t j : byForm[readable[i]]) {
      if (j == i) continue;
      if (!kept[j].empty()) contested = true;
      if (names[j] < names[i]) smallest = false;
    }
    if (!contested && smallest && got[i] != readable[i]) std::abort();
  }
  // The names joined through shared forms, alone, get the same names.
  std::vector<size_t> up(n);
  for (size_t i = 0; i < n; ++i) up[i] = i;
  for (const auto& [form, who] : byForm)
    for (size_t k = 1; k < who.size(); ++k) up[rootOf(up, who[k])] = rootOf(up, who[0]);
  std::map<size_t, std::vector<size_t>> groups;
  for (size_t i = 0; i < n; ++i) groups[rootOf(up, i)].push_back(i);
  if (groups.size() == 1) return;
  for (const auto& [root, members] : groups) {
    std::vector<std::string> alone;
    for (size_t i : members) alone.push_back(names[i]);
    DirTable a = tableOf(alone);
    for (size_t k = 0; k < members.size(); ++k)
      if (shortOf(a, k) != got[members[k]]) std::abort();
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
