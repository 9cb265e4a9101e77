/* The smallest program that answers on a serial port: it opens the first
 * port of K470_PORTS raw, waits in poll and writes back every byte it reads
 * at once. scripts/bench drives it through line_timing's relay with the
 * cadence K470prop's polling had, so its answer time is the floor of the
 * machine, the terminal and the relay, beside which the programs' command
 * latencies are given.
 *
 *   echo_responder [--reader-thread]
 *
 * --reader-thread: a thread of its own waits on the port and reads, and hands
 * the bytes to the main thread through an eventfd, which writes them back:
 * receiving through a reader thread and a notice to the main loop, with
 * nothing else, so the figure shows what such a hand-off costs (our
 * programs read the port on their main loop and do without it). */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

static volatile sig_atomic_t stop;
static int port = -1;
static int notice = -1;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char pending[4096];
static size_t pendingLength;

static void OnSignal(int signo) {
  (void)signo;
  stop = 1;
}

static void WriteAll(const char* bytes, size_t n) {
  for (size_t done = 0; done < n;) {
    ssize_t w = write(port, bytes + done, n - done);
    if (w <= 0) return;
    done += (size_t)w;
  }
}

/* Waits for bytes on the port; in the main thread it answers them itself,
 * in the reader thread it queues them and tells the main thread. */
static void* Receive(void* handOff) {
  char buffer[4096];
  while (!stop) {
    struct pollfd wait = {port, POLLIN, 0};
    if (poll(&wait, 1, -1) <= 0) continue;
    if (wait.revents & (POLLHUP | POLLERR)) break;
    ssize_t n = read(port, buffer, sizeof buffer);
    if (n <= 0) continue;
    if (handOff == NULL) {
      WriteAll(buffer, (size_t)n);
      continue;
    }
    pthread_mutex_lock(&lock);
    size_t room = sizeof pending - pendingLength;
    size_t take = (size_t)n < room ? (size_t)n : room;
    memcpy(pending + pendingLength, buffer, take);
    pendingLength += take;
    pthread_mutex_unlock(&lock);
    uint64_t one = 1;
    if (write(notice, &one, sizeof one) < 0) break;
  }
  stop = 1;
  if (handOff != NULL) {
    uint64_t one = 1;
    if (write(notice, &one, sizeof one) < 0) return NULL;
  }
  return NULL;
}

int main(int argc, char** argv) {
  int readerThread = argc > 1 && strcmp(argv[1], "--reader-thread") == 0;
  const char* ports = getenv("K470_PORTS");
  if (ports == NULL || *ports == '\0') return 2;
  char path[256];
  size_t length = strcspn(ports, ",");
  if (length >= sizeof path) return 2;
  memcpy(path, ports, length);
  path[length] = '\0';

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);

  port = open(path, O_RDWR | O_NOCTTY);
  if (port < 0) return 1;
  struct termios tio;
  if (tcgetattr(port, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(port, TCSANOW, &tio);
  }
  if (!readerThread) {
    Receive(NULL);
    close(port);
    return 0;
  }
  notice = eventfd(0, EFD_CLOEXEC);
  pthread_t reader;
  if (notice < 0 || pthread_create(&reader, NULL, Receive, &notice) != 0) return 1;
  while (!stop) {
    struct pollfd wait = {notice, POLLIN, 0};
    if (poll(&wait, 1, -1) <= 0) continue;
    uint64_t count;
    if (read(notice, &count, sizeof count) < 0) continue;
    char bytes[sizeof pending];
    pthread_mutex_lock(&lock);
    size_t n = pendingLength;
    memcpy(bytes, pending, n);
    pendingLength = 0;
    pthread_mutex_unlock(&lock);
    WriteAll(bytes, n);
  }
  /* The reader may sit in poll on a port that stays open: it goes with us. */
  close(port);
  return 0;
}
