// This file contains kivocmd's commands on files: TYPE, COPY (with its
// joins, COPY CON, COPY NUL and the overwrite question), DEL and ERASE, REN
// and RENAME, ATTRIB and LABEL.
// Globals: none. No start-up step.
#include <algorithm>
#include <cstring>
#include <set>

#include "command/internal.h"
#include "fileops/tree.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_tree.h"
#include "platform/pc/cp437.h"

static bool hasSwitch(const std::vector<std::string>& switches, const char* name) {
  for (const std::string& s : switches)
    if (s == name) return true;
  return false;
}

// True when the bytes are UTF-8; a character cut off at the end counts.
static bool looksUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    char32_t u;
    int n = DecodeUtf8At(s, i, u);
    if (n == 0) return true;
    if (n < 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

int CmdType(const std::string& rest) {
  std::vector<std::string> words = SplitWords(rest);
  if (words.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  int status = 0;
  for (const std::string& w : words) {
    std::string name = Unquote(w);
    DosDevice device = DeviceOf(name);
    if (device == DeviceNul) continue;
    if (device == DeviceCon) {
      std::string text;
      if (HostReadUntilCtrlZ(text)) OutRaw(text);
      continue;
    }
    uint16_t h;
    if (DosOpen(DosPathArg(name), 0, h) != DosOk) {
      ErrLine("File not found - " + name);
      status = 1;
      continue;
    }
    // Host text files are UTF-8 and go out as they are; a file whose first
    // block is not UTF-8 is DOS text and goes out converted.
    static char buf[32000];
    uint16_t done = 0;
    int utf8 = -1;
    bool end = false;
    while (!end && DosRead(h, buf, sizeof buf, done) == DosOk && done > 0) {
      std::string block(buf, done);
      // Ctrl-Z ends a DOS text file.
      size_t eof = block.find('\x1a');
      if (eof != std::string::npos) {
        block.erase(eof);
        end = true;
      }
      if (utf8 < 0) utf8 = looksUtf8(block) ? 1 : 0;
      if (utf8)
        OutRaw(block);
      else
        OutText(block);
    }
    DosClose(h);
  }
  return status;
}

static std::string fullName(const std::string& dosName) {
  Str full;
  return DosFullPath(DosPathArg(dosName), full) == DosOk ? full.Std() : Upper(dosName);
}

// Copies every byte of a file (the whole of a binary copy).
constexpr uint64_t WholeFile = UINT64_MAX;

// Compares the data of two open files from the start: the first limit bytes
// of a (all of it for WholeFile) with the whole of b. True when every byte
// and the length are the same.
static bool sameData(uint16_t a, uint16_t b, uint64_t limit = WholeFile) {
  uint64_t at = 0;
  while (at < limit) {
    uint32_t done = 0;
    bool same = true;
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(1u << 24, limit - at));
    if (DosCompareData(a, b, at, want, done, same) != DosOk || !same) return false;
    if (done == 0) return limit == WholeFile;
  }
  uint64_t size = 0;
  return DosFileSize(b, size) == DosOk && size == limit;
}

// Where the text of an open file ends for a copy in ASCII mode: at its
// first Ctrl-Z (WholeFile when it has none). The handle is left at the start.
static uint64_t asciiEnd(uint16_t handle) {
  static char buf[32000];
  uint64_t at = 0;
  uint16_t got = 0;
  uint32_t pos = 0;
  uint64_t end = WholeFile;
  while (end == WholeFile && DosRead(handle, buf, sizeof buf, got) == DosOk && got > 0) {
    const char* z = static_cast<const char*>(std::memchr(buf, 0x1A, got));
    if (z) end = at + static_cast<uint64_t>(z - buf);
    at += got;
  }
  DosSeek(handle, 0, 0, pos);
  return end;
}

// The file a copy writes for the DOS path to: a new file of that name, or,
// when a file is there, a new one beside it under a hidden name that takes
// the old one's place in one step once it is whole, so that a copy that
// fails or is stopped leaves the old file as it was.
struct CopyOut {
  DosFileRef old, made;  // the file there (when replacing) and the file written
  bool replacing = false;
  uint16_t handle = 0;
};

// Creates the file out writes, with the permission bits mode (within the
// umask). A file there that may not be replaced (no regular file, or
// read-only) gives "Access denied". False after the message.
static bool openOutput(const std::string& to, uint32_t mode, CopyOut& out) {
  uint16_t err = DosRefLocate(DosPathArg(to), out.old, out.replacing);
  out.made = out.old;
  if (err == DosOk && !out.replacing)
    err = DosRefCreate(out.made, out.handle, mode);
  else if (err == DosOk)
    err = DosRefPlainFile(out.old) ? DosRefCreateBeside(out.old, out.made, out.handle, mode) : DosErrAccessDenied;
  if (err != DosOk) ErrLine(err == DosErrAccessDenied ? "Access denied" : "File creation error");
  return err == DosOk;
}

// Closes the file out writes and, when whole (ok), puts it in place of the
// old one, which must still be the file that was there; otherwise removes
// it (the file it made, never another that took its name). True when the
// new file stands at the name.
static bool finishOutput(CopyOut& out, bool ok) {
  if (DosClose(out.handle) != DosOk && ok) {
    ErrLine("Insufficient disk space");
    ok = false;
  }
  if (ok && out.replacing && DosRefPutInPlace(out.made, out.old) != DosOk) {
    ErrLine("File creation error");
    ok = false;
  }
  if (!ok) DosRefDelete(out.made);
  return ok;
}

// Adds the first limit bytes of the open file in (all of it for WholeFile)
// to out at offset at, which moves on past them. Into an empty file it goes
// through the platform's data copy, which moves the data in the kernel
// where it can and keeps the holes of a sparse file as holes; after other
// data, block by block. Ctrl-C stops it between two blocks. False on
// failure, after "Insufficient disk space" or "Read error" (none when
// stopped).
static bool addData(uint16_t in, uint16_t out, uint64_t limit, uint64_t& at) {
  // The bytes left of the source's limit, at most a read's worth.
  uint64_t read = 0;
  auto upTo = [&](uint32_t most) {
    return static_cast<uint32_t>(std::min<uint64_t>(most, limit - std::min(read, limit)));
  };
  uint16_t err = DosOk;
  bool full = false;
  if (at == 0) {
    while (!Interrupted() && !full && upTo(1u << 24) > 0) {
      uint32_t done = 0;
      if ((err = DosCopyData(in, out, read, upTo(1u << 24), done, full)) != DosOk || done == 0) break;
    }
  } else {
    static char buf[32000];
    uint16_t got = 0, put = 0;
    uint32_t pos;
    if (DosSeek(out, 0, 2, pos) != DosOk) full = true;
    while (!Interrupted() && !full && upTo(sizeof buf) > 0 &&
           (err = DosRead(in, buf, static_cast<uint16_t>(upTo(sizeof buf)), got)) == DosOk && got > 0) {
      read += got;
      full = DosWrite(out, buf, got, put) != DosOk || put != got;
    }
  }
  at += read;
  if (full) ErrLine("Insufficient disk space");
  if (err != DosOk) ErrLine("Read error");
  return !full && err == DosOk && !Interrupted();
}

// Ends the open file out with the Ctrl-Z of a text copied in ASCII mode;
// false after the message when it cannot be written.
static bool addEndMark(uint16_t out) {
  uint16_t put = 0;
  uint32_t pos;
  bool ok = DosSeek(out, 0, 2, pos) == DosOk && DosWrite(out, "\x1a", 1, put) == DosOk && put == 1;
  if (!ok) ErrLine("Insufficient disk space");
  return ok;
}

// Copies one file. A destination typed as a device (toDevice: the user's
// own word, never a name built from a host file the search found) takes
// the bytes; any other is a file, whatever its name looks like, made anew
// or replacing the file there as CopyOut does. verify: the file written is
// compared with the source before it counts (and before it takes the old
// file's place). ascii: the source is text, copied up to its first Ctrl-Z;
// endMark: the copy ends with one. False with a message on failure.
static bool copyInto(const std::string& from, const std::string& to, bool toDevice, bool verify, bool ascii,
                     bool endMark) {
  uint16_t in;
  uint32_t sourceMode = 0666;
  if (DosOpen(DosPathArg(from), 0, in, &sourceMode) != DosOk) {
    ErrLine("File not found - " + from);
    return false;
  }
  uint64_t limit = ascii ? asciiEnd(in) : WholeFile;
  if (toDevice) {
    int fd = OpenDevice(DeviceOf(to), to, true);
    bool ok = fd >= 0;
    static char buf[32000];
    uint16_t got = 0, err = DosOk;
    uint64_t read = 0;
    while (ok && !Interrupted() && read < limit &&
           (err = DosRead(in, buf, static_cast<uint16_t>(std::min<uint64_t>(sizeof buf, limit - read)), got)) ==
               DosOk &&
           got > 0) {
      read += got;
      ok = HostWriteAll(fd, std::string(buf, got));
    }
    if (err != DosOk) ErrLine("Read error");
    DosClose(in);
    if (fd >= 0) HostClose(fd);
    return ok && err == DosOk && !Interrupted();
  }
  // A new copy keeps the source's permission bits (a script stays executable).
  CopyOut out;
  if (!openOutput(to, DosCopyMode(sourceMode), out)) {
    DosClose(in);
    return false;
  }
  uint64_t at = 0;
  bool ok = addData(in, out.handle, limit, at);
  if (ok && verify && !sameData(in, out.handle, limit)) {
    ErrLine("Data error writing " + fullName(to));
    ok = false;
  }
  ok = ok && (!endMark || addEndMark(out.handle));
  DosClose(in);
  ok = finishOutput(out, ok);
  // A copy keeps the date and time of its source, as on DOS.
  if (ok) HostCopyTimes(DosHostPath(DosPathArg(from)), DosHostPath(DosPathArg(to)));
  return ok;
}

// Holds the directory of the DOS path to for a copy that creates its file,
// as the look-up of the name finds it: the file is made there, and a copy
// that fails removes it there, whatever takes the directory's name
// meanwhile. The host path held, for DosReleaseDir; empty when none.
static std::string holdDirOf(const std::string& to) {
  DosFileRef ref;
  bool exists = false;
  if (DosRefLocate(DosPathArg(to), ref, exists) != DosOk || !DosHoldDir(ref.dir, ref.dirDev, ref.dirIno)) return "";
  return ref.dir;
}

// What COPY asks before it replaces a file (to is a device only when
// toDevice): true to go on. "All" stops the questions for the rest of the
// command; the end of the input is No.
static bool overwriteAllowed(const std::string& to, bool toDevice, bool& confirm) {
  uint16_t attr = 0;
  if (!confirm || toDevice || DosGetAttr(DosPathArg(to), attr) != DosOk) return true;
  char answer = AskKey("Overwrite " + fullName(to) + " (Yes/No/All)?", "YNA");
  if (answer == 'A') confirm = false;
  return answer == 'Y' || answer == 'A';
}

// Writes text as the file dest (COPY CON X, the lines typed; COPY NUL X,
// nothing). A file that is there is asked about when confirm, and is
// replaced only by a whole new file, as CopyOut does.
static int copyText(const std::string& text, const std::string& dest, bool confirm) {
  std::string to = NewName(dest);
  if (IsDirectoryName(to)) {
    ErrLine("File creation error");
    OutLine(Format("%9d file(s) copied", 0));
    return 1;
  }
  if (!overwriteAllowed(to, false, confirm)) {
    OutLine(Format("%9d file(s) copied", 0));
    return 1;
  }
  std::string held = holdDirOf(to);
  CopyOut out;
  bool placed = false;
  if (openOutput(to, 0666, out)) {
    bool ok = true;
    uint16_t put = 0;
    for (size_t pos = 0; ok && pos < text.size(); pos += put) {
      uint16_t n = static_cast<uint16_t>(std::min<size_t>(32000, text.size() - pos));
      ok = DosWrite(out.handle, text.data() + pos, n, put) == DosOk && put == n;
    }
    if (!ok) ErrLine("Insufficient disk space");
    placed = finishOutput(out, ok);
  }
  if (!held.empty()) DosReleaseDir(held);
  OutLine(Format("%9d file(s) copied", placed ? 1 : 0));
  return placed ? 0 : 1;
}

// COPY CON FILE: the lines typed until Ctrl-Z (or the end of the input).
static int copyFromConsole(const std::string& dest) {
  std::string text;
  if (!HostReadUntilCtrlZ(text)) {
    OutLine("^C");
    return 1;
  }
  return copyText(text, dest, false);
}

// A file name of COPY and the mode /A or /B gives it: 'A' text, copied up
// to its first Ctrl-Z (a destination: ended with one), 'B' binary, every
// byte; 0 when neither was given, for the default of its kind of copy.
struct CopyName {
  std::string text;
  char mode = 0;
};

// A text copy, resolving a name's mode: joins are text unless /B says
// otherwise, single copies binary unless /A does.
static bool isAscii(const CopyName& n, bool join) { return n.mode ? n.mode == 'A' : join; }

// COPY A+B+C D (and COPY *.TXT ALL.TXT): the sources joined into one file,
// D or else A itself. The join is written as a new file, which takes the
// place of a file there only once it is whole (CopyOut): a source that
// cannot be read, a full disk or Ctrl-C leaves that file as it was. A
// destination that is the first source keeps its content and takes the
// others after it; one that is a later source has lost its content by then
// on DOS (it was written from the sources before it), so that source is
// left out with DOS's warning. Each source in ASCII mode (the default) goes
// up to its first Ctrl-Z, and a destination in ASCII mode ends with one.
// "1 file(s) copied" once the destination holds the join.
static int copyJoined(const std::vector<CopyName>& sources, std::string dest, bool destAscii, bool confirm) {
  std::vector<CopyName> files;
  for (const CopyName& s : sources) {
    std::string dir, name;
    SplitPath(s.text, dir, name);
    for (const std::string& n : FindNames(s.text, 0)) files.push_back({JoinPath(dir, n), isAscii(s, true) ? 'A' : 'B'});
  }
  if (files.empty()) {
    ErrLine("File not found - " + sources[0].text);
    OutLine(Format("%9d file(s) copied", 0));
    return 1;
  }
  // Only a typed destination can be a device; the first source's own name
  // is its file.
  bool toDevice = DeviceOf(dest) != DeviceNone;
  if (dest.empty()) dest = files[0].text;
  if (!toDevice && IsDirectoryName(dest)) {
    std::string dir, name;
    SplitPath(files[0].text, dir, name);
    dest = JoinPath(dest, name);
  }
  dest = NewName(dest);
  // The destination directory is held for the command (holdDirOf).
  std::string held = toDevice ? "" : holdDirOf(dest);
  bool ontoFirst = !toDevice && DosSameFile(DosPathArg(files[0].text), DosPathArg(dest));
  bool refused = false;
  if (ontoFirst && files.size() == 1) {
    ErrLine("File cannot be copied onto itself");
    refused = true;
  } else if (!ontoFirst && !overwriteAllowed(dest, toDevice, confirm)) {
    refused = true;
  }
  if (refused) {
    if (!held.empty()) DosReleaseDir(held);
    OutLine(Format("%9d file(s) copied", 0));
    return 1;
  }
  bool ok = true;
  if (toDevice) {
    for (size_t i = 0; ok && i < files.size() && !Interrupted(); ++i) {
      OutLine(files[i].text);
      ok = copyInto(files[i].text, dest, true, false, files[i].mode == 'A', false);
    }
    ok = ok && !Interrupted();
    OutLine(Format("%9d file(s) copied", ok ? 1 : 0));
    return ok ? 0 : 1;
  }
  CopyOut out;
  bool opened = false;
  uint64_t at = 0;
  for (size_t i = 0; ok && i < files.size(); ++i) {
    OutLine(files[i].text);
    if (i > 0 && DosSameFile(DosPathArg(files[i].text), DosPathArg(dest))) {
      ErrLine("Content of destination lost before copy");
      continue;
    }
    uint16_t in;
    uint32_t mode = 0666;
    if (DosOpen(DosPathArg(files[i].text), 0, in, &mode) != DosOk) {
      ErrLine("File not found - " + files[i].text);
      ok = false;
      break;
    }
    // The join is made once its first source is open, with that source's
    // permission bits, as a copy of it would be.
    ok = opened || (opened = openOutput(dest, DosCopyMode(mode), out));
    ok = ok && addData(in, out.handle, files[i].mode == 'A' ? asciiEnd(in) : WholeFile, at);
    DosClose(in);
  }
  ok = ok && !Interrupted() && (!destAscii || addEndMark(out.handle));
  bool placed = opened && finishOutput(out, ok);
  // A join not onto its first source keeps that source's date and time, as
  // a copy does.
  if (placed && !ontoFirst) HostCopyTimes(DosHostPath(DosPathArg(files[0].text)), DosHostPath(DosPathArg(dest)));
  if (!held.empty()) DosReleaseDir(held);
  OutLine(Format("%9d file(s) copied", placed ? 1 : 0));
  return placed ? 0 : 1;
}

bool ConfirmsOverwrite(const std::vector<std::string>& switches) {
  bool confirm = !InBatch();
  std::string env;
  if (EnvGet("COPYCMD", env)) {
    std::vector<std::string> envSwitches;
    SplitSwitches(FromHost(env), envSwitches);
    if (hasSwitch(envSwitches, "Y")) confirm = false;
    if (hasSwitch(envSwitches, "-Y")) confirm = true;
  }
  if (hasSwitch(switches, "Y")) confirm = false;
  if (hasSwitch(switches, "-Y")) confirm = true;
  return confirm;
}

// COPY's words in order, unquoted: each name with the mode of the /A or /B
// before it, or right after it (which goes on for the names that follow),
// and the other switches apart. False after the message for a switch COPY
// does not have.
static bool copyWords(const std::string& rest, std::vector<CopyName>& names, std::vector<std::string>& switches) {
  char mode = 0;
  for (const std::string& w : SplitWords(rest)) {
    std::vector<std::string> own;
    std::vector<std::string> head = SplitSwitches(w, own);
    for (const std::string& h : head) names.push_back({h, mode});
    for (std::string sw : own) {
      // "A.TXT/B+B.TXT": the switch ends at the "+" that joins the next name.
      size_t plus = sw.find('+');
      std::string joined = plus == std::string::npos ? "" : sw.substr(plus);
      sw = sw.substr(0, plus);
      if (sw == "A" || sw == "B") {
        mode = sw[0];
        if (!names.empty()) names.back().mode = mode;
      } else if (sw == "V" || sw == "Y" || sw == "-Y") {
        switches.push_back(sw);
      } else {
        ErrLine("Invalid switch - /" + sw);
        return false;
      }
      if (!joined.empty()) names.push_back({joined, mode});
    }
  }
  return true;
}

int CmdCopy(const std::string& rest) {
  std::vector<std::string> switches;
  std::vector<CopyName> words;
  if (!copyWords(rest, words, switches)) return 1;
  // "+" joins sources, with or without blanks around it: each group is the
  // names of one side, each name with its mode.
  std::vector<std::vector<CopyName>> groups;
  bool join = false;
  for (const CopyName& w : words) {
    if (groups.empty() || !(join || w.text[0] == '+')) groups.emplace_back();
    for (size_t a = 0; a <= w.text.size();) {
      size_t plus = w.text.find('+', a);
      if (plus == std::string::npos) plus = w.text.size();
      if (plus > a) groups.back().push_back({w.text.substr(a, plus - a), w.mode});
      a = plus + 1;
    }
    join = w.text.back() == '+';
  }
  if (groups.empty() || groups[0].empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (groups.size() > 2) {
    ErrLine("Too many parameters - " + groups[2][0].text);
    return 1;
  }
  const std::vector<CopyName>& sources = groups[0];
  std::string dest;
  CopyName destName;
  if (groups.size() > 1) {
    for (const CopyName& n : groups[1]) dest += (dest.empty() ? "" : "+") + n.text;
    destName = groups[1].back();
  }
  bool confirm = ConfirmsOverwrite(switches);
  if (sources.size() > 1) return copyJoined(sources, dest, isAscii(destName, true), confirm);
  std::string source = sources[0].text;
  DosDevice sourceDevice = DeviceOf(source);
  if (sourceDevice == DeviceCon || sourceDevice == DeviceNul) {
    if (dest.empty()) {
      ErrLine("File cannot be copied onto itself");
      return 1;
    }
    // NUL gives no bytes: COPY NUL X makes an empty file.
    return sourceDevice == DeviceCon ? copyFromConsole(dest) : copyText("", dest, confirm);
  }
  if (dest.empty()) dest = ".";
  if (IsDirectoryName(source)) source = JoinPath(source, "*.*");
  std::string srcDir, srcName;
  SplitPath(source, srcDir, srcName);
  std::vector<std::string> names = FindNames(source, 0);
  if (names.empty()) {
    ErrLine("File not found - " + source);
    OutLine(Format("%9d file(s) copied", 0));
    return 1;
  }
  bool wild = HasWildcards(srcName);
  bool toDevice = DeviceOf(dest) != DeviceNone;
  bool destIsDir = !toDevice && IsDirectoryName(dest);
  bool destWild = HasWildcards(dest);
  // Several files onto one: they are joined.
  if (!toDevice && !destIsDir && !destWild && (wild || names.size() > 1))
    return copyJoined({{source, sources[0].mode}}, dest, isAscii(destName, true), confirm);
  bool sourceAscii = isAscii(sources[0], false), destAscii = isAscii(destName, false) && !toDevice;
  // A file copied onto one that is there replaces it whole, once the copy
  // is complete (and compared, with /V or VERIFY ON).
  bool verify = hasSwitch(switches, "V") || VerifyIsOn();
  int copied = 0;
  bool failed = false;
  // The destination directory is held for the command from its first file
  // on (holdDirOf): its question, its files and their removal all go there.
  std::string held;
  for (size_t i = 0; i < names.size(); ++i) {
    if (Interrupted()) break;
    std::string from = JoinPath(srcDir, names[i]);
    std::string to;
    if (toDevice) {
      to = dest;
    } else if (destIsDir) {
      to = JoinPath(dest, names[i]);
    } else if (destWild) {
      std::string dd, dn;
      SplitPath(dest, dd, dn);
      to = JoinPath(dd, ApplyPattern(dn, names[i]));
    } else {
      to = NewName(dest);
    }
    if (!toDevice && held.empty()) held = holdDirOf(to);
    if (wild) OutLine(from);
    if (!toDevice && DosSameFile(DosPathArg(from), DosPathArg(to))) {
      ErrLine("File cannot be copied onto itself");
      failed = true;
      continue;
    }
    if (!overwriteAllowed(to, toDevice, confirm)) continue;
    if (copyInto(from, to, toDevice, verify, sourceAscii, destAscii))
      ++copied;
    else
      failed = true;
  }
  if (!held.empty()) DosReleaseDir(held);
  OutLine(Format("%9d file(s) copied", copied));
  return failed ? 1 : 0;
}

// A name a search listed, taken by its identity for a command that changes
// it (found: it is there, in the directory searched).
struct Listed {
  std::string name, path;
  DosFileRef ref;
  bool found = false;
};

// The names a search listed in the DOS directory dir (as a path's part,
// "" or ending in "\" or ":"), each by its reference. The directory
// searched is held for the command as the directory the search found
// (held takes its host path, for DosReleaseDir; empty when not held), so
// that the command acts in it through the one descriptor whatever takes
// its name meanwhile. A name is found only in the directory held: one
// whose reference leads elsewhere, because another directory or a link
// took the place of the one searched since the search, is not found, and
// so is everything when the directory could not be held.
static std::vector<Listed> locateListed(const std::string& dir, const std::vector<std::string>& names,
                                        const SearchedDir& searched, std::string& held) {
  std::vector<Listed> listed;
  held.clear();
  for (const std::string& n : names) {
    Listed v{n, JoinPath(dir, n), DosFileRef(), false};
    bool exists = false;
    if (v.path.size() <= 255 && DosRefLocate(DosPathArg(v.path), v.ref, exists) == DosOk && exists &&
        v.ref.dirDev == searched.dev && v.ref.dirIno == searched.ino) {
      if (held.empty() && DosHoldDir(v.ref.dir, searched.dev, searched.ino)) held = v.ref.dir;
      v.found = !held.empty() && v.ref.dir == held;
    }
    listed.push_back(std::move(v));
  }
  return listed;
}

int CmdDel(const std::string& rest) {
  std::vector<std::string> switches;
  std::vector<std::string> args = SplitSwitches(rest, switches);
  if (args.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (args.size() > 1) {
    ErrLine("Too many parameters - " + args[1]);
    return 1;
  }
  bool ask = hasSwitch(switches, "P");
  std::string fileSpec = args[0];
  if (IsDirectoryName(fileSpec)) fileSpec = JoinPath(fileSpec, "*.*");
  std::string dir, name;
  SplitPath(fileSpec, dir, name);
  if (!ask && (name == "*.*" || name == "*")) {
    OutLine("All files in directory will be deleted!");
    OutText("Are you sure (Y/N)?");
    std::string answer;
    bool got = ReadInputLine(answer);
    if (!got) OutLine("");
    answer = Upper(Trim(answer));
    if (answer.empty() || answer[0] != 'Y') return 1;
  }
  SearchedDir searched;
  std::vector<std::string> names = FindNames(fileSpec, 0, &searched);
  if (names.empty()) {
    ErrLine("File not found");
    return 1;
  }
  // Every file is taken by its identity before the first one goes: deleting
  // one can give another file the short name of a later one in the list,
  // which must not make that other file go instead.
  std::string held;
  std::vector<Listed> victims = locateListed(dir, names, searched, held);
  int status = 0;
  for (const Listed& v : victims) {
    if (ask) {
      char answer = AskKey(fullName(v.path) + ",    Delete (Y/N)?", "YN");
      if (answer == 0) break;
      if (answer != 'Y') continue;
    }
    uint16_t rc = !v.found ? DosErrFileNotFound : DosRefReadOnly(v.ref) ? DosErrAccessDenied : DosRefDelete(v.ref);
    if (rc == DosErrFileNotFound) {
      ErrLine("File not found - " + v.name);
      status = 1;
    } else if (rc != DosOk) {
      ErrLine("Access denied - " + v.name);
      status = 1;
    }
  }
  if (!held.empty()) DosReleaseDir(held);
  return status;
}

bool HoldsCurrentDir(const std::string& dir) {
  for (uint8_t d = 0; d < 26; ++d)
    if (DriveMapped(d) && TreeInside(DosPathArg(dir), DosPathArg(CurrentDirText(d)))) return true;
  return false;
}

// Renames the entry v found (a file, a link or a directory) to the new
// name the DOS path to gives it in the same directory, through the
// identity the listing took: should another entry have come in its place
// since, that one is not renamed, and a name that is taken stays as it is.
// A directory that holds a drive's current directory stays too. True when
// it was renamed.
static bool renameListed(const Listed& v, const std::string& to) {
  DosFileRef dest;
  bool taken = false;
  if (!v.found || DosRefLocate(DosPathArg(to), dest, taken) != DosOk || taken || dest.dir != v.ref.dir ||
      dest.dirDev != v.ref.dirDev || dest.dirIno != v.ref.dirIno)
    return false;
  uint16_t rc = DosRefRename(v.ref, dest);
  if (rc != DosErrAccessDenied) return rc == DosOk;
  // The file services rename no directory: one goes through its parent's
  // handle, checked to be the entry listed right before the rename.
  DosTreeDir parent;
  if (DosTreeOpenHost(v.ref.dir, v.ref.dirDev, v.ref.dirIno, parent) != DosOk) return false;
  DosTreeStat st;
  bool ok = DosTreeStatAt(parent, v.ref.name, st) == DosOk && st.kind == DosTreeDirectory && st.dev == v.ref.dev &&
            st.ino == v.ref.ino && (!v.ref.born || !st.born || st.born == v.ref.born) && !HoldsCurrentDir(v.path) &&
            DosTreeRename(parent, v.ref.name, st, parent, dest.name) == DosOk;
  DosTreeClose(parent);
  // The directory tables did not see the rename.
  if (ok) DosInvalidateCache();
  return ok;
}

int CmdRen(const std::string& rest) {
  std::vector<std::string> words = SplitWords(rest);
  if (words.size() < 2) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (words.size() > 2) {
    ErrLine("Too many parameters - " + Unquote(words[2]));
    return 1;
  }
  std::string from = Unquote(words[0]), to = Unquote(words[1]);
  if (to.find_first_of("\\:") != std::string::npos) {
    ErrLine("Invalid parameter");
    return 1;
  }
  std::string dir, name;
  SplitPath(from, dir, name);
  SearchedDir searched;
  std::vector<std::string> names = FindNames(from, AttrDirectory, &searched);
  int status = names.empty() ? 1 : 0;
  // Each file is taken by its identity first: a rename can give another
  // file the short name of a later one in the list, and that other file
  // must not be renamed instead.
  std::string held;
  std::vector<Listed> listed = locateListed(dir, names, searched, held);
  for (const Listed& v : listed) {
    std::string target = HasWildcards(to) ? ApplyPattern(to, v.name) : CutTo83(to);
    if (!ValidNewName(target) || !renameListed(v, JoinPath(dir, target))) status = 1;
  }
  if (!held.empty()) DosReleaseDir(held);
  if (status) ErrLine("Duplicate file name or file not found");
  return status;
}

// ---- ATTRIB ---------------------------------------------------------------------

// The attributes ATTRIB shows and changes, with their letters.
static const struct {
  char letter;
  uint8_t bit;
} attribLetters[] = {{'R', AttrReadOnly}, {'A', AttrArchive}, {'S', AttrSystem}, {'H', AttrHidden}};
constexpr uint8_t AttribBits = AttrReadOnly | AttrArchive | AttrSystem | AttrHidden;
// How deep ATTRIB /S goes below the directory it starts in (a DOS path of
// 255 characters holds fewer levels).
constexpr int AttribDepthMax = 128;

// One ATTRIB command: the bits it sets and clears, and what it has done.
struct AttribJob {
  uint8_t set = 0, clear = 0;
  bool recurse = false;
  int shown = 0;
  bool failed = false;
  // The directories gone through (device and inode), so that one reached
  // again through a link is not gone through twice.
  std::set<std::pair<uint64_t, uint64_t>> seen;
};

// "A  SHR     C:\DIR\FILE": the letters of the attributes a file has, in
// the columns DOS shows them, and its full path.
static std::string attribLine(uint8_t attr, const std::string& full) {
  std::string cols = "           ";
  if (attr & AttrArchive) cols[0] = 'A';
  if (attr & AttrSystem) cols[3] = 'S';
  if (attr & AttrHidden) cols[4] = 'H';
  if (attr & AttrReadOnly) cols[5] = 'R';
  return cols + full;
}

// Shows or changes one entry (its DOS path). A hidden or system file is
// changed only by a command that names that attribute too, as on DOS; an
// attribute the host cannot give the file (it keeps hidden for a name
// with a dot in front, system for what is no regular file) is refused.
static void attribOne(AttribJob& job, const std::string& path) {
  std::string full = fullName(path);
  uint16_t attr = 0;
  if (DosGetAttr(DosPathArg(path), attr) != DosOk) {
    ErrLine("File not found - " + full);
    job.failed = true;
    return;
  }
  ++job.shown;
  uint8_t now = static_cast<uint8_t>(attr);
  if (!job.set && !job.clear) {
    OutLine(attribLine(now, full));
    return;
  }
  uint8_t named = job.set | job.clear;
  if ((now & AttrSystem) && !(named & AttrSystem)) {
    OutLine("Not resetting system file " + full);
    return;
  }
  if ((now & AttrHidden) && !(named & AttrHidden)) {
    OutLine("Not resetting hidden file " + full);
    return;
  }
  uint8_t want = static_cast<uint8_t>(((now & ~job.clear) | job.set) & AttribBits);
  uint16_t after = 0;
  if (DosSetAttr(DosPathArg(path), want) != DosOk || DosGetAttr(DosPathArg(path), after) != DosOk ||
      (after & AttribBits) != want) {
    ErrLine("Access denied - " + full);
    job.failed = true;
  }
}

// The entries the pattern matches in the DOS directory dir (as a path's
// part), with their attributes; directories only when directories.
static std::vector<std::pair<std::string, uint8_t>> attribEntries(const std::string& dir, const std::string& pattern,
                                                                  bool directories, SearchedDir* searched) {
  std::vector<std::pair<std::string, uint8_t>> found;
  SearchRec rec;
  std::string spec = dir + pattern;
  uint8_t mask = AttrHidden | AttrSystem | (directories ? AttrDirectory : 0);
  uint16_t err = spec.size() > 255 ? DosErrPathNotFound : DosFindFirst(DosPathArg(spec), mask, rec);
  if (searched) *searched = SearchedDir{rec.dirDev, rec.dirIno};
  for (; err == DosOk; err = DosFindNext(rec)) {
    if (std::strcmp(rec.name, ".") == 0 || std::strcmp(rec.name, "..") == 0) continue;
    found.emplace_back(rec.name, rec.attr);
  }
  return found;
}

// The entries of dir that pattern matches, then with /S those of each
// subdirectory, depth levels down at most; a directory already gone
// through (reached again through a link) is passed over.
static void attribIn(AttribJob& job, const std::string& dir, const std::string& pattern, int depth) {
  std::vector<std::pair<std::string, uint8_t>> subdirs;
  if (job.recurse) {
    SearchedDir self;
    subdirs = attribEntries(dir, "*.*", true, &self);
    if (self.ino && !job.seen.emplace(self.dev, self.ino).second) return;
  }
  for (const auto& [name, attr] : attribEntries(dir, pattern, !HasWildcards(pattern), nullptr)) {
    if (Interrupted()) return;
    attribOne(job, dir + name);
  }
  if (depth >= AttribDepthMax) return;
  for (const auto& [name, attr] : subdirs)
    if ((attr & AttrDirectory) && !Interrupted()) attribIn(job, dir + name + "\\", pattern, depth + 1);
}

int CmdAttrib(const std::string& given) {
  std::string rest = given;
  int status = 0;
  if (RunInPlaceOfTool("ATTRIB", rest, status)) return status;
  AttribJob job;
  std::vector<std::string> switches;
  std::vector<std::string> files;
  for (const std::string& w : SplitSwitches(rest, switches)) {
    if (w[0] != '+' && w[0] != '-') {
      files.push_back(w);
      continue;
    }
    // +R, -H, and several on one word: +R+H, +R-A.
    for (size_t i = 0; i < w.size(); i += 2) {
      char letter = static_cast<char>(i + 1 < w.size() ? w[i + 1] & ~0x20 : 0);
      uint8_t bit = 0;
      for (const auto& l : attribLetters)
        if (l.letter == letter) bit = l.bit;
      if (!bit || (w[i] != '+' && w[i] != '-')) {
        ErrLine("Parameter format not correct - " + w);
        return ProgramExit(1);
      }
      (w[i] == '+' ? job.set : job.clear) |= bit;
    }
  }
  for (const std::string& s : switches) {
    if (s != "S") {
      ErrLine("Invalid switch - /" + s);
      return ProgramExit(1);
    }
    job.recurse = true;
  }
  if (files.size() > 1) {
    ErrLine("Too many parameters - " + files[1]);
    return ProgramExit(1);
  }
  std::string spec = files.empty() ? "*.*" : files[0];
  if (HasWildcards(spec) == false && job.recurse && IsDirectoryName(spec)) spec = JoinPath(spec, "*.*");
  std::string dir, pattern;
  SplitPath(spec, dir, pattern);
  if (pattern.empty()) pattern = "*.*";
  attribIn(job, dir, pattern, 0);
  if (job.shown == 0 && !job.failed) {
    ErrLine("File not found - " + Upper(spec));
    return ProgramExit(1);
  }
  return ProgramExit(job.failed || Interrupted() ? 1 : 0);
}

// ---- LABEL ----------------------------------------------------------------------

// The serial number of a drive: made from the host file system its root is
// on, so it stays the same from one run to the next.
static std::string serialOf(int drive0) {
  SearchRec rec;
  std::string root = std::string(1, static_cast<char>('A' + drive0)) + ":\\*.*";
  DosFindFirst(DosPathArg(root), AttrDirectory | AttrHidden | AttrSystem, rec);
  uint64_t mixed = rec.dirDev * 0x9E3779B97F4A7C15ull;
  uint32_t serial = static_cast<uint32_t>(mixed >> 32);
  return Format("%04X-%04X", serial >> 16, serial & 0xFFFF);
}

// True for a volume label DOS takes: up to 11 characters, none of those a
// file name may not hold, nor "." or any control character.
static bool validLabel(const std::string& label) {
  if (label.size() > 11) return false;
  for (char ch : label) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || std::strchr("*?/\\|.,;:+=[]<>\"", ch)) return false;
  }
  return true;
}

// LABEL shows the drive's label (the host keeps none) and serial number and
// asks for a new label; the host's file systems are the system's, so a
// valid new label is refused ("Access denied") instead of being set, as
// DATE refuses a new date, and Enter alone keeps it as it is.
int CmdLabel(const std::string& given) {
  std::string rest = given;
  int status = 0;
  if (RunInPlaceOfTool("LABEL", rest, status)) return status;
  std::string t = Trim(rest);
  if (!t.empty() && t[0] == '/') {
    ErrLine("Invalid switch - " + t.substr(0, FindBlank(t)));
    return ProgramExit(1);
  }
  int drive = DosGetDrive();
  if (t.size() >= 2 && t[1] == ':') {
    drive = DriveOf(t.substr(0, 2));
    t = Trim(t.substr(2));
  }
  if (RefuseUnmappedDrive(drive)) return ProgramExit(1);
  if (t.empty()) {
    OutLine(Format(" Volume in drive %c has no label", 'A' + drive));
    OutLine(" Volume Serial Number is " + serialOf(drive));
  }
  for (;;) {
    if (t.empty()) {
      OutText("Volume label (11 characters, ENTER for none)? ");
      if (!ReadInputLine(t)) {
        OutLine("");
        return ProgramExit(0);
      }
      t = Trim(t);
      if (t.empty()) return ProgramExit(0);
    }
    if (validLabel(t)) {
      ErrLine("Access denied");
      return ProgramExit(1);
    }
    ErrLine("Invalid characters in volume label");
    t.clear();
  }
}
