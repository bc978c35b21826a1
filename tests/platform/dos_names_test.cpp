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

// Every entry in one directory, so no two of these clash: each long name
// shows as its readable alias, six characters of its base, ~1 and three of
// its last extension.
const NameCase nameCases[] = {
    {"readme.txt", "README.TXT"},          // plain 8.3 in lower case
    {"MiXeD.C", "MIXED.C"},                // in mixed case
    {"MAKEFILE", "MAKEFILE"},              // upper case, no extension
    {"Makefile.am", "MAKEFILE.AM"},        // eight and two
    {"a-b_c~d!.#%@", "A-B_C~D!.#%@"},      // every extra character a kept name may hold
    {"CMakeLists.txt", "CMAKEL~1.TXT"},    // long name
    {"budget 2024.xlsx", "BUDGET~1.XLS"},  // a space, a long extension
    {"python3-yaml", "PYTHON~1"},          // no extension
    {"a+b.txt", "A_B~1.TXT"},              // short, but a character DOS forbids
    {".bashrc", "BASHRC~1"},               // dot-file
    {".config.json", "CONFIG~1.JSO"},      // dot-file with a long extension
    {"archive.tar.gz", "ARCHIV~1.GZ"},     // several dots: the last one starts the extension
    {"a.b.c", "AB~1.C"},                   // inner dots dropped from the base
    {"report.html", "REPORT~1.HTM"},       // long extension
    {"my file.txt", "MYFILE~1.TXT"},       // spaces dropped
    {"\xe9t\xe9.txt", "_T_~1.TXT"},        // bytes that are no UTF-8
    {"\xc3\xbc" "ber.txt", "_BER~1.TXT"},   // one UTF-8 character is one '_'
    {"a\x01" "b", "A_B~1"},                // control character
    {"tab\there.doc", "TAB_HE~1.DOC"},     // a tab
    {"$`;&'()", "______~1"},               // shell characters
    {"it's (1).txt", "IT_S_1~1.TXT"},
    {"a;b&c.$x", "A_B_C~1._X"},
    {"...", "~1"},                         // nothing of the base is left
    {"x.", "X~1"},                         // empty extension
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

// The host names of a directory and the short names it lists, as patterns.
struct ClashCase {
  const char* what;
  std::vector<std::string> hosts;
  std::map<std::string, std::string> shown;  // host name -> pattern of its short name
};

TEST_F(DosTest, ShortNamesThatClashInOneDirectory) {
  std::vector<std::string> report = ClashingNames("report ", 3);
  const ClashCase cases[] = {
      {"case twins: the byte-smaller host name keeps the 8.3 name, the other takes the readable alias",
       {"Readme.TXT", "README.txt"},
       {{"README.txt", "README\\.TXT"}, {"Readme.TXT", "README~1\\.TXT"}}},
      {"names that share a readable alias: the byte-smallest keeps it, the others take hash forms",
       {"python3-six", "python3-apt", "python3-yaml", "python-is-python3"},
       {{"python-is-python3", "PYTHON~1"},
        {"python3-apt", "PY[0-9A-F]{4}~2"},
        {"python3-six", "PY[0-9A-F]{4}~2"},
        {"python3-yaml", "PY[0-9A-F]{4}~2"}}},
      {"real 8.3 names on the host keep them: the long name moves past both",
       {"CMakeLists.txt", "CMAKEL~1.TXT", "CM363F~2.TXT"},
       {{"CMAKEL~1.TXT", "CMAKEL~1\\.TXT"},
        {"CM363F~2.TXT", "CM363F~2\\.TXT"},
        {"CMakeLists.txt", "C[0-9A-F]{5}~3\\.TXT"}}},
      {"names whose first hash forms clash as well move on to a form of more hash bits",
       report,
       {{report[0], "REPORT~1\\.TXT"}, {report[1], "RE[0-9A-F]{4}~2\\.TXT"}, {report[2], "R[0-9A-F]{5}~3\\.TXT"}}},
  };
  int n = 0;
  for (const ClashCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sub = "clash" + std::to_string(++n);
    for (const std::string& h : c.hosts) tmp.Write(sub + "/" + h, h);
    std::map<std::string, std::string> got = ShortNamesOf("C:\\" + sub + "\\");
    ASSERT_EQ(got.size(), c.hosts.size());
    std::set<std::string> distinct;
    for (const auto& [host, pattern] : c.shown) {
      EXPECT_TRUE(std::regex_match(got[host], std::regex(pattern))) << host << " shows as " << got[host];
      distinct.insert(got[host]);
      // Each short name reaches its own file.
      uint16_t h, done;
      char buf[40];
      ASSERT_EQ(DosOpen(Str("C:\\" + sub + "\\" + got[host]), 0, h), DosOk) << got[host];
      ASSERT_EQ(DosRead(h, buf, sizeof buf, done), DosOk);
      EXPECT_EQ(std::string(buf, done), host);
      DosClose(h);
    }
    EXPECT_EQ(distinct.size(), c.hosts.size());
  }

  // A crowded form gives way: forty names with one readable alias get forty
  // different short names, all of them reachable.
  std::vector<std::string> crowd;
  for (int i = 0; i < 40; ++i) crowd.push_back("partition " + std::to_string(i) + ".txt");
  std::sort(crowd.begin(), crowd.end());
  for (const std::string& n : crowd) tmp.Write("crowd/" + n, n);
  std::map<std::string, std::string> got = ShortNamesOf("C:\\CROWD\\");
  std::set<std::string> distinct;
  for (const auto& [host, shortName] : got) distinct.insert(shortName);
  EXPECT_EQ(distinct.size(), 40u);
  EXPECT_EQ(got[crowd[0]], "PARTIT~1.TXT");
  for (const auto& [host, shortName] : got) EXPECT_EQ(tmp.Read("crowd/" + host), host) << shortName;
  for (const auto& [host, shortName] : got) EXPECT_EQ(HostBase(DosHostPath(Str("C:\\CROWD\\" + shortName))), host);
}

TEST_F(DosTest, DeletingTwoOfThreeClashingNamesByTheirShownNamesRemovesThoseTwo) {
  // REPORT~1.TXT, RExxxx~2.TXT and Rxxxxx~3.TXT: once the first goes, the
  // second shows as REPORT~1.TXT and the third as the second's old name, so
  // each name is taken by its identity before the first file goes, as the
  // commands do.
  std::vector<std::string> trio = ClashingNames("report ", 3);
  const std::pair<int, int> pairs[] = {{0, 1}, {1, 0}, {0, 2}, {2, 1}};
  int n = 0;
  for (const auto& [first, second] : pairs) {
    std::string sub = "del" + std::to_string(++n);
    SCOPED_TRACE(trio[first] + " and " + trio[second]);
    for (const std::string& h : trio) tmp.Write(sub + "/" + h, h);
    std::map<std::string, std::string> shown = ShortNamesOf("C:\\" + sub + "\\");
    ASSERT_EQ(shown[trio[0]], "REPORT~1.TXT");
    DosFileRef refs[2];
    int k = 0;
    for (int victim : {first, second}) {
      bool exists = false;
      ASSERT_EQ(DosRefLocate(Str("C:\\" + sub + "\\" + shown[trio[victim]]), refs[k], exists), DosOk);
      ASSERT_TRUE(exists);
      ++k;
    }
    for (const DosFileRef& ref : refs) EXPECT_EQ(DosRefDelete(ref), DosOk);
    int stays = 3 - first - second;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tmp.Exists(sub + "/" + trio[i]), i == stays) << trio[i];
    // The one left keeps the readable alias, alone with it now.
    std::map<std::string, std::string> left = ShortNamesOf("C:\\" + sub + "\\");
    std::map<std::string, std::string> want = {{trio[stays], "REPORT~1.TXT"}};
    EXPECT_EQ(left, want);
    EXPECT_EQ(tmp.Read(sub + "/" + trio[stays]), trio[stays]);
  }
}

TEST_F(DosTest, ShortNamesDependOnlyOnTheNamesTheyClashWith) {
  // The same clashing names among many unrelated ones, before and after
  // unrelated names come and go: names of readable aliases of their own,
  // and a group that shares one readable alias, which goes as a whole.
  std::vector<std::string> trio = ClashingNames("notes file ", 3);
  for (const std::string& n : trio) tmp.Write("d/" + n, n);
  auto unrelated = [](int i) {
    char b[40];
    std::snprintf(b, sizeof b, "u%03d unrelated long name.c", i);
    return std::string(b);
  };
  for (int i = 0; i < 300; ++i) tmp.Write("d/" + unrelated(i), "");
  for (int i = 0; i < 20; ++i) tmp.Write("d/shared prefix " + std::to_string(i) + ".c", "");
  std::map<std::string, std::string> before = ShortNamesOf("C:\\D\\");
  ASSERT_EQ(before[unrelated(7)], "U007UN~1.C");
  for (int i = 0; i < 300; i += 3) {
    ASSERT_EQ(unlink((tmp.path + "/d/" + unrelated(i)).c_str()), 0);
    before.erase(unrelated(i));
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(unlink((tmp.path + "/d/shared prefix " + std::to_string(i) + ".c").c_str()), 0);
    before.erase("shared prefix " + std::to_string(i) + ".c");
  }
  for (int i = 0; i < 200; ++i) tmp.Write("d/n" + std::to_string(1000 + i) + " newcomer with a long name.h", "");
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
  EXPECT_EQ(ShortNamesOf("C:\\ONE\\")["CMakeLists.txt"], "CMAKEL~1.TXT");
  EXPECT_EQ(ShortNamesOf("C:\\TWO\\")["CMakeLists.txt"], "CMAKEL~1.TXT");
  // A second process, starting with nothing cached.
  ChildResult child = RunChild([] {
    DosStart();
    return ShortNamesOf("C:\\TWO\\")["CMakeLists.txt"];
  });
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.out, "CMAKEL~1.TXT");
}

TEST_F(DosTest, NewNamesOnTheHost) {
  tmp.Write("src/CMakeLists.txt", "project");
  tmp.Make("dest");
  ASSERT_EQ(ShortNamesOf("C:\\SRC\\")["CMakeLists.txt"], "CMAKEL~1.TXT");
  uint16_t h;
  // A short name handed out for a long name creates the long name.
  ASSERT_EQ(DosCreate(Str("C:\\DEST\\CMAKEL~1.TXT"), 0, h), DosOk);
  DosClose(h);
  EXPECT_TRUE(tmp.Exists("dest/CMakeLists.txt"));
  EXPECT_FALSE(tmp.Exists("dest/cmakel~1.txt"));
  // Any other new name is created in lower case.
  ASSERT_EQ(DosCreate(Str("C:\\DEST\\NOTES.DOC"), 0, h), DosOk);
  DosClose(h);
  EXPECT_TRUE(tmp.Exists("dest/notes.doc"));
  ASSERT_EQ(DosMkDir(Str("C:\\DEST\\NEWDIR")), DosOk);
  EXPECT_TRUE(tmp.Exists("dest/newdir"));
  // Moving keeps the long name too.
  tmp.Make("moved");
  ASSERT_EQ(DosRename(Str("C:\\SRC\\CMAKEL~1.TXT"), Str("C:\\MOVED\\CMAKEL~1.TXT")), DosOk);
  EXPECT_EQ(tmp.Read("moved/CMakeLists.txt"), "project");
  // The new entries are found under the names they were made with.
  std::map<std::string, std::string> want = {
      {"CMakeLists.txt", "CMAKEL~1.TXT"}, {"notes.doc", "NOTES.DOC"}, {"newdir", "NEWDIR"}};
  EXPECT_EQ(ShortNamesOf("C:\\DEST\\"), want);
  // A pattern is no name to create.
  EXPECT_EQ(DosCreate(Str("C:\\DEST\\*.DOC"), 0, h), DosErrPathNotFound);
  EXPECT_FALSE(tmp.Exists("dest/*.doc"));
}

TEST_F(DosTest, AHandedOutNameNeverReplacesAFileOfItsHostNameElsewhere) {
  // foo1.txt is FOO1~1.TXT beside its case twin FOO1.TXT, but FOO1.TXT in
  // a directory of its own. Creating C:\DEST\FOO1~1.TXT there must not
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
