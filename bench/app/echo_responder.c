/* The smallest program that answers on a serial port: it opens the first
 * port of K470_PORTS raw, waits in poll and writes back every byte it reads
 * at once. scripts/bench drives it through line_timing's relay with the
 * cadence K470prop's polling had, so its answer time is the floor of the
 * machine, the terminal and the relay, beside which the programs' command
 * latencies are given. */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

static volatile sig_atomic_t stop;

static void OnSignal(int signo) {
  (void)signo;
  stop = 1;
}

int main(void) {
  const char* ports = getenv("K470_PORTS");
  if (ports == NULL || *ports == '\0') return 2;
  char path[256];
  size_t length = strcspn(ports, ":,; ");
  if (length >= sizeof path) return 2;
  memcpy(path, ports, length);
  path[length] = '\0';

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);

  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  struct termios tio;
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  char buffer[4096];
  while (!stop) {
    struct pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, -1) <= 0) continue;
    if (wait.revents & (POLLHUP | POLLERR)) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) continue;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(fd, buffer + done, (size_t)(n - done));
      if (w <= 0) break;
      done += w;
    }
  }
  close(fd);
  return 0;
}
