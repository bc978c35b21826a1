// Tests of kivocmd's SUBST: drives added for the session onto a DOS path,
// a host directory or an archive, listed, removed, and the targets it
// refuses; and the drives it made travel back in the DOS state, as CD does.
#include <gtest/gtest.h>

#include "tests/command/kivocmd_fixture.h"

namespace kivocmdtest {
namespace {

class SubstTest : public KivocmdTest {
 protected:
  void SetUp() override {
    KivocmdTest::SetUp();
    tmp.Make("c/data");
    tmp.Write("c/data/inside.txt", "inside\n");
    tmp.Make("elsewhere");
    tmp.Write("elsewhere/far.txt", "far\n");
  }
};

TEST_F(SubstTest, AddListRemoveAndBadTargets) {
  struct Case {
    const char* name;
    std::string lines;                  // typed at the prompt, EXIT follows
    std::vector<std::string> out, err;  // each must show
    std::vector<std::string> absent;    // none may show, on either stream
  };
  std::string far = tmp.path + "/elsewhere";
  const Case cases[] = {
      {"a DOS path, listed and used", "SUBST E: C:\\DATA\nSUBST\nDIR E:\\\n",
       {"E: => C:\\DATA", "INSIDE   TXT"}, {}, {"Invalid"}},
      {"a relative DOS path takes the full path", "CD DATA\nSUBST E: .\nSUBST\n", {"E: => C:\\DATA"}, {}, {}},
      {"a host directory", "SUBST F: " + far + "\nSUBST\nTYPE F:\\FAR.TXT\n", {"F: => " + far, "far"}, {}, {}},
      {"removed, the letter is unmapped again", "SUBST E: C:\\DATA\nSUBST E: /D\nSUBST\nE:\n",
       {}, {"Invalid drive specification"}, {"E: =>"}},
      {"a missing directory", "SUBST E: C:\\NOPE\nSUBST\n", {}, {"Path not found - C:\\NOPE"}, {"E: =>"}},
      {"a host that would reach ssh as an option", "SUBST E: ssh://-oProxyCommand=x/y\nSUBST\n", {},
       {"Invalid parameter - ssh://-oProxyCommand=x/y", "host of an ssh:// drive"}, {"E: =>"}},
      {"an rclone target with no remote", "SUBST E: rclone:nocolon\n", {}, {"Invalid parameter - rclone:nocolon"}, {}},
      {"a letter already mapped", "SUBST C: C:\\DATA\n", {}, {"Drive already SUBSTed"}, {}},
      {"/D of a drive SUBST did not make", "SUBST C: /D\nCD C:\\\n", {"C:\\"}, {"Invalid parameter - C:"}, {}},
      {"/D of the current drive", "SUBST E: C:\\DATA\nE:\nSUBST E: /D\nSUBST\n", {"E: => C:\\DATA"},
       {"Invalid parameter - E:"}, {}},
      {"no target", "SUBST E:\n", {}, {"Incorrect number of parameters"}, {}},
      {"no drive letter", "SUBST DATA C:\\DATA\n", {}, {"Invalid parameter - DATA"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CmdRun r = run({}, {}, c.lines + "EXIT\n");
    for (const std::string& s : c.out) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    for (const std::string& s : c.err) EXPECT_NE(r.err.find(s), std::string::npos) << s << "\n" << r.err;
    for (const std::string& s : c.absent) {
      EXPECT_EQ(r.out.find(s), std::string::npos) << s << "\n" << r.out;
      EXPECT_EQ(r.err.find(s), std::string::npos) << s << "\n" << r.err;
    }
  }
}

// The program that ran kivocmd takes its final state back (as it takes a
// CD): a drive SUBST made is in it, with what SUBST lists for it, and one it
// removed is not.
TEST_F(SubstTest, DrivesTravelBackInTheState) {
  CmdRun r = runC("SUBST E: C:\\DATA");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.state.find(";E="), std::string::npos) << r.state;
  EXPECT_NE(r.state.find("=S="), std::string::npos) << r.state;
  EXPECT_NE(r.state.find("C:\\DATA"), std::string::npos) << r.state;

  // A kivocmd started with that state has the drive (as a typed command of
  // kivos started after the first one would).
  CmdRun again = run({"/C", "SUBST"}, {"KIVOS_DOSSTATE=" + r.state});
  EXPECT_NE(again.out.find("E: => C:\\DATA"), std::string::npos) << again.out << again.err;

  CmdRun removed = run({"/C", "SUBST E: /D"}, {"KIVOS_DOSSTATE=" + r.state});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.state.find(";E="), std::string::npos) << removed.state;
}

}  // namespace
}  // namespace kivocmdtest
