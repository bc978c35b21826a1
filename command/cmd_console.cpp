// This file contains kivocmd's commands on the console device and the
// machine: CLS, CTTY and MEM. Globals: none. No start-up step.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "command/internal.h"

int CmdCls(const std::string&) {
  std::string term;
  if (!EnvGet("TERM", term) || term == "dumb" || term.empty())
    OutRaw(std::string(static_cast<size_t>(TerminalRows()), '\n'));
  else
    OutRaw("\x1b[2J\x1b[H");
  return 0;
}

// CTTY: the console stays the terminal; CON is accepted, the ports are not
// here.
int CmdCtty(const std::string& rest) {
  std::string t = Trim(rest);
  if (t.empty()) {
    ErrLine("Required parameter missing");
    return 1;
  }
  if (DeviceOf(t) != DeviceCon || t.find_first_of("\\.") != std::string::npos) {
    ErrLine("Invalid device");
    return 1;
  }
  return 0;
}

// ---- MEM ------------------------------------------------------------------------

// The memory of the DOS machine MEM describes, in K: 640K of conventional
// memory of which the system and the interpreter take a fixed part, no
// upper memory, the 384K reserved between 640K and 1M, and the host's own
// memory as extended memory (its total less the first megabyte, its free
// part what the host has available), held at the 4G - 1M that XMS can
// address.
constexpr uint64_t ConventionalK = 640, ConventionalUsedK = 40, ReservedK = 384;
constexpr uint64_t ExtendedMaxK = 4ull * 1024 * 1024 - 1024;

// A figure of /proc/meminfo ("MemTotal:  16303424 kB"), in K; 0 when absent.
static uint64_t meminfoK(const std::string& info, const char* name) {
  size_t at = info.find(std::string(name) + ":");
  if (at == std::string::npos) return 0;
  return std::strtoull(info.c_str() + at + std::strlen(name) + 1, nullptr, 10);
}

// A count with a comma between each group of three digits: 14,336.
static std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

static std::string memRow(const char* name, uint64_t total, uint64_t used, uint64_t free) {
  return Format("%-16s  %10sK %10sK %10sK", name, grouped(total).c_str(), grouped(used).c_str(), grouped(free).c_str());
}

int CmdMem(const std::string& given) {
  std::string rest = given;
  int status = 0;
  if (RunInPlaceOfTool("MEM", rest, status)) return status;
  std::vector<std::string> switches;
  std::vector<std::string> args = SplitSwitches(rest, switches);
  // /PAGE pauses after a screen, which the summary never fills.
  for (const std::string& s : switches)
    if (s != "P" && s != "PAGE") {
      ErrLine("Invalid switch - /" + s);
      return ProgramExit(1);
    }
  if (!args.empty()) {
    ErrLine("Invalid parameter - " + args[0]);
    return ProgramExit(1);
  }
  std::string info;
  HostReadFile("/proc/meminfo", info);
  uint64_t hostTotal = meminfoK(info, "MemTotal"), hostFree = meminfoK(info, "MemAvailable");
  uint64_t extTotal = std::min(hostTotal > 1024 ? hostTotal - 1024 : 0, ExtendedMaxK);
  uint64_t extFree = std::min(hostFree, extTotal);
  uint64_t convFree = ConventionalK - ConventionalUsedK;
  const char* rule = "----------------  ----------- ----------- -----------";
  OutLine("");
  OutLine("Memory Type            Total  =     Used   +     Free");
  OutLine(rule);
  OutLine(memRow("Conventional", ConventionalK, ConventionalUsedK, convFree));
  OutLine(memRow("Upper", 0, 0, 0));
  OutLine(memRow("Reserved", ReservedK, ReservedK, 0));
  OutLine(memRow("Extended (XMS)", extTotal, extTotal - extFree, extFree));
  OutLine(rule);
  uint64_t total = ConventionalK + ReservedK + extTotal;
  uint64_t free = convFree + extFree;
  OutLine(memRow("Total memory", total, total - free, free));
  OutLine("");
  OutLine(memRow("Total under 1 MB", ConventionalK, ConventionalUsedK, convFree));
  OutLine("");
  OutLine(Format("Largest executable program size %9sK (%s bytes)", grouped(convFree).c_str(),
                 grouped(convFree * 1024).c_str()));
  OutLine(Format("Largest free upper memory block %9sK       (0 bytes)", "0"));
  OutLine("Kivocmd is resident in the high memory area.");
  return ProgramExit(0);
}
