// The file services over real files: attributes and modes, entries that
// must never be opened (FIFO, socket, device), short writes on a full disk,
// permission errors as an unprivileged user, the error codes, search masks
// and the order of "." and "..", symbolic links.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/dos/dos_internal.h"
#include "platform/dos/dos_mounts.h"
#include "tests/platform/dos_testutil.h"

namespace {

// A FIFO, a listening socket's path and a link to a character device.
void MakeSpecialEntries(TempDir& tmp) {
  ASSERT_EQ(mkfifo((tmp.path + "/pipe").c_str(), 0644), 0);
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = tmp.path + "/sock";
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(s);
  ASSERT_EQ(symlink("/dev/null", (tmp.path + "/null").c_str()), 0);
}

std::string Hex(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v);
  return b;
}

TEST_F(DosTest, AttributesFromTheHost) {
  tmp.Write("plain.txt", "x");
  chmod(tmp.Write("ro.txt", "x").c_str(), 0444);
  tmp.Write(".hidden", "x");
  chmod(tmp.Write(".hidro", "x").c_str(), 0400);
  tmp.Make("dir");
  tmp.Make(".git");
  chmod(tmp.Make("rodir").c_str(), 0555);
  symlink("plain.txt", (tmp.path + "/tofile").c_str());
  symlink("dir", (tmp.path + "/todir").c_str());
  symlink("nowhere", (tmp.path + "/broken").c_str());
  MakeSpecialEntries(tmp);
  bool root = geteuid() == 0;
  if (root) mknod((tmp.path + "/chr").c_str(), S_IFCHR | 0666, makedev(1, 3));
  struct Case {
    const char* host;
    uint8_t attr;
  } cases[] = {
      {"plain.txt", AttrArchive},
      {"ro.txt", AttrReadOnly | AttrArchive},
      {".hidden", AttrHidden | AttrArchive},
      {".hidro", AttrHidden | AttrReadOnly | AttrArchive},
      {"dir", AttrDirectory},
      {".git", AttrHidden | AttrDirectory},
      {"rodir", AttrDirectory},  // a directory is never read-only
      {"tofile", AttrArchive},   // links are followed
      {"todir", AttrDirectory},
      {"broken", AttrArchive},   // a dangling link is listed as a file
      {"pipe", AttrSystem},
      {"sock", AttrSystem},
      {"null", AttrSystem},
      {"chr", AttrSystem},
  };
  std::map<std::string, std::string> names = ShortNamesOf("C:\\");
  std::map<std::string, uint8_t> listed;
  SearchRec rec;
  for (uint16_t rc = DosFindFirst(Str("C:\\*.*"), 0x37, rec); rc == DosOk; rc = DosFindNext(rec))
    listed[HostBase(DosHostPath(Str(std::string("C:\\") + rec.name)))] = rec.attr;
  for (const Case& c : cases) {
    if (std::string(c.host) == "chr" && !root) continue;
    ASSERT_TRUE(names.count(c.host)) << c.host << " is not listed";
    uint16_t attr = 0xFFFF;
    EXPECT_EQ(DosGetAttr(Str("C:\\" + names[c.host]), attr), DosOk) << c.host;
    EXPECT_EQ(Hex(attr), Hex(c.attr)) << c.host << " (get attributes)";
    EXPECT_EQ(Hex(listed[c.host]), Hex(c.attr)) << c.host << " (search record)";
  }
}

TEST_F(DosTest, ReadOnlyClearedAndSetBackKeepsTheMode) {
  for (mode_t mode : {0444, 0440, 0400, 0555, 0500, 04555}) {
    // Writing a set-user-ID file clears that bit unless the writer may keep
    // it (the kernel's rule for unprivileged users), so only root keeps it.
    if ((mode & 04000) && geteuid() != 0) continue;
    SCOPED_TRACE(Hex(mode));
    std::string path = tmp.Write("ro.txt", "old");
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    uint16_t kept, h;
    ASSERT_EQ(DosGetAttr(Str("C:\\RO.TXT"), kept), DosOk);
    EXPECT_EQ(kept, AttrReadOnly | AttrArchive);
    // Read-only: neither replaced, written nor deleted.
    EXPECT_EQ(DosCreate(Str("C:\\RO.TXT"), 0, h), DosErrAccessDenied);
    EXPECT_EQ(DosOpen(Str("C:\\RO.TXT"), 1, h), DosErrAccessDenied);
    EXPECT_EQ(DosDelete(Str("C:\\RO.TXT")), DosErrAccessDenied);
    // Read/write falls back to reading.
    ASSERT_EQ(DosOpen(Str("C:\\RO.TXT"), 2, h), DosOk);
    uint16_t done;
    EXPECT_EQ(DosWrite(h, "x", 1, done), DosErrAccessDenied);
    DosClose(h);
    EXPECT_EQ(tmp.Read("ro.txt"), "old");
    // Attributes 0: the file can be replaced.
    ASSERT_EQ(DosSetAttr(Str("C:\\RO.TXT"), 0), DosOk);
    ASSERT_EQ(DosCreate(Str("C:\\RO.TXT"), 0, h), DosOk);
    ASSERT_EQ(DosWrite(h, "new", 3, done), DosOk);
    DosClose(h);
    EXPECT_EQ(tmp.Read("ro.txt"), "new");
    // The kept value back: the mode exactly as it was.
    ASSERT_EQ(DosSetAttr(Str("C:\\RO.TXT"), kept), DosOk);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(Hex(st.st_mode & 07777), Hex(mode));
    chmod(path.c_str(), 0644);
    unlink(path.c_str());
  }
  // Setting read-only on a writable file clears every write bit; a created
  // read-only file is read-only on the host but its handle writes.
  std::string path = tmp.Write("rw.txt", "x");
  chmod(path.c_str(), 0664);
  ASSERT_EQ(DosSetAttr(Str("C:\\RW.TXT"), AttrReadOnly | AttrArchive), DosOk);
  struct stat st;
  stat(path.c_str(), &st);
  EXPECT_EQ(Hex(st.st_mode & 0777), Hex(0444));
  uint16_t h, done;
  ASSERT_EQ(DosCreate(Str("C:\\MADE.TXT"), AttrReadOnly, h), DosOk);
  EXPECT_EQ(DosWrite(h, "abc", 3, done), DosOk);
  EXPECT_EQ(done, 3);
  DosClose(h);
  uint16_t attr;
  DosGetAttr(Str("C:\\MADE.TXT"), attr);
  EXPECT_EQ(attr, AttrReadOnly | AttrArchive);
  EXPECT_EQ(tmp.Read("made.txt"), "abc");
}

TEST_F(DosTest, SpecialEntriesAreListedButNeverOpened) {
  MakeSpecialEntries(tmp);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(mknod((tmp.path + "/chr").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  }
  // A FIFO with no writer would block an open for reading, and one with no
  // reader an open for writing: the child has a deadline, so a hang fails.
  ChildResult child = RunChild(
      [root] {
        std::string out;
        std::vector<std::string> names = {"PIPE", "SOCK", "NULL"};
        if (root) names.push_back("CHR");
        for (const std::string& n : names) {
          Str path("C:\\" + n);
          uint16_t h;
          out += n + ":";
          for (uint8_t access : {0, 1, 2}) out += " " + std::to_string(DosOpen(path, access, h));
          out += " " + std::to_string(DosCreate(path, 0, h)) + "\n";
        }
        return out;
      },
      5);
  ASSERT_FALSE(child.timedOut) << "an open of a special entry waited";
  ASSERT_TRUE(child.finished);
  std::string want = "PIPE: 5 5 5 5\nSOCK: 5 5 5 5\nNULL: 5 5 5 5\n";
  if (root) want += "CHR: 5 5 5 5\n";
  EXPECT_EQ(child.out, want);
  // Listed with S, and only when system entries are asked for.
  std::vector<std::string> all = FindAll("C:\\*.*", AttrSystem);
  std::sort(all.begin(), all.end());
  std::vector<std::string> wantAll = {"NULL", "PIPE", "SOCK"};
  if (root) wantAll.insert(wantAll.begin(), "CHR");
  EXPECT_EQ(all, wantAll);
  uint16_t rc;
  EXPECT_TRUE(FindAll("C:\\*.*", 0, &rc).empty());
  EXPECT_EQ(rc, DosErrNoMoreFiles);
}

// Writes 1000-byte blocks to a new file until a write comes back short and
// then once more; the codes and counts of every write as text.
std::string WriteUntilFull(const std::string& dosPath) {
  uint16_t h;
  uint16_t rc = DosCreate(Str(dosPath), 0, h);
  if (rc) return "create " + std::to_string(rc);
  std::string out;
  std::string block(1000, 'k');
  for (int i = 0; i < 10000; ++i) {
    uint16_t done = 0;
    rc = DosWrite(h, block.data(), 1000, done);
    if (rc || done < 1000) {
      out += "rc " + std::to_string(rc) + " done " + std::to_string(done);
      done = 0;
      rc = DosWrite(h, block.data(), 1000, done);
      out += "; then rc " + std::to_string(rc) + " done " + std::to_string(done);
      break;
    }
  }
  DosClose(h);
  return out;
}

TEST_F(DosTest, WriteBeyondAFileSizeLimitIsShortWithoutError) {
  ChildResult child = RunChild([&] {
    rlimit lim{10500, 10500};
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return std::string("setrlimit failed");
    return WriteUntilFull("C:\\BIG.DAT");
  });
  ASSERT_TRUE(child.finished) << "the child died (SIGXFSZ not ignored?)";
  EXPECT_EQ(child.out, "rc 0 done 500; then rc 0 done 0");
  EXPECT_EQ(tmp.Read("big.dat").size(), 10500u);
}

TEST_F(DosTest, WriteOnAFullDiskIsShortWithoutError) {
  if (geteuid() != 0) GTEST_SKIP() << "a private tmpfs needs root to mount";
  std::string mnt = tmp.Make("small");
  ChildResult child = RunChild([&] {
    if (unshare(CLONE_NEWNS) != 0) return std::string("skip: unshare: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("skip: private mounts: ") + std::strerror(errno);
    if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
      return std::string("skip: mount tmpfs: ") + std::strerror(errno);
    MapDrives("C=" + mnt, mnt);
    std::string out = WriteUntilFull("C:\\FULL.DAT");
    struct stat st;
    stat((mnt + "/full.dat").c_str(), &st);
    // The short count is what reached the file.
    return out + "; size " + std::to_string(st.st_size);
  });
  ASSERT_TRUE(child.finished);
  if (child.out.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.out.substr(6);
  // 64 KiB of pages: 65 blocks fill 65,000 bytes, the 66th gets 536.
  EXPECT_EQ(child.out, "rc 0 done 536; then rc 0 done 0; size 65536");
}

TEST_F(DosTest, PermissionErrorsAsAnUnprivilegedUser) {
  chmod(tmp.path.c_str(), 0755);
  // The modes deny the owner too, so the test works as root (the child
  // then runs as user 65534) and as any other user.
  chmod(tmp.Write("secret.txt", "s").c_str(), 0);
  tmp.Write("open.txt", "o");
  tmp.Write("locked/f.txt", "f");
  chmod((tmp.path + "/locked").c_str(), 0);
  tmp.Write("listonly/g.txt", "g");
  chmod((tmp.path + "/listonly").c_str(), 0444);  // it may be read, not searched
  symlink("locked/f.txt", (tmp.path + "/into.txt").c_str());
  bool root = geteuid() == 0;
  // Not writable by its owner either, so creating in it fails for any user.
  chmod(tmp.path.c_str(), 0555);
  ChildResult child = RunChild([&] {
    if (root) {
      // As setpriv --reuid=65534 --regid=65534 --clear-groups does.
      if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
        return std::string("skip: cannot become user 65534: ") + std::strerror(errno);
      if (access((tmp.path + "/open.txt").c_str(), R_OK) != 0)
        return std::string("skip: user 65534 cannot reach ") + tmp.path;
    }
    if (access((tmp.path + "/secret.txt").c_str(), R_OK) == 0)
      return std::string("skip: this user reads files whatever their mode (a capability?)");
    MapDrives("C=" + tmp.path, tmp.path);
    std::string out;
    uint16_t h, attr;
    SearchRec rec;
    auto add = [&](const char* what, uint16_t rc) { out += std::string(what) + " " + std::to_string(rc) + "\n"; };
    add("open unreadable", DosOpen(Str("C:\\SECRET.TXT"), 0, h));
    add("open unreadable rw", DosOpen(Str("C:\\SECRET.TXT"), 2, h));
    add("create in unwritable dir", DosCreate(Str("C:\\NEW.TXT"), 0, h));
    add("open through locked", DosOpen(Str("C:\\LOCKED\\F.TXT"), 0, h));
    add("attr through locked", DosGetAttr(Str("C:\\LOCKED\\F.TXT"), attr));
    add("create through locked", DosCreate(Str("C:\\LOCKED\\NEW.TXT"), 0, h));
    add("search locked", DosFindFirst(Str("C:\\LOCKED\\*.*"), 0x37, rec));
    add("open through list-only", DosOpen(Str("C:\\LISTONLY\\G.TXT"), 0, h));
    add("attr through list-only", DosGetAttr(Str("C:\\LISTONLY\\G.TXT"), attr));
    add("search list-only", DosFindFirst(Str("C:\\LISTONLY\\*.*"), 0x37, rec));
    add("open readable", DosOpen(Str("C:\\OPEN.TXT"), 0, h));
    // A link into the locked directory is listed, as a link that leads nowhere.
    std::vector<std::string> all = FindAll("C:\\*.*", 0x37);
    std::sort(all.begin(), all.end());
    for (const std::string& n : all) out += n + " ";
    add("\nattr of link into locked", DosGetAttr(Str("C:\\INTO.TXT"), attr));
    out += "attr " + Hex(attr) + "\n";
    return out;
  });
  chmod(tmp.path.c_str(), 0755);
  ASSERT_TRUE(child.finished);
  if (child.out.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.out.substr(6);
  EXPECT_EQ(child.out,
            "open unreadable 5\n"
            "open unreadable rw 5\n"
            "create in unwritable dir 5\n"
            "open through locked 3\n"
            "attr through locked 3\n"
            "create through locked 3\n"
            "search locked 3\n"
            "open through list-only 3\n"
            "attr through list-only 3\n"
            "search list-only 3\n"
            "open readable 0\n"
            "INTO.TXT LISTONLY LOCKED OPEN.TXT SECRET.TXT \n"
            "attr of link into locked 0\n"
            "attr 20\n");
}

TEST_F(DosTest, ErrorCodes) {
  tmp.Write("file.txt", "x");
  tmp.Write("full/keep.txt", "x");
  tmp.Make("sub/cur");
  chmod(tmp.Write("ro.txt", "x").c_str(), 0444);
  ASSERT_EQ(DosChDir(Str("C:\\SUB\\CUR")), DosOk);
  uint16_t h, attr;
  SearchRec rec;
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint16_t want;
  } cases[] = {
      {"open missing file", [&] { return DosOpen(Str("C:\\NOFILE.TXT"), 0, h); }, DosErrFileNotFound},
      {"attributes of missing file", [&] { return DosGetAttr(Str("C:\\NOFILE.TXT"), attr); }, DosErrFileNotFound},
      {"delete missing file", [&] { return DosDelete(Str("C:\\NOFILE.TXT")); }, DosErrFileNotFound},
      {"rename missing file", [&] { return DosRename(Str("C:\\NOFILE.TXT"), Str("C:\\X")); }, DosErrFileNotFound},
      {"find missing name", [&] { return DosFindFirst(Str("C:\\NOFILE.TXT"), 0, rec); }, DosErrFileNotFound},
      {"open in missing dir", [&] { return DosOpen(Str("C:\\NODIR\\F.TXT"), 0, h); }, DosErrPathNotFound},
      {"create in missing dir", [&] { return DosCreate(Str("C:\\NODIR\\F.TXT"), 0, h); }, DosErrPathNotFound},
      {"open through a file", [&] { return DosOpen(Str("C:\\FILE.TXT\\F.TXT"), 0, h); }, DosErrPathNotFound},
      {"search missing dir", [&] { return DosFindFirst(Str("C:\\NODIR\\*.*"), 0, rec); }, DosErrPathNotFound},
      {"cd missing dir", [&] { return DosChDir(Str("C:\\NODIR")); }, DosErrPathNotFound},
      {"cd to a file", [&] { return DosChDir(Str("C:\\FILE.TXT")); }, DosErrPathNotFound},
      {"cd above the root", [&] { return DosChDir(Str("C:\\..")); }, DosErrPathNotFound},
      {"mkdir in missing dir", [&] { return DosMkDir(Str("C:\\NODIR\\NEW")); }, DosErrPathNotFound},
      {"rmdir missing dir", [&] { return DosRmDir(Str("C:\\NODIR")); }, DosErrPathNotFound},
      {"rmdir a file", [&] { return DosRmDir(Str("C:\\FILE.TXT")); }, DosErrPathNotFound},
      {"open a directory", [&] { return DosOpen(Str("C:\\SUB"), 0, h); }, DosErrAccessDenied},
      {"create over a directory", [&] { return DosCreate(Str("C:\\SUB"), 0, h); }, DosErrAccessDenied},
      {"delete a directory", [&] { return DosDelete(Str("C:\\SUB")); }, DosErrAccessDenied},
      {"delete read-only", [&] { return DosDelete(Str("C:\\RO.TXT")); }, DosErrAccessDenied},
      {"mkdir existing", [&] { return DosMkDir(Str("C:\\SUB")); }, DosErrAccessDenied},
      {"mkdir over a file", [&] { return DosMkDir(Str("C:\\FILE.TXT")); }, DosErrAccessDenied},
      {"rmdir not empty", [&] { return DosRmDir(Str("C:\\FULL")); }, DosErrAccessDenied},
      {"bad access mode", [&] { return DosOpen(Str("C:\\FILE.TXT"), 3, h); }, DosErrInvalidAccess},
      {"read bad handle", [&] { uint16_t d; return DosRead(99, &attr, 1, d); }, DosErrInvalidHandle},
      {"close bad handle", [&] { return DosClose(99); }, DosErrInvalidHandle},
      {"open on unmapped drive", [&] { return DosOpen(Str("Q:\\F.TXT"), 0, h); }, DosErrInvalidDrive},
      {"search unmapped drive", [&] { return DosFindFirst(Str("Q:*.*"), 0, rec); }, DosErrInvalidDrive},
      {"cd unmapped drive", [&] { return DosChDir(Str("Q:\\")); }, DosErrInvalidDrive},
      {"rename onto unmapped drive", [&] { return DosRename(Str("C:\\FILE.TXT"), Str("Q:\\FILE.TXT")); },
       DosErrInvalidDrive},
      {"rmdir current dir", [&] { return DosRmDir(Str("C:\\SUB\\CUR")); }, DosErrCurrentDirectory},
      {"rmdir current dir as .", [&] { return DosRmDir(Str(".")); }, DosErrCurrentDirectory},
      {"rename current dir", [&] { return DosRename(Str("C:\\SUB\\CUR"), Str("C:\\SUB\\NEW")); },
       DosErrCurrentDirectory},
      {"rename a dir above it", [&] { return DosRename(Str("C:\\SUB"), Str("C:\\SUB2")); }, DosErrCurrentDirectory},
      {"move a dir into itself", [&] { return DosRename(Str("C:\\FULL"), Str("C:\\FULL\\IN")); }, DosErrAccessDenied},
      {"search without a match", [&] { return DosFindFirst(Str("C:\\*.XYZ"), 0x37, rec); }, DosErrNoMoreFiles},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.want) << c.what;
  EXPECT_TRUE(tmp.Exists("sub/cur"));
  EXPECT_TRUE(tmp.Exists("full/keep.txt"));
  EXPECT_TRUE(tmp.Exists("ro.txt"));
  EXPECT_EQ(CurDir(), "SUB\\CUR");
  // No more files once a search is done, and for a record never started.
  ASSERT_EQ(DosFindFirst(Str("C:\\FILE.TXT"), 0, rec), DosOk);
  EXPECT_EQ(DosFindNext(rec), DosErrNoMoreFiles);
  EXPECT_EQ(DosFindNext(rec), DosErrNoMoreFiles);
  // Free space: -1 for a drive that is not mapped (the figures of a mapped
  // one are in dos_dirs_test).
  EXPECT_EQ(DosDiskFree(17), -1);
  EXPECT_GE(DosDiskFree(0), 0);
}

// Counting the rest of a search at once (DosFindCount, right after find
// first) gives the counts of files and directories that find next would go
// on to deliver, and leaves the record on the same last match.
void ExpectCountLikeFindNext(const std::string& pattern, uint8_t mask) {
  SCOPED_TRACE(pattern + " mask " + Hex(mask));
  SearchRec rec;
  uint32_t wantFiles = 0, wantDirs = 0, seen = 0;
  std::string wantLast;
  for (uint16_t e = DosFindFirst(Str(pattern), mask, rec); e == DosOk; e = DosFindNext(rec), ++seen) {
    if (seen) ++((rec.attr & AttrDirectory) ? wantDirs : wantFiles);
    wantLast = std::string(rec.name) + " " + rec.host + " " + std::to_string(rec.size);
  }
  if (seen == 0) return;
  ASSERT_EQ(DosFindFirst(Str(pattern), mask, rec), DosOk);
  uint32_t files = 99, dirs = 99;
  uint16_t rc = DosFindCount(rec, files, dirs);
  EXPECT_EQ(files, wantFiles);
  EXPECT_EQ(dirs, wantDirs);
  EXPECT_EQ(rc, seen > 1 ? DosOk : DosErrNoMoreFiles);
  EXPECT_EQ(std::string(rec.name) + " " + rec.host + " " + std::to_string(rec.size), wantLast);
  EXPECT_EQ(DosFindNext(rec), DosErrNoMoreFiles) << "the search has ended";
}

TEST_F(DosTest, CountingTheRestOfASearchFollowsLinksAndSkipsWhatHasGone) {
  tmp.Write("a.txt", "a");
  tmp.Write("b.txt", "bb");
  tmp.Make("dir");
  tmp.Write("dir/in.txt", "i");
  symlink("dir", (tmp.path + "/todir").c_str());
  symlink("a.txt", (tmp.path + "/tofile").c_str());
  symlink("nowhere", (tmp.path + "/broken").c_str());
  MakeSpecialEntries(tmp);
  for (uint8_t mask : {0x00, 0x10, 0x27, 0x37}) {
    ExpectCountLikeFindNext("C:\\*.*", mask);
    ExpectCountLikeFindNext("C:\\DIR\\*.*", mask);
  }
  // The last match removed after the search began: not counted, and the
  // one before it is given.
  std::vector<SearchRec> all;
  SearchRec rec;
  for (uint16_t e = DosFindFirst(Str("C:\\*.*"), 0x37, rec); e == DosOk; e = DosFindNext(rec)) all.push_back(rec);
  ASSERT_GE(all.size(), 3u);
  ASSERT_EQ(DosFindFirst(Str("C:\\*.*"), 0x37, rec), DosOk);
  std::filesystem::remove_all(tmp.path + "/" + all.back().host);
  uint32_t files, dirs;
  ASSERT_EQ(DosFindCount(rec, files, dirs), DosOk);
  EXPECT_EQ(files + dirs, all.size() - 2);
  EXPECT_STREQ(rec.host, all[all.size() - 2].host);
}

// A search's matches in batches (looked at together) are those of find next,
// record for record, whatever the batch sizes, and the search goes on after
// a batch exactly where find next would.
TEST_F(DosTest, BatchesOfMatchesAreWhatFindNextGives) {
  MakeSpecialEntries(tmp);
  tmp.Make("dir");
  symlink("dir", (tmp.path + "/todir").c_str());
  symlink("nowhere", (tmp.path + "/broken").c_str());
  tmp.Write(".hidden", "h");
  chmod(tmp.Write("ro.txt", "r").c_str(), 0444);
  for (int i = 0; i < 700; ++i) tmp.Write("file" + std::to_string(i) + ".txt", std::string(i % 7, 'x'));
  for (int i = 0; i < 30; ++i) tmp.Make("sub" + std::to_string(i));
  tmp.Make("dir/inner");
  for (int i = 0; i < 300; ++i) tmp.Write("dir/f" + std::to_string(i), "i");
  auto key = [](const SearchRec& r) {
    return std::string(r.name) + "|" + r.host + "|" + Hex(r.attr) + "|" + std::to_string(r.size) + "|" +
           std::to_string(r.packedTime) + "|" + std::to_string(r.dev) + ":" + std::to_string(r.ino) + "|" +
           std::to_string(r.born) + "|" + std::to_string(r.index);
  };
  for (const char* pattern : {"C:\\*.*", "C:\\DIR\\*.*", "C:\\FILE1*.*"})
    for (uint8_t mask : {0x00, 0x10, 0x37})
      for (uint32_t batch : {1u, 2u, 200u, 5000u}) {
        SCOPED_TRACE(std::string(pattern) + " mask " + Hex(mask) + " batch " + std::to_string(batch));
        std::vector<std::string> want, got;
        SearchRec rec;
        for (uint16_t e = DosFindFirst(Str(pattern), mask, rec); e == DosOk; e = DosFindNext(rec)) want.push_back(key(rec));
        uint16_t e = DosFindFirst(Str(pattern), mask, rec);
        if (e == DosOk) got.push_back(key(rec));
        while (e == DosOk) e = DosFindNextMany(rec, batch, [&](const SearchRec& r) { got.push_back(key(r)); });
        EXPECT_EQ(e, DosErrNoMoreFiles);
        EXPECT_EQ(got, want);
        // A batch then find next again: the search goes on from the batch's last.
        if (want.size() > batch + 1) {
          ASSERT_EQ(DosFindFirst(Str(pattern), mask, rec), DosOk);
          size_t n = 1;
          ASSERT_EQ(DosFindNextMany(rec, batch, [&](const SearchRec&) { ++n; }), DosOk);
          ASSERT_EQ(DosFindNext(rec), DosOk);
          EXPECT_EQ(key(rec), want[n]);
        }
      }
}

TEST_F(DosTest, SearchMasksAndDotEntries) {
  tmp.Write("a.txt", "a");
  tmp.Write("bb.txt", "bb");
  tmp.Write("readme", "r");
  tmp.Write(".hidden", "h");
  tmp.Make("sub");
  tmp.Make(".hdir");
  mkfifo((tmp.path + "/fifo").c_str(), 0644);
  tmp.Write("sub/inner.txt", "i");
  // The subdirectory's stamp, set last; "." and ".." both carry it.
  time_t when = LocalTime(2001, 2, 3, 4, 5, 6);
  timespec ts[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (tmp.path + "/sub").c_str(), ts, 0), 0);

  // Host names found (sorted), "." and ".." kept as they come.
  auto hostsOf = [](const std::string& pattern, uint8_t mask) {
    std::vector<std::string> out;
    for (const std::string& s : FindAll(pattern, mask))
      out.push_back(s == "." || s == ".." ? s : HostBase(DosHostPath(Str(DosDirOf(pattern) + s))));
    std::sort(out.begin(), out.end());
    return out;
  };
  using V = std::vector<std::string>;
  struct Case {
    const char* pattern;
    uint8_t mask;
    V want;
  } cases[] = {
      {"C:\\*.*", 0, V{"a.txt", "bb.txt", "readme"}},
      {"C:\\*.*", AttrReadOnly | AttrArchive | AttrVolume, V{"a.txt", "bb.txt", "readme"}},
      {"C:\\*.*", AttrHidden, V{".hidden", "a.txt", "bb.txt", "readme"}},
      {"C:\\*.*", AttrSystem, V{"a.txt", "bb.txt", "fifo", "readme"}},
      {"C:\\*.*", AttrDirectory, V{"a.txt", "bb.txt", "readme", "sub"}},
      {"C:\\*.*", 0x37, V{".hdir", ".hidden", "a.txt", "bb.txt", "fifo", "readme", "sub"}},
      {"C:\\*", 0x37, V{".hdir", ".hidden", "fifo", "readme", "sub"}},  // no extension only
      {"C:\\*.TXT", 0x37, V{"a.txt", "bb.txt"}},
      {"C:\\?.TXT", 0x37, V{"a.txt"}},
      {"C:\\??.T?T", 0x37, V{"a.txt", "bb.txt"}},
      {"C:\\B*.*", 0x37, V{"bb.txt"}},
      {"c:\\a.txt", 0, V{"a.txt"}},
      {"C:\\SUB", 0, V{}},  // a directory only when asked for
      {"C:\\SUB", AttrDirectory, V{"sub"}},
      {"C:\\SUB\\*.*", 0, V{"inner.txt"}},
      {"C:\\SUB\\*.*", AttrDirectory, V{".", "..", "inner.txt"}},
      {"C:\\SUB\\*.", AttrDirectory, V{".", ".."}},
  };
  for (const Case& c : cases) EXPECT_EQ(hostsOf(c.pattern, c.mask), c.want) << c.pattern << " mask " << Hex(c.mask);
  for (const Case& c : cases) ExpectCountLikeFindNext(c.pattern, c.mask);
  // "." and ".." first in a subdirectory, never in a root; both with the
  // subdirectory's own stamp and as directories.
  ASSERT_EQ(DosChDir(Str("SUB")), DosOk);
  SearchRec rec;
  ASSERT_EQ(DosFindFirst(Str("*.*"), 0x37, rec), DosOk);
  uint32_t want = DosPackTime(DosDateTime{2001, 2, 3, 4, 5, 6});
  EXPECT_STREQ(rec.name, ".");
  EXPECT_EQ(rec.attr, AttrDirectory);
  EXPECT_EQ(rec.packedTime, want);
  ASSERT_EQ(DosFindNext(rec), DosOk);
  EXPECT_STREQ(rec.name, "..");
  EXPECT_EQ(rec.attr, AttrDirectory);
  EXPECT_EQ(rec.packedTime, want);
  ASSERT_EQ(DosFindNext(rec), DosOk);
  EXPECT_STREQ(rec.name, "INNER.TXT");
  EXPECT_EQ(rec.size, 1u);
  EXPECT_EQ(DosFindNext(rec), DosErrNoMoreFiles);
  for (const std::string& n : FindAll("C:\\*.*", 0x37)) EXPECT_TRUE(n != "." && n != "..") << n;
  // Sizes in the record.
  ASSERT_EQ(DosFindFirst(Str("C:\\BB.TXT"), 0, rec), DosOk);
  EXPECT_EQ(rec.size, 2u);
}

TEST_F(DosTest, TwoSearchesAtOnce) {
  for (int i = 0; i < 5; ++i) tmp.Write("f" + std::to_string(i) + ".txt", "");
  SearchRec a, b;
  ASSERT_EQ(DosFindFirst(Str("C:\\*.TXT"), 0, a), DosOk);
  ASSERT_EQ(DosFindFirst(Str("C:\\*.TXT"), 0, b), DosOk);
  std::set<std::string> seenA{a.name}, seenB{b.name};
  while (DosFindNext(a) == DosOk) {
    seenA.insert(a.name);
    if (DosFindNext(b) == DosOk) seenB.insert(b.name);
  }
  while (DosFindNext(b) == DosOk) seenB.insert(b.name);
  EXPECT_EQ(seenA.size(), 5u);
  EXPECT_EQ(seenA, seenB);
}

TEST_F(DosTest, EntriesThatVanishDuringAListingAreSkipped) {
  for (int i = 0; i < 10; ++i) tmp.Write("f" + std::to_string(i) + ".txt", "");
  SearchRec rec;
  ASSERT_EQ(DosFindFirst(Str("C:\\*.*"), 0, rec), DosOk);
  std::set<std::string> seen{rec.name};
  // Another process removes half the files under the running search.
  for (int i = 0; i < 10; i += 2) std::remove((tmp.path + "/f" + std::to_string(i) + ".txt").c_str());
  uint16_t rc;
  while ((rc = DosFindNext(rec)) == DosOk) seen.insert(rec.name);
  EXPECT_EQ(rc, DosErrNoMoreFiles);
  for (int i = 1; i < 10; i += 2) EXPECT_TRUE(seen.count("F" + std::to_string(i) + ".TXT")) << i;
  EXPECT_LE(seen.size(), 6u);
}

TEST_F(DosTest, SymbolicLinks) {
  tmp.Write("real/data.txt", "data");
  symlink("real", (tmp.path + "/linked").c_str());
  symlink("real/data.txt", (tmp.path + "/alias.txt").c_str());
  symlink("missing.txt", (tmp.path + "/broken.txt").c_str());
  symlink("loop.txt", (tmp.path + "/loop.txt").c_str());
  symlink(std::string(256, 'n').c_str(), (tmp.path + "/toolong.txt").c_str());  // a part longer than a name
  symlink(".", (tmp.path + "/real/again").c_str());  // a directory that holds itself
  uint16_t h, done, attr;
  char buf[8];
  // Followed: a link to a file opens the file, a link to a directory is one.
  ASSERT_EQ(DosOpen(Str("C:\\ALIAS.TXT"), 0, h), DosOk);
  DosRead(h, buf, sizeof buf, done);
  DosClose(h);
  EXPECT_EQ(std::string(buf, done), "data");
  ASSERT_EQ(DosOpen(Str("C:\\LINKED\\DATA.TXT"), 0, h), DosOk);
  DosClose(h);
  EXPECT_EQ(DosChDir(Str("C:\\LINKED")), DosOk);
  EXPECT_EQ(DosChDir(Str("C:\\")), DosOk);
  // Broken, self-looping and unfollowable links are listed, and cannot be
  // opened or created through.
  std::vector<std::string> all = FindAll("C:\\*.*", 0x37);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"ALIAS.TXT", "BROKEN.TXT", "LINKED", "LOOP.TXT", "REAL", "TOOLONG.TXT"}));
  for (const char* p : {"C:\\BROKEN.TXT", "C:\\LOOP.TXT", "C:\\TOOLONG.TXT"}) {
    EXPECT_EQ(DosGetAttr(Str(p), attr), DosOk) << p;
    EXPECT_EQ(attr, AttrArchive) << p;
    EXPECT_NE(DosOpen(Str(p), 0, h), DosOk) << p;
    EXPECT_EQ(DosCreate(Str(p), 0, h), DosErrAccessDenied) << p;
  }
  EXPECT_FALSE(tmp.Exists("missing.txt"));
  // A directory that holds itself: every step in is one level deeper, so a
  // walk down it ends at the DOS path limit instead of going on for ever.
  std::string path = "C:\\REAL";
  int depth = 0;
  while (DosChDir(Str(path + "\\AGAIN")) == DosOk && depth < 1000) {
    path += "\\AGAIN";
    ++depth;
  }
  EXPECT_LT(depth, 60);
  EXPECT_LE(path.size(), 255u);
  // Deleting a link removes the link, not its target.
  EXPECT_EQ(DosDelete(Str("C:\\ALIAS.TXT")), DosOk);
  EXPECT_EQ(tmp.Read("real/data.txt"), "data");
}

TEST_F(DosTest, ReadWriteSeekAndHandles) {
  uint16_t h, done;
  uint32_t pos;
  ASSERT_EQ(DosCreate(Str("C:\\F.BIN"), 0, h), DosOk);
  EXPECT_GE(h, 5);
  ASSERT_EQ(DosWrite(h, "hello world", 11, done), DosOk);
  EXPECT_EQ(done, 11);
  ASSERT_EQ(DosSeek(h, 0, 2, pos), DosOk);
  EXPECT_EQ(pos, 11u);  // the file size
  ASSERT_EQ(DosSeek(h, 5, 0, pos), DosOk);
  ASSERT_EQ(DosWrite(h, "", 0, done), DosOk);  // no bytes: the file ends here
  ASSERT_EQ(DosClose(h), DosOk);
  EXPECT_EQ(tmp.Read("f.bin"), "hello");
  EXPECT_EQ(DosClose(h), DosErrInvalidHandle);
  ASSERT_EQ(DosOpen(Str("C:\\F.BIN"), 2, h), DosOk);
  char buf[16];
  ASSERT_EQ(DosSeek(h, -2, 2, pos), DosOk);
  EXPECT_EQ(pos, 3u);
  ASSERT_EQ(DosRead(h, buf, sizeof buf, done), DosOk);
  EXPECT_EQ(std::string(buf, done), "lo");
  ASSERT_EQ(DosRead(h, buf, sizeof buf, done), DosOk);
  EXPECT_EQ(done, 0);  // end of file
  ASSERT_EQ(DosWrite(h, "!", 1, done), DosOk);
  DosClose(h);
  EXPECT_EQ(tmp.Read("f.bin"), "hello!");
  // Create truncates.
  ASSERT_EQ(DosCreate(Str("C:\\F.BIN"), 0, h), DosOk);
  DosClose(h);
  EXPECT_EQ(tmp.Read("f.bin"), "");
  // Handles are reused, lowest first, and DosStart closes them all.
  uint16_t a, b;
  ASSERT_EQ(DosOpen(Str("C:\\F.BIN"), 0, a), DosOk);
  ASSERT_EQ(DosOpen(Str("C:\\F.BIN"), 0, b), DosOk);
  EXPECT_NE(a, b);
  DosClose(a);
  uint16_t c;
  ASSERT_EQ(DosOpen(Str("C:\\F.BIN"), 0, c), DosOk);
  EXPECT_EQ(c, a);
  DosStart();
  EXPECT_EQ(DosClose(b), DosErrInvalidHandle);
}

TEST_F(DosTest, SameFileVersionAndEnvironment) {
  tmp.Write("a.txt", "");
  tmp.Write("b.txt", "");
  link((tmp.path + "/a.txt").c_str(), (tmp.path + "/hard.txt").c_str());
  tmp.Make("sub");
  EXPECT_TRUE(DosSameFile(Str("C:\\A.TXT"), Str("C:\\SUB\\..\\a.txt")));
  EXPECT_TRUE(DosSameFile(Str("C:\\A.TXT"), Str("C:\\HARD.TXT")));
  EXPECT_FALSE(DosSameFile(Str("C:\\A.TXT"), Str("C:\\B.TXT")));
  EXPECT_FALSE(DosSameFile(Str("C:\\A.TXT"), Str("C:\\NONE.TXT")));
  uint8_t major, minor;
  DosVersion(major, minor);
  EXPECT_EQ(major * 100 + minor, 622);
  DosSetVersionOverride(3, 30);
  DosVersion(major, minor);
  EXPECT_EQ(major * 100 + minor, 330);
  DosSetVersionOverride(6, 22);
  setenv("KIVOTESTVAR", "value", 1);
  EXPECT_EQ(DosGetEnv(Str("KIVOTESTVAR")).Std(), "value");
  EXPECT_EQ(DosGetEnv(Str("kivotestvar")).Std(), "value");
  unsetenv("KIVOTESTVAR");
  EXPECT_EQ(DosGetEnv(Str("KIVOTESTVAR")).Std(), "");
}

// The answers to the critical-error question on a drive a mount engine
// serves, for a job's calls there: after Abort the job's further calls on
// that drive fail at once without asking again, yet still run (a removal
// is still made), until the call given up on has ended; a look at a
// directory is not refused meanwhile. After Fail only the one call gives
// up: the next runs as any other. A change that the worker finishes after the caller gave up is taken back.
TEST_F(DosTest, AbortEndsAJobsFurtherCallsOnTheDriveUntilTheCallGivenUpOnEnds) {
  static int asked;
  static DosCriticalAnswer answer;
  DosSetCriticalHook([](uint8_t, uint16_t, bool) {
    ++asked;
    return answer;
  });
  setenv("KIVOS_DRIVE_TIMEOUT", "0.1", 1);
  auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) usleep(10000);
    return done();
  };
  struct Case {
    DosCriticalAnswer answer;
    uint8_t drive;
    uint16_t next;  // the result of the job's next call (a quick one)
  };
  const Case cases[] = {{CriticalAbort, 4, DosErrNotReady}, {CriticalFail, 5, DosOk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == CriticalAbort ? "Abort" : "Fail");
    asked = 0;
    answer = c.answer;
    std::string made = tmp.path + "/made" + std::to_string(c.drive);
    std::string marker = tmp.path + "/marker" + std::to_string(c.drive);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto undone = std::make_shared<std::atomic<bool>>(false);
    // A change stuck until released: the caller gives up on it.
    auto stuck = std::make_shared<RemoteChange>();
    stuck->count = 0;
    stuck->act = [release, made](RemoteChange&, const int*) -> uint16_t {
      while (!release->load()) usleep(1000);
      return mkdir(made.c_str(), 0700) == 0 ? DosOk : DosErrAccessDenied;
    };
    stuck->undo = [made, undone](RemoteChange&, const int*) {
      rmdir(made.c_str());
      undone->store(true);
    };
    EXPECT_EQ(dosRunRemoteChange(c.drive, true, stuck), DosErrNotReady);
    EXPECT_EQ(asked, 1);
    // The job's next call on the drive, a quick one.
    auto next = std::make_shared<RemoteChange>();
    next->count = 0;
    next->act = [marker](RemoteChange&, const int*) -> uint16_t {
      close(open(marker.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
      return DosOk;
    };
    EXPECT_EQ(dosRunRemoteChange(c.drive, true, next), c.next);
    EXPECT_EQ(asked, 1);
    if (c.answer == CriticalAbort) {
      EXPECT_TRUE(waitFor([&] { return access(marker.c_str(), F_OK) == 0; })) << "the call was not run all the same";
      EXPECT_TRUE(DosRemoteRun(c.drive, false, [] {})) << "a look was refused";
    }
    release->store(true);
    ASSERT_TRUE(waitFor([&] { return undone->load(); })) << "the change given up on was not taken back";
    EXPECT_NE(access(made.c_str(), F_OK), 0);
    // Once the call given up on has ended, the drive's calls run as before.
    EXPECT_TRUE(waitFor([&] {
      auto again = std::make_shared<RemoteChange>();
      again->count = 0;
      again->act = [](RemoteChange&, const int*) -> uint16_t { return DosOk; };
      return dosRunRemoteChange(c.drive, false, again) == DosOk;
    }));
    EXPECT_EQ(asked, 1);
  }
  unsetenv("KIVOS_DRIVE_TIMEOUT");
  DosSetCriticalHook(nullptr);
}

}  // namespace
