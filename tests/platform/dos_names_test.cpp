// Short names of host entries as a search hands them out, in one directory,
// in two directories and in a second process; the host names that new DOS
// names create; rename that never replaces; packed dates and times.
#include <sys/stat.h>

#include <algorithm>
#include <regex>
#include <set>

#include <dirent.h>

#include "platform/dos/dos_internal.h"
#include "tests/platform/dos_testutil.h"

namespace {

struct NameCase {
  const char* host;
  const char* shortName;
};

// Every entry in one directory, so no two of these clash. The three hex
// digits are the low 12 bits of the FNV-1a hash of the whole host name.
const NameCase nameCases[] = {
    {"readme.txt", "README.TXT"},          // plain 8.3 in lower case
    {"MiXeD.C", "MIXED.C"},                // in mixed case
    {"MAKEFILE", "MAKEFILE"},              // upper case, no extension
    {"Makefile.am", "MAKEFILE.AM"},        // eight and two
    {"a-b_c~d!.#%@", "A-B_C~D!.#%@"},      // every extra character a kept name may hold
    {"CMakeLists.txt", "CMA63F~1.TXT"},    // long name
    {".bashrc", "BAS5B8~1"},               // dot-file
    {".config.json", "CON9D5~1.JSO"},      // dot-file with a long extension
    {"archive.tar.gz", "ARCFFF~1.GZ"},     // several dots: the last one starts the extension
    {"a.b.c", "AB47F~1.C"},                // inner dots dropped from the base
    {"report.html", "REPEE2~1.HTM"},       // long extension
    {"my file.txt", "MYF189~1.TXT"},       // spaces dropped
    {"\xe9t\xe9.txt", "_T_6FD~1.TXT"},     // bytes that are no UTF-8
    {"\xc3\xbc" "ber.txt", "_BEA89~1.TXT"},  // one UTF-8 character is one '_'
    {"a\x01" "b", "A_BFEF~1"},             // control character
    {"tab\there.doc", "TAB385~1.DOC"},     // a tab
    {"$`;&'()", "___A2A~1"},               // shell characters
    {"it's (1).txt", "IT_9BE~1.TXT"},
    {"a;b&c.$x", "A_B78C~1._X"},
    {"...", "C19~1"},                      // nothing of the base is left
    {"x.", "XA0B~1"},                      // empty extension
};

TEST_F(DosTest, ShortNamesOfHostNames) {
  for (const NameCase& c : nameCases) tmp.Write(std::string("names/") + c.host, "x");
  std::map<std::string, std::string> got = ShortNamesOf("C:\\NAMES\\");
  EXPECT_EQ(got.size(), std::size(nameCases));
  for (const NameCase& c : nameCases) EXPECT_EQ(got[c.host], c.shortName) << "host name \"" << c.host << "\"";
  // A name that is no 8.3 name reaches the host name it spells, in any
  // case, code page 437 against UTF-8.
  const std::pair<const char*, const char*> byLongName[] = {
      {"C:\\NAMES\\CMakeLists.txt", "CMakeLists.txt"},
      {"c:\\names\\CMAKELISTS.TXT", "CMakeLists.txt"},
      {"C:\\NAMES\\\x81" "ber.txt", "\xc3\xbc" "ber.txt"},  // code page 437 small u-umlaut
      {"C:\\NAMES\\\x9a" "BER.TXT", "\xc3\xbc" "ber.txt"},  // and its capital
      {"C:\\NAMES\\my FILE.txt", "my file.txt"},
  };
  for (const auto& [dos, host] : byLongName) {
    uint16_t attr;
    EXPECT_EQ(DosGetAttr(Str(dos), attr), DosOk) << dos;
    EXPECT_EQ(HostBase(DosHostPath(Str(dos))), host) << dos;
  }
}

// FNV-1a over the bytes of a host name, as the aliases use it.
static uint32_t Fnv1a(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

static std::string Sorted(std::vector<std::string> v, size_t i) {
  std::sort(v.begin(), v.end());
  return v[i];
}

TEST_F(DosTest, ShortNamesThatClashInOneDirectory) {
  // Two names that upper-case alike: the byte-smaller host name keeps the
  // 8.3 name, the other gets an alias.
  tmp.Write("case/Readme.TXT", "1");
  tmp.Write("case/README.txt", "2");
  std::map<std::string, std::string> want = {{"README.txt", "README.TXT"}, {"Readme.TXT", "REA341~1.TXT"}};
  EXPECT_EQ(ShortNamesOf("C:\\CASE\\"), want);

  // Three names whose first aliases clash, and a kept name that holds the
  // first alias of a fourth: the byte-smallest of the three takes ~1, the
  // others and the fourth take their next form, which carries more bits of
  // their hash.
  std::vector<std::string> trio = ClashingNames("report ", 3);
  for (const std::string& n : trio) tmp.Write("clash/" + n, n);
  tmp.Write("clash/CMakeLists.txt", "CMakeLists.txt");
  tmp.Write("clash/CMA63F~1.TXT", "kept");
  std::map<std::string, std::string> got = ShortNamesOf("C:\\CLASH\\");
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got["CMA63F~1.TXT"], "CMA63F~1.TXT");
  EXPECT_TRUE(std::regex_match(got["CMakeLists.txt"], std::regex("CM[0-9A-F]{4}~2\\.TXT"))) << got["CMakeLists.txt"];
  std::string first = Sorted(trio, 0);
  EXPECT_TRUE(std::regex_match(got[first], std::regex("REP[0-9A-F]{3}~1\\.TXT"))) << got[first];
  for (size_t i = 1; i < 3; ++i)
    EXPECT_TRUE(std::regex_match(got[Sorted(trio, i)], std::regex("RE[0-9A-F]{4}~2\\.TXT"))) << got[Sorted(trio, i)];
  // Each short name reaches its own file.
  for (const auto& [host, shortName] : got) {
    if (host == "CMA63F~1.TXT") continue;
    uint16_t h, done;
    char buf[40];
    ASSERT_EQ(DosOpen(Str("C:\\CLASH\\" + shortName), 0, h), DosOk) << shortName;
    ASSERT_EQ(DosRead(h, buf, sizeof buf, done), DosOk);
    EXPECT_EQ(std::string(buf, done), host);
    DosClose(h);
  }

  // A crowded form gives way: forty names with one first alias get forty
  // different short names, all of them reachable.
  std::vector<std::string> crowd = ClashingNames("part ", 40);
  for (const std::string& n : crowd) tmp.Write("crowd/" + n, n);
  got = ShortNamesOf("C:\\CROWD\\");
  std::set<std::string> distinct;
  for (const auto& [host, shortName] : got) distinct.insert(shortName);
  EXPECT_EQ(distinct.size(), 40u);
  for (const auto& [host, shortName] : got) EXPECT_EQ(tmp.Read("crowd/" + host), host) << shortName;
  for (const auto& [host, shortName] : got) EXPECT_EQ(HostBase(DosHostPath(Str("C:\\CROWD\\" + shortName))), host);
}

TEST_F(DosTest, ShortNamesDependOnlyOnTheNamesTheyClashWith) {
  // The same clashing names among many unrelated ones, before and after
  // unrelated names come and go, and after one of the clashing names goes.
  std::vector<std::string> trio = ClashingNames("notes ", 3);
  for (const std::string& n : trio) tmp.Write("d/" + n, n);
  for (int i = 0; i < 300; ++i) tmp.Write("d/unrelated long name " + std::to_string(i) + ".c", "");
  std::map<std::string, std::string> before = ShortNamesOf("C:\\D\\");
  // Names whose first alias no other name proposes go; so do those that
  // clash among themselves, each of them with every name it clashes with.
  std::map<uint32_t, int> proposers;
  for (const auto& [host, shortName] : before) ++proposers[Fnv1a(host) & 0xFFF];
  int gone = 0;
  for (int i = 0; i < 300; i += 3) {
    std::string victim = "unrelated long name " + std::to_string(i) + ".c";
    if (proposers[Fnv1a(victim) & 0xFFF] != 1) continue;
    ASSERT_EQ(unlink((tmp.path + "/d/" + victim).c_str()), 0);
    before.erase(victim);
    ++gone;
  }
  EXPECT_GT(gone, 50);
  for (int i = 0; i < 200; ++i) tmp.Write("d/newcomer with a long name " + std::to_string(i) + ".h", "");
  DosInvalidateCache();
  std::map<std::string, std::string> after = ShortNamesOf("C:\\D\\");
  for (const auto& [host, shortName] : before) EXPECT_EQ(after[host], shortName) << host;
  // The names of the trio do not depend on the order the host lists them:
  // alone in a directory of their own they get the same.
  for (const std::string& n : trio) tmp.Write("alone/" + n, n);
  std::map<std::string, std::string> alone = ShortNamesOf("C:\\ALONE\\");
  for (const std::string& n : trio) EXPECT_EQ(alone[n], after[n]) << n;
}

TEST_F(DosTest, SameLongNameSameShortNameEverywhere) {
  // Different neighbours, created in a different order.
  tmp.Write("one/CMakeLists.txt", "");
  tmp.Write("one/other long name.txt", "");
  tmp.Write("two/zzz long neighbour.c", "");
  tmp.Write("two/CMakeLists.txt", "");
  tmp.Write("two/.bashrc", "");
  EXPECT_EQ(ShortNamesOf("C:\\ONE\\")["CMakeLists.txt"], "CMA63F~1.TXT");
  EXPECT_EQ(ShortNamesOf("C:\\TWO\\")["CMakeLists.txt"], "CMA63F~1.TXT");
  // A second process, starting with nothing cached.
  ChildResult child = RunChild([] {
    DosStart();
    return ShortNamesOf("C:\\TWO\\")["CMakeLists.txt"];
  });
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.out, "CMA63F~1.TXT");
}

TEST_F(DosTest, NewNamesOnTheHost) {
  tmp.Write("src/CMakeLists.txt", "project");
  tmp.Make("dest");
  ASSERT_EQ(ShortNamesOf("C:\\SRC\\")["CMakeLists.txt"], "CMA63F~1.TXT");
  uint16_t h;
  // A short name handed out for a long name creates the long name.
  ASSERT_EQ(DosCreate(Str("C:\\DEST\\CMA63F~1.TXT"), 0, h), DosOk);
  DosClose(h);
  EXPECT_TRUE(tmp.Exists("dest/CMakeLists.txt"));
  EXPECT_FALSE(tmp.Exists("dest/cma63f~1.txt"));
  // Any other new name is created in lower case.
  ASSERT_EQ(DosCreate(Str("C:\\DEST\\NOTES.DOC"), 0, h), DosOk);
  DosClose(h);
  EXPECT_TRUE(tmp.Exists("dest/notes.doc"));
  ASSERT_EQ(DosMkDir(Str("C:\\DEST\\NEWDIR")), DosOk);
  EXPECT_TRUE(tmp.Exists("dest/newdir"));
  // Moving keeps the long name too.
  tmp.Make("moved");
  ASSERT_EQ(DosRename(Str("C:\\SRC\\CMA63F~1.TXT"), Str("C:\\MOVED\\CMA63F~1.TXT")), DosOk);
  EXPECT_EQ(tmp.Read("moved/CMakeLists.txt"), "project");
  // The new entries are found under the names they were made with.
  std::map<std::string, std::string> want = {
      {"CMakeLists.txt", "CMA63F~1.TXT"}, {"notes.doc", "NOTES.DOC"}, {"newdir", "NEWDIR"}};
  EXPECT_EQ(ShortNamesOf("C:\\DEST\\"), want);
  // A pattern is no name to create.
  EXPECT_EQ(DosCreate(Str("C:\\DEST\\*.DOC"), 0, h), DosErrPathNotFound);
  EXPECT_FALSE(tmp.Exists("dest/*.doc"));
}

TEST_F(DosTest, AHandedOutNameNeverReplacesAFileOfItsHostNameElsewhere) {
  // foo1.txt is FOO794~1.TXT beside its case twin FOO1.TXT, but FOO1.TXT in
  // a directory of its own. Creating C:\DEST\FOO794~1.TXT there must not
  // write foo1.txt, which the destination shows under another name.
  tmp.Write("src/FOO1.TXT", "upper");
  tmp.Write("src/foo1.txt", "lower");
  tmp.Write("dest/foo1.txt", "the destination's own");
  std::string alias = ShortNamesOf("C:\\SRC\\")["foo1.txt"];
  ASSERT_NE(alias, "FOO1.TXT");
  ASSERT_EQ(ShortNamesOf("C:\\DEST\\")["foo1.txt"], "FOO1.TXT");
  uint16_t h;
  ASSERT_EQ(DosCreate(Str("C:\\DEST\\" + alias), 0, h), DosOk);
  DosClose(h);
  EXPECT_EQ(tmp.Read("dest/foo1.txt"), "the destination's own");
  std::map<std::string, std::string> names = ShortNamesOf("C:\\DEST\\");
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(names["foo1.txt"], "FOO1.TXT");
}

TEST_F(DosTest, RenameNeverReplaces) {
  tmp.Write("a.txt", "first");
  tmp.Write("b.txt", "second");
  tmp.Make("sub");
  tmp.Write("Long Name.txt", "third");
  std::string alias = ShortNamesOf("C:\\")["Long Name.txt"];
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\A.TXT", "C:\\B.TXT"},
      {"C:\\A.TXT", "C:\\b.txt"},  // in another case
      {"C:\\A.TXT", "C:\\SUB"},    // onto a directory
      {"C:\\SUB", "C:\\A.TXT"},
      {"C:\\B.TXT", "C:\\" + alias},  // onto a long name through its alias
      {"C:\\B.TXT", "C:\\long name.TXT"},  // and through the long name itself
  };
  for (const auto& [from, to] : cases)
    EXPECT_EQ(DosRename(Str(from), Str(to)), DosErrAccessDenied) << from << " -> " << to;
  EXPECT_EQ(tmp.Read("a.txt"), "first");
  EXPECT_EQ(tmp.Read("b.txt"), "second");
  EXPECT_EQ(tmp.Read("Long Name.txt"), "third");
  EXPECT_TRUE(tmp.Exists("sub"));
  // A rename to a free name works, and the old name is gone.
  EXPECT_EQ(DosRename(Str("C:\\A.TXT"), Str("C:\\C.TXT")), DosOk);
  EXPECT_EQ(tmp.Read("c.txt"), "first");
  EXPECT_FALSE(tmp.Exists("a.txt"));
}

TEST(DosUpper, CodePage437Capitals) {
  // Letters with a capital of their own get it; the others the plain capital.
  const uint8_t cases[][2] = {{'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'1', '1'}, {'~', '~'},
                              {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
                              {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}, {0x85, 'A'}, {0x8A, 'E'},
                              {0xA2, 'O'}, {0xE1, 0xE1}, {0xB3, 0xB3}};
  for (const auto& c : cases) {
    uint8_t b = c[0];
    DosUpperCase(&b, 1);
    EXPECT_EQ(b, c[1]) << static_cast<int>(c[0]);
  }
}

// Which host names keep themselves as their short names: the boundaries of
// the base and the extension, the dots, and the characters allowed, each
// checked as the lookup of a short name checks them and as dosValid83 does.
TEST(KeptNames, OnlyValid83NamesOfAllowedCharactersKeepThemselves) {
  const std::pair<const char*, const char*> cases[] = {
      {"a", "A"},
      {"abcdefgh", "ABCDEFGH"},          // base of eight
      {"abcdefghi", nullptr},            // base of nine
      {"abcdefgh.txt", "ABCDEFGH.TXT"},  // twelve characters
      {"abcdefghi.tx", nullptr},         // twelve, but a base of nine
      {"a.b", "A.B"},
      {"a.bcde", nullptr},               // extension of four
      {"a.", nullptr},                   // empty extension
      {".a", nullptr},                   // empty base
      {".", nullptr},
      {"a.b.c", nullptr},                // two dots
      {"a..b", nullptr},
      {"^~!#%@-_.~_!", "^~!#%@-_.~_!"},  // every extra character
      {"a b", nullptr},                  // space
      {"a+b", nullptr},
      {"a$", nullptr},
      {"\x81.txt", nullptr},            // code page 437 or UTF-8 bytes
      {"", nullptr},
      {"abcdefghijklm", nullptr},        // longer than twelve
  };
  for (const auto& [host, kept] : cases) {
    char out[12];
    int len = -1;
    bool keeps = dosKeeperName(host, out, len);
    EXPECT_EQ(keeps, kept != nullptr) << host;
    if (keeps && kept) {
      EXPECT_EQ(std::string(out, len), kept) << host;
    }
    std::string upper = host;
    for (char& c : upper) c = static_cast<char>(dosUpper(static_cast<uint8_t>(c)));
    if (upper.size() <= 12) {
      EXPECT_EQ(dosValid83(upper), kept != nullptr) << host;
    }
  }
}

TEST(DosTime, PackAndUnpack) {
  DosDateTime dt{1992, 3, 5, 9, 7, 58};
  uint32_t packed = DosPackTime(dt);
  EXPECT_EQ(packed, (((1992u - 1980) << 9 | 3 << 5 | 5) << 16) | (9u << 11 | 7 << 5 | 29));
  DosDateTime back{};
  DosUnpackTime(packed, back);
  EXPECT_EQ(back.year, 1992);
  EXPECT_EQ(back.month, 3);
  EXPECT_EQ(back.day, 5);
  EXPECT_EQ(back.hour, 9);
  EXPECT_EQ(back.minute, 7);
  EXPECT_EQ(back.second, 58);
}

TEST_F(DosTest, DatesOutsideDosRangeAreClamped) {
  struct Case {
    const char* name;
    time_t when;
    DosDateTime want;
  };
  const Case cases[] = {
      {"old.txt", 0, {1980, 1, 1, 0, 0, 0}},                      // 1970
      {"future.txt", 7258118400 + 86400 * 400, {2107, 12, 31, 23, 59, 58}},  // 2201
      {"mid.txt", LocalTime(2001, 2, 3, 4, 5, 7), {2001, 2, 3, 4, 5, 6}},  // odd seconds round down
  };
  for (const Case& c : cases) {
    std::string path = tmp.Write(c.name, "");
    timespec ts[2] = {{c.when, 0}, {c.when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
  }
  for (const Case& c : cases) {
    SearchRec rec;
    ASSERT_EQ(DosFindFirst(Str(std::string("C:\\") + c.name), 0, rec), DosOk) << c.name;
    EXPECT_EQ(rec.packedTime, DosPackTime(c.want)) << c.name;
  }
}

}  // namespace

// The rounds of short names worked out the plain way, with a map of every
// name handed out: the rules the directory tables must give, however they
// work them out.
static std::vector<std::string> PlainRounds(const std::vector<std::string>& hosts) {
  struct Holder {
    size_t entry;
    int round;
  };
  std::map<std::string, Holder> taken;
  std::vector<size_t> pending;
  char buf[12];
  int len;
  for (size_t i = 0; i < hosts.size(); ++i) {
    if (!dosKeeperName(hosts[i], buf, len)) {
      pending.push_back(i);
      continue;
    }
    auto [it, fresh] = taken.emplace(std::string(buf, len), Holder{i, 0});
    if (fresh) continue;
    size_t loser = i;
    if (hosts[i] < hosts[it->second.entry]) std::swap(loser, it->second.entry);
    pending.push_back(loser);
  }
  for (int form = 1; !pending.empty(); ++form) {
    if (form == 10) {
      std::sort(pending.begin(), pending.end(), [&](size_t a, size_t b) { return hosts[a] < hosts[b]; });
      for (size_t i : pending)
        for (int f = 10;; ++f)
          if (taken.emplace(std::string(buf, dosAliasName(hosts[i], f, buf)), Holder{i, form}).second) break;
      break;
    }
    std::vector<size_t> next;
    for (size_t i : pending) {
      auto [it, fresh] = taken.emplace(std::string(buf, dosAliasName(hosts[i], form, buf)), Holder{i, form});
      if (fresh) continue;
      if (it->second.round == form && hosts[i] < hosts[it->second.entry]) std::swap(i, it->second.entry);
      next.push_back(i);
    }
    pending.swap(next);
  }
  std::vector<std::string> out(hosts.size());
  for (const auto& [name, h] : taken) out[h.entry] = name;
  return out;
}

TEST(ShortNameRounds, TablesGiveWhatThePlainRoundsGive) {
  // Crowded first forms (a thousand similar long names), case twins, kept
  // names that hold another name's alias of form 1 and of form 2, a case
  // twin whose own alias another name holds, and plain names around them.
  std::vector<std::string> hosts;
  for (int i = 0; i < 1000; ++i) hosts.push_back("file_with_long_name_" + std::to_string(i) + ".txt");
  for (const char* n : {"README.TXT", "readme.txt", "ReadMe.txt", "a.b", "A.B", "plain.c", "x"}) hosts.push_back(n);
  char buf[12];
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  hosts.push_back(lower(std::string(buf, dosAliasName(hosts[3], 1, buf))));
  hosts.push_back(std::string(buf, dosAliasName(hosts[7], 2, buf)));
  std::string twinAlias(buf, dosAliasName("readme.txt", 1, buf));
  for (int i = 0;; ++i) {
    std::string n = "readme note " + std::to_string(i) + ".txt";
    if (std::string(buf, dosAliasName(n, 1, buf)) == twinAlias) {
      hosts.push_back(n);
      break;
    }
  }
  for (int i = 0; i < 200; ++i) hosts.push_back("f" + std::to_string(i) + ".dat");
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "listed in reverse" : "listed in order");
    std::vector<std::string> order = hosts;
    if (reversed) std::reverse(order.begin(), order.end());
    DirTable t;
    for (const std::string& h : order) dosTableAppend(t, h, DT_REG);
    dosAssignShortNames(t);
    std::vector<std::string> want = PlainRounds(order);
    std::set<std::string> distinct;
    for (uint32_t i = 0; i < order.size(); ++i) {
      std::string got(buf, dosEntryShort(t, i, buf));
      EXPECT_EQ(got, want[i]) << order[i];
      distinct.insert(got);
      EXPECT_EQ(dosTableFind(t, got), static_cast<int>(i));
      EXPECT_EQ(dosTableFindExact(t, order[i]), static_cast<int>(i));
    }
    EXPECT_EQ(distinct.size(), order.size());
    EXPECT_TRUE(t.clashes);
  }
}
