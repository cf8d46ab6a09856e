// Console colours on a terminal: standard output is moved onto a pseudo-terminal and the bytes
// that reach its other side are read back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/win32/win32.h"

namespace {

// Runs fn with standard output on a pseudo-terminal and returns what it wrote there.
template <typename Fn>
std::string OnTerminal(Fn fn) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "openpty failed";
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(slave, STDOUT_FILENO);
  fn();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(slave);
  std::string out;
  char buf[256];
  pollfd p{master, POLLIN, 0};
  while (poll(&p, 1, 200) > 0) {
    ssize_t n = read(master, buf, sizeof(buf));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(master);
  return out;
}

TEST(ConsoleColours, AttributesBecomeAnsiSequencesOnATerminal) {
  struct Case {
    WORD attribute;
    const char* sequence;
  } cases[] = {
      {0x0E, "\033[1;33m"},  // bright yellow
      {0x02, "\033[0;32m"},  // green
      {0x0C, "\033[1;31m"},  // bright red
      {0x09, "\033[1;34m"},  // bright blue
      {0x07, "\033[0;37m"},  // grey
      {0x00, "\033[0m"},     // black on black: the terminal's own colours, never black text
  };
  for (const Case& c : cases) {
    std::string out = OnTerminal([&] { SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), c.attribute); });
    EXPECT_EQ(out, c.sequence) << "attribute " << c.attribute;
  }
}

TEST(ConsoleColours, NothingIsWrittenToAPipeOrAnotherHandle) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  EXPECT_TRUE(SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), 0x0C));
  EXPECT_FALSE(SetConsoleTextAttribute(nullptr, 0x0C));
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fds[1]);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char c;
  EXPECT_LE(read(fds[0], &c, 1), 0);
  close(fds[0]);
}

}  // namespace
