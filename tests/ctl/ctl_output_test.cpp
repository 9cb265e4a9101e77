#include "ctl/ctl_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace k470 {
namespace {

TEST(ForTerminalTest, ControlCharactersAreWrittenAsTheirCodesAndTextStaysAsItIs) {
  struct Case {
    std::string given, shown;
  };
  for (const Case& c : {
           Case{"Büro 2\tBasis\n", "Büro 2\tBasis\n"},                     // text, tab and line feed
           Case{"A\x1b[2J\x1b]0;pwned\x07", "A<1B>[2J<1B>]0;pwned<07>"},  // erase, retitle, bell
           Case{"line\rover", "line<0D>over"},                             // a return would overwrite
           Case{std::string("x\0y", 3), "x<00>y"},
           Case{"del\x7f", "del<7F>"},
           Case{"csi\xc2\x9b" "31m", "csi<9B>31m"},                        // C1 in UTF-8
           Case{"\xc2\xa0nbsp \xe2\x82\xac", "\xc2\xa0nbsp \xe2\x82\xac"},  // U+00A0 and the euro sign stay
       }) {
    EXPECT_EQ(ForTerminal(c.given), c.shown) << c.given;
  }
}

std::string ReadAvailable(int fd) {
  std::string out;
  char buffer[256];
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, 200) > 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// What an adapter's text carries reaches a terminal escaped and a pipe (a
// file, a script) unchanged.
TEST(CtlOutputTest, ATerminalGetsControlCharactersEscapedAPipeGetsTheBytes) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipeFds[2];
  ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
  {
    CtlOutput output(slave, pipeFds[1]);
    output.Out() << "name: Evil\x1b[31m\n" << std::flush;
    output.Err() << "name: Evil\x1b[31m\n" << std::flush;
    ASSERT_TRUE(output.Drain(-1, 2000));
  }
  // The terminal's own line discipline turns the line feed into CR LF.
  EXPECT_EQ(ReadAvailable(master), "name: Evil<1B>[31m\r\n");
  ::close(pipeFds[1]);
  EXPECT_EQ(ReadAvailable(pipeFds[0]), "name: Evil\x1b[31m\n");
  ::close(pipeFds[0]);
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace k470
