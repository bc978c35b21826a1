// Short names of host entries as a search hands them out, in one directory,
// in two directories and in a second process; the host names that new DOS
// names create; rename that never replaces; packed dates and times.
#include <sys/stat.h>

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

TEST_F(DosTest, ShortNamesThatClashInOneDirectory) {
  // Two names that upper-case alike: the byte-smaller host name keeps the
  // 8.3 name, the other gets an alias.
  tmp.Write("case/Readme.TXT", "1");
  tmp.Write("case/README.txt", "2");
  // "chapter 54.txt" and "chapter 300.txt" share prefix and hash: byte order of the
  // host names gives ~1 and ~2. A kept name equal to an alias keeps it, and
  // the alias moves on to ~2.
  tmp.Write("clash/chapter 54.txt", "3");
  tmp.Write("clash/chapter 300.txt", "4");
  tmp.Write("clash/CMakeLists.txt", "5");
  tmp.Write("clash/CMA63F~1.TXT", "6");
  std::map<std::string, std::string> want = {{"README.txt", "README.TXT"}, {"Readme.TXT", "REA341~1.TXT"}};
  EXPECT_EQ(ShortNamesOf("C:\\CASE\\"), want);
  want = {{"chapter 300.txt", "CHABB1~1.TXT"},
          {"chapter 54.txt", "CHABB1~2.TXT"},
          {"CMA63F~1.TXT", "CMA63F~1.TXT"},
          {"CMakeLists.txt", "CMA63F~2.TXT"}};
  EXPECT_EQ(ShortNamesOf("C:\\CLASH\\"), want);
  // Each short name reaches its own file.
  uint16_t h, done;
  char buf[4];
  ASSERT_EQ(DosOpen(Str("C:\\CLASH\\CHABB1~2.TXT"), 0, h), DosOk);
  ASSERT_EQ(DosRead(h, buf, sizeof buf, done), DosOk);
  EXPECT_EQ(std::string(buf, done), "3");
  DosClose(h);
  // Eleven long names with one prefix and hash, and a kept name that takes
  // one of their aliases: tails rise past it, and from ~10 on the hash gives
  // way to the tail.
  const NameCase many[] = {
      {"part 12094.txt", "PAR61E~1.TXT"}, {"part 2190.txt", "PAR61E~2.TXT"},  {"PAR61E~3.TXT", "PAR61E~3.TXT"},
      {"part 22642.txt", "PAR61E~4.TXT"}, {"part 22901.txt", "PAR61E~5.TXT"}, {"part 23443.txt", "PAR61E~6.TXT"},
      {"part 23898.txt", "PAR61E~7.TXT"}, {"part 3171.txt", "PAR61E~8.TXT"},  {"part 4655.txt", "PAR61E~9.TXT"},
      {"part 4974.txt", "PAR61~10.TXT"},  {"part 8400.txt", "PAR61~11.TXT"},  {"part 9681.txt", "PAR61~12.TXT"},
  };
  want.clear();
  for (const NameCase& c : many) {
    tmp.Write(std::string("many/") + c.host, c.host);
    want[c.host] = c.shortName;
  }
  EXPECT_EQ(ShortNamesOf("C:\\MANY\\"), want);
  ASSERT_EQ(DosOpen(Str("C:\\MANY\\PAR61~10.TXT"), 0, h), DosOk);
  char part[20];
  ASSERT_EQ(DosRead(h, part, sizeof part, done), DosOk);
  EXPECT_EQ(std::string(part, done), "part 4974.txt");
  DosClose(h);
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
