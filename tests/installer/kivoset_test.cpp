// The installer as a program: the built kivoset run on copies of the built
// kivos with answers on standard input, its dialogue read from standard
// output, its exit code, and the bytes of the file afterwards. Also the
// tool-name slot block in the built kivos itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fixture.h"

namespace {

const std::string kivosBuilt = KIVOS_BIN_DIR "/shell/kivos";
const std::string kivosetBuilt = KIVOS_BIN_DIR "/installer/kivoset";
constexpr long slotsOffset = 12798;

const std::string shippedBlock = std::string("\x0C") + "HEXEDIT     " + "\x0C" + "EDITOR      " + "\x0C" + "PAGER       ";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string blockOf(const std::string& file) {
  return file.size() < slotsOffset + 39 ? std::string() : file.substr(slotsOffset, 39);
}

// The three names as the slots hold them (12 characters each).
std::vector<std::string> namesOf(const std::string& file) {
  std::string b = blockOf(file);
  if (b.empty()) return {};
  return {b.substr(1, 12), b.substr(14, 12), b.substr(27, 12)};
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Outcome {
  std::string out;
  int exitCode = -1;
};

// Runs kivoset in dir with input on standard input. path is the PATH it
// sees (nullptr: none at all); prefix goes before the program (setpriv).
Outcome runKivoset(const std::string& dir, const std::string& input, const char* path, const std::string& prefix = "",
               const std::string& program = kivosetBuilt) {
  TempDir io;
  chmod(io.path.c_str(), 0755);
  io.Write("in", input);
  std::string env = path ? "/usr/bin/env NO_COLOR=1 PATH=" + quote(path) : "/usr/bin/env -u PATH NO_COLOR=1";
  std::string cmd = "cd " + quote(dir) + " && " + env + " " + prefix + quote(program) + " < " + quote(io.path + "/in") +
                    " > " + quote(io.path + "/out") + " 2>&1";
  int status = std::system(cmd.c_str());
  Outcome r;
  r.out = io.Read("out");
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The whole dialogue of one run as standard output carries it when the
// answers come from a pipe (nothing echoes them): current and new names.
std::string transcript(const std::vector<std::string>& current, const std::vector<std::string>& fresh) {
  const std::string dashes(76, '-');
  const std::string blank(24, '\n');
  struct Texts {
    const char *heading, *hint1, *hint2, *label, *prompt;
  };
  const Texts texts[3] = {
      {"BINARY EDITOR installation", "(Possible choices are DEBUG, NU, Etc.. Editor must reside in current",
       "or accessible thru the PATH statement)", "Current Binary Editor:",
       "Enter Name of BINARY EDITOR you wish to Install: "},
      {"TEXT EDITOR installation", "(Possible choices are EDLIN, NE, OMNI, Q, Etc.. Editor must",
       "reside in current directory, or accessible thru the PATH statement)", "Current Text Editor:",
       "Enter Name of TEXT EDITOR you wish to Install: "},
      {"\"BROWSER\" installation", "(Possible choices are TYPE, BROWSE, LIST, Etc.. \"Browser\" must",
       "reside in current directory, or accessible thru the PATH statement)", "Current BROWSER:",
       "Enter Name of BROWSER you wish to Install: "},
  };
  std::string t = blank;
  for (int i = 0; i < 3; ++i) {
    const Texts& x = texts[i];
    t += std::string(x.heading) + "\n" + dashes + "\n" + x.hint1 + "\n" + x.hint2 + "\n\n";
    t += std::string(x.label) + " " + current[i] + " \n" + x.prompt + blank;
  }
  t += "Installing Specified Commands into Kivo's\n" + dashes + "\n" + blank;
  t += "Kivo's Installed with below parameters:\n" + dashes + "\n";
  t += "BINARY EDITOR : " + fresh[0] + "\nTEXT EDITOR   : " + fresh[1] + "\nBROWSE        : " + fresh[2] + "\n\n";
  return t;
}

const char* const notFound =
    "KIVO'S.EXE not found in current path or found on any of your other paths\n"
    "described with PATH=. Since this program directly modifies KIVO'S.EXE it\n"
    "needs to find it.\n";

class KivosetTest : public ::testing::Test {
 protected:
  TempDir work;
  std::string shipped;
  void SetUp() override {
    shipped = readFile(kivosBuilt);
    ASSERT_GT(shipped.size(), 13000u) << kivosBuilt;
  }
  // A copy of the built kivos at rel below the work directory.
  std::string copyKivos(const std::string& rel, const std::string& content) {
    std::string path = work.Write(rel, content);
    chmod(path.c_str(), 0755);
    return path;
  }
};

TEST(ToolSlots, TheBuiltKivosCarriesTheShippedBlockAtOffset12798) {
  std::string file = readFile(kivosBuilt);
  ASSERT_GT(file.size(), static_cast<size_t>(slotsOffset + 39));
  EXPECT_EQ(blockOf(file), shippedBlock);
  // The block stands there once: the installer rewrites the only copy the program reads.
  EXPECT_EQ(file.find(shippedBlock), static_cast<size_t>(slotsOffset));
  EXPECT_EQ(file.find(shippedBlock, slotsOffset + 1), std::string::npos);
}

// Names keep the case they are typed in, so options reach the tool as
// written ("less -s", never "LESS -S").
TEST_F(KivosetTest, AnswersAreStoredCutAndPaddedAsTyped) {
  struct Case {
    const char* input;
    std::vector<std::string> slots;
  };
  const std::vector<Case> cases = {
      {"debug\nq.exe\nlist.com\n", {"debug       ", "q.exe       ", "list.com    "}},
      {"\nvim -u NONE\nless -s\n", {"HEXEDIT     ", "vim -u NONE ", "less -s     "}},  // options
      {"\n\n\n", {"HEXEDIT     ", "EDITOR      ", "PAGER       "}},  // the current names again
      {"abcdefghijklmno\n\n  vim\n", {"abcdefghijkl", "EDITOR      ", "  vim       "}},  // cut to 12; leading spaces kept
      {"\r\nNano\r\n\r\n", {"HEXEDIT     ", "Nano        ", "PAGER       "}},  // lines ended CR LF
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string kivos = copyKivos("kivos", shipped);
    Outcome r = runKivoset(work.path, c.input, "/nonexistent");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string after = readFile(kivos);
    EXPECT_EQ(namesOf(after), c.slots);
    // Only the characters of the slots changed; the length bytes stay 12.
    ASSERT_EQ(after.size(), shipped.size());
    std::string expect = shipped;
    for (int t = 0; t < 3; ++t) expect.replace(slotsOffset + 1 + 13 * t, 12, c.slots[t]);
    EXPECT_TRUE(after == expect);
  }
}

TEST_F(KivosetTest, DialogueTextsAndOrder) {
  copyKivos("kivos", shipped);
  Outcome r = runKivoset(work.path, "debug\n\nlist\n", "/nonexistent");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, transcript({"HEXEDIT", "EDITOR", "PAGER"}, {"debug       ", "EDITOR      ", "list        "}));
}

TEST_F(KivosetTest, EnterEverywhereChangesNothing) {
  std::string lowered = shipped;
  lowered.replace(slotsOffset + 1, 12, "nu.exe      ");
  lowered.replace(slotsOffset + 14, 12, "Q.exe  x    ");  // a space inside survives
  std::string kivos = copyKivos("kivos", lowered);
  Outcome r = runKivoset(work.path, "\n\n\n", "/nonexistent");
  EXPECT_EQ(r.exitCode, 0);
  // The current names are shown with their trailing spaces removed.
  EXPECT_NE(r.out.find("Current Binary Editor: nu.exe \n"), std::string::npos);
  EXPECT_NE(r.out.find("Current Text Editor: Q.exe  x \n"), std::string::npos);
  EXPECT_TRUE(readFile(kivos) == lowered);
}

TEST_F(KivosetTest, NothingIsWrittenBeforeAllThreeNamesAreAsked) {
  // The input ends after two answers: the run fails at the third question.
  std::string kivos = copyKivos("kivos", shipped);
  Outcome r = runKivoset(work.path, "debug\nvi\n", "/nonexistent");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.out.find("Runtime error "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Installing"), std::string::npos);
  EXPECT_TRUE(readFile(kivos) == shipped);
}

TEST_F(KivosetTest, FindsKivosInTheCurrentDirectoryThenAlongPath) {
  struct Case {
    std::vector<const char*> copies;  // where copies of kivos stand, below the work directory
    std::vector<const char*> dirs;    // directories made (one named kivos is passed over)
    const char* path;                 // PATH, its entries below the work directory; nullptr: no PATH
    int changed;                      // index into copies of the one rewritten; -1: none
  };
  const std::vector<Case> cases = {
      {{"cwd/kivos", "a/kivos"}, {}, "a", 0},                    // the current directory first
      {{"b/kivos", "c/kivos"}, {"a/kivos"}, "a:b:c", 0},         // a directory kivos is passed over
      {{"a/kivos"}, {}, nullptr, -1},                            // no PATH: only the current directory
      {{"a/kivos"}, {}, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? c.path : "(no PATH)");
    TempDir tree;
    for (const char* d : {"cwd", "a", "b", "c"}) tree.Make(d);
    for (const char* d : c.dirs) tree.Make(d);
    std::vector<std::string> files;
    for (const char* rel : c.copies) files.push_back(tree.Write(rel, shipped));
    std::string path;
    if (c.path) {
      std::string p = c.path;
      size_t start = 0;
      for (;;) {
        size_t end = p.find(':', start);
        std::string entry = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!path.empty() || start > 0) path += ":";
        if (!entry.empty()) path += tree.path + "/" + entry;
        if (end == std::string::npos) break;
        start = end + 1;
      }
    }
    Outcome r = runKivoset(tree.path + "/cwd", "x.exe\n\n\n", c.path ? path.c_str() : nullptr);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (size_t i = 0; i < files.size(); ++i)
      EXPECT_EQ(namesOf(readFile(files[i]))[0], static_cast<int>(i) == c.changed ? "x.exe       " : "HEXEDIT     ")
          << files[i];
    if (c.changed < 0) {
      EXPECT_EQ(r.out, notFound);
    }
  }
}

TEST_F(KivosetTest, NotFoundGivesThreeLinesAndExitZero) {
  TempDir empty;
  Outcome r = runKivoset(empty.path, "\n\n\n", empty.path.c_str());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, notFound);
}

TEST_F(KivosetTest, AFileWithoutTheSlotBlockIsRefusedUntouched) {
  struct Case {
    const char* what;
    std::string content;
  };
  std::string moved = shipped;
  moved[slotsOffset + 13] = 'X';  // the second length byte
  // The three length bytes right, but names no installer wrote.
  std::string zeroNames = std::string(20000, '\0'), highByte = shipped, tab = shipped;
  for (int t = 0; t < 3; ++t) zeroNames[slotsOffset + 13 * t] = '\x0C';
  highByte[slotsOffset + 13 + 5] = '\x82';
  tab[slotsOffset + 26 + 12] = '\t';
  const std::vector<Case> cases = {
      {"second length byte", moved},
      {"short file", std::string(1000, '\x0C')},
      {"zeros", std::string(20000, '\0')},
      {"length bytes among zeros", zeroNames},
      {"nothing but 0x0C bytes", std::string(20000, '\x0C')},
      {"a name byte past ASCII", highByte},
      {"a tab in the last name", tab},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string kivos = copyKivos("kivos", c.content);
    Outcome r = runKivoset(work.path, "debug\nvi\nless\n", "/nonexistent");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.out.find("has no tool-name slots at offset 12798; nothing was changed."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Enter Name"), std::string::npos);  // refused before any question
    EXPECT_TRUE(readFile(kivos) == c.content);
  }
}

TEST_F(KivosetTest, FindsKivosBesideItselfAfterTheCurrentDirectory) {
  // An installed pair: bin/kivoset and bin/kivos; another kivos along PATH.
  TempDir tree;
  for (const char* d : {"bin", "cwd", "other"}) tree.Make(d);
  std::string installer = tree.path + "/bin/kivoset";
  std::filesystem::copy_file(kivosetBuilt, installer);
  chmod(installer.c_str(), 0755);
  std::string beside = tree.Write("bin/kivos", shipped);
  std::string along = tree.Write("other/kivos", shipped);
  Outcome r = runKivoset(tree.path + "/cwd", "x.exe\n\n\n", (tree.path + "/other").c_str(), "", installer);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(namesOf(readFile(beside))[0], "x.exe       ");
  EXPECT_EQ(namesOf(readFile(along))[0], "HEXEDIT     ");
  // One in the current directory still comes first.
  std::string here = tree.Write("cwd/kivos", shipped);
  r = runKivoset(tree.path + "/cwd", "y.exe\n\n\n", (tree.path + "/other").c_str(), "", installer);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(namesOf(readFile(here))[0], "y.exe       ");
  EXPECT_EQ(namesOf(readFile(beside))[0], "x.exe       ");
}

TEST_F(KivosetTest, TheFileIsReplacedWholeKeepingModeAndOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the file another owner needs root";
  std::string kivos = copyKivos("kivos", shipped);
  ASSERT_EQ(chown(kivos.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(kivos.c_str(), 04751), 0);
  struct stat before {};
  ASSERT_EQ(stat(kivos.c_str(), &before), 0);
  // A reader of the old file (as a running kivos is) keeps its bytes.
  int old = open(kivos.c_str(), O_RDONLY);
  ASSERT_GE(old, 0);
  // A link to the executable stays a link; the file behind it is rewritten.
  TempDir linkDir;
  std::string link = linkDir.path + "/kivos";
  ASSERT_EQ(symlink(kivos.c_str(), link.c_str()), 0);
  Outcome r = runKivoset(linkDir.path, "debug\n\n\n", "/nonexistent");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  struct stat after {};
  ASSERT_EQ(stat(kivos.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 04751u);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(namesOf(readFile(kivos))[0], "debug       ");
  struct stat l {};
  ASSERT_EQ(lstat(link.c_str(), &l), 0);
  EXPECT_TRUE(S_ISLNK(l.st_mode));
  std::string kept(shipped.size(), '\0');
  EXPECT_EQ(pread(old, kept.data(), kept.size(), 0), static_cast<ssize_t>(shipped.size()));
  EXPECT_TRUE(kept == shipped);
  close(old);
  // Nothing but the executable is left in its directory.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(work.path)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"kivos"});
}

TEST_F(KivosetTest, AFailedWriteLeavesTheOldFileWhole) {
  // A file-size limit below the executable's size: the new file cannot be
  // written out, and the old one stays as it was, with no new file beside it.
  std::string kivos = copyKivos("kivos", shipped);
  Outcome r = runKivoset(work.path, "debug\n\n\n", "/nonexistent", "/usr/bin/prlimit --fsize=20000 ");
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("Runtime error "), std::string::npos) << r.out;
  EXPECT_TRUE(readFile(kivos) == shipped);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(work.path)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"kivos"});
}

TEST_F(KivosetTest, AFileChangedWhileTheNamesAreAskedIsNotWritten) {
  // While the last name is asked, another file takes the executable's name,
  // or another program rewrites the slot block: what is there then is left
  // as it is, and so is the file that was read (a hard link still names it),
  // with no new file beside it.
  std::string nano = shipped;
  nano.replace(slotsOffset + 1, 12, "NANO        ");
  const struct {
    const char* what;
    bool linked;          // a second hard link in another directory
    const char* change;   // run in the work directory
    const std::string& after;  // what kivos then holds
  } cases[] = {
      {"name taken by a copy", false, "mv kivos kivos.old && cp kivos.old kivos && rm kivos.old", shipped},
      {"slots rewritten", false, "printf 'NANO        ' | dd of=kivos bs=1 seek=12799 conv=notrunc status=none", nano},
      {"linked, name taken by a copy", true, "mv kivos kivos.old && cp kivos.old kivos && rm kivos.old", shipped},
      {"linked, slots rewritten", true,
       "printf 'NANO        ' | dd of=kivos bs=1 seek=12799 conv=notrunc status=none", nano},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, other, io;
    std::string kivos = dir.Write("kivos", shipped);
    chmod(kivos.c_str(), 0755);
    std::string twin = other.path + "/kivos";
    if (c.linked) {
      ASSERT_EQ(link(kivos.c_str(), twin.c_str()), 0);
    }
    std::string out = quote(io.path + "/out");
    std::string wait = "n=0; while ! grep -q 'Enter Name of BROWSER' " + out +
                       " 2>/dev/null && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; ";
    std::string cmd = "cd " + quote(dir.path) + " && { printf 'debug\\n\\n'; " + wait + c.change +
                      "; printf '\\n'; } | /usr/bin/env NO_COLOR=1 PATH=/nonexistent " + quote(kivosetBuilt) + " > " +
                      out + " 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << io.Read("out");
    EXPECT_NE(io.Read("out").find("Runtime error "), std::string::npos) << io.Read("out");
    EXPECT_TRUE(readFile(kivos) == c.after);
    if (c.linked) {
      EXPECT_TRUE(readFile(twin) == c.after);
    }
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"kivos"});
  }
}

TEST_F(KivosetTest, AHardLinkedKivosIsWrittenInPlace) {
  // A new file renamed over one name would leave the other names on the old
  // file: the same file is written instead, so every name sees the new tools.
  TempDir other;
  std::string kivos = copyKivos("kivos", shipped);
  std::string twin = other.path + "/kivos", beside = work.path + "/kivos.hard";
  ASSERT_EQ(link(kivos.c_str(), twin.c_str()), 0);
  ASSERT_EQ(link(kivos.c_str(), beside.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(kivos.c_str(), &before), 0);
  Outcome r = runKivoset(work.path, "debug\nvi\nless\n", "/nonexistent");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::string expect = shipped;
  expect.replace(slotsOffset, 39,
                 std::string("\x0C") + "debug       " + "\x0C" + "vi          " + "\x0C" + "less        ");
  for (const std::string& name : {kivos, twin, beside}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(readFile(name) == expect);
    struct stat after {};
    ASSERT_EQ(stat(name.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 3u);
    EXPECT_EQ(after.st_mode, before.st_mode);
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(work.path)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kivos", "kivos.hard"}));
}

TEST_F(KivosetTest, AnAnswerThatNoSlotCanHoldChangesNothing) {
  // What the installer writes it must recognise again: a name of printable
  // ASCII only. Anything else ends the run before a byte is written.
  const struct {
    const char* what;
    const char* input;
  } cases[] = {
      {"an accented letter", "d\xC3\xA9" "bug\n\n\n"},
      {"a tab", "\nvi\tm\n\n"},
      {"an escape", "\n\n\x1B[1mless\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string kivos = copyKivos("kivos", shipped);
    Outcome r = runKivoset(work.path, c.input, "/nonexistent");
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("A tool name holds printable ASCII characters only; nothing was changed."), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Installing"), std::string::npos);
    EXPECT_TRUE(readFile(kivos) == shipped);
  }
}

TEST_F(KivosetTest, AReadOnlyKivosIsRefusedEvenForRoot) {
  // Read-only is a file without write bits, whoever runs the installer;
  // a directory where no new file can be made refuses the same way.
  const struct {
    const char* what;
    mode_t fileMode, dirMode;
    bool asNobody;
  } cases[] = {
      {"0444 as this user", 0444, 0755, false},
      {"0555 as this user", 0555, 0755, false},
      {"directory 0555 as nobody", 0777, 0555, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asNobody && geteuid() != 0) continue;
    TempDir dir;
    std::string kivos = dir.Write("kivos", shipped);
    chmod(kivos.c_str(), c.fileMode);
    chmod(dir.path.c_str(), c.dirMode);
    std::string prefix = c.asNobody ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    Outcome r = runKivoset(dir.path, "debug\n\n\n", "/nonexistent", prefix);
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_EQ(r.out, std::string(24, '\n') + "Runtime error 5\n");
    EXPECT_TRUE(readFile(kivos) == shipped);
    chmod(dir.path.c_str(), 0755);
  }
}

TEST_F(KivosetTest, AFileThatCannotBeWrittenIsRuntimeError5) {
  std::string kivos = copyKivos("kivos", shipped);
  chmod(kivos.c_str(), 0444);
  chmod(work.path.c_str(), 0755);
  std::string prefix, program = kivosetBuilt;
  if (geteuid() == 0) {
    // Root may write a read-only file: run as an unprivileged user instead.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv when run as root";
    prefix = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  Outcome r = runKivoset(work.path, "debug\n\n\n", "/nonexistent", prefix, program);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, std::string(24, '\n') + "Runtime error 5\n");
  EXPECT_TRUE(readFile(kivos) == shipped);
}

}  // namespace
