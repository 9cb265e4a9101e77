#include "configtool/platform/shell_launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "configtool/res/string_table.h"

extern char** environ;

namespace k470 {
namespace {

// A file handed to another program as an argument: a name that begins with
// '-' would be read as an option.
std::string FileArgument(const std::string& file) { return file.starts_with('-') ? "./" + file : file; }

// A file started directly: without a '/' it would be looked up on PATH
// instead of being taken from the current directory.
std::string ProgramPath(const std::string& file) { return file.find('/') == std::string::npos ? "./" + file : file; }

// Releases a spawn attribute object on every path out.
class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

}  // namespace

int ShellErrorOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return SE_ERR_FNF;
    case EACCES:
    case EPERM:
    case ETXTBSY:
      return SE_ERR_ACCESSDENIED;
    case ENOEXEC:
    case EISDIR:
      return SE_ERR_BAD_FORMAT;
    default:
      return SE_ERR_OOM;
  }
}

std::vector<std::string> SplitCommandWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> InstallerCommand(const EnvLookup& env, const SettingsStore& settings) {
  if (auto command = env("K470_INSTALLER")) {
    std::vector<std::string> words = SplitCommandWords(*command);
    if (!words.empty()) return words;
  }
  auto value = settings.Query(LoadString(IDS_REG_KEY), LoadString(IDS_REG_INSTALLER));
  if (value && (value->type == REG_SZ || value->type == REG_EXPAND_SZ)) return SplitCommandWords(value->text);
  return {};
}

PosixShellLauncher::PosixShellLauncher(DocumentOpener openDocument, std::vector<std::string> installerCommand)
    : openDocument_(std::move(openDocument)), installerCommand_(std::move(installerCommand)) {}

PosixShellLauncher::~PosixShellLauncher() { CollectEndedChildren(); }

int PosixShellLauncher::ShellExecute(std::string_view verb, const std::string& file,
                                     const std::vector<std::string>& parameters) {
  struct stat info {};
  if (verb != kVerbOpen && verb != kVerbInstall) return SE_ERR_NOASSOC;
  if (::stat(file.c_str(), &info) != 0) return ShellErrorOf(errno);

  if (verb == kVerbInstall) {
    if (installerCommand_.empty()) return SE_ERR_NOASSOC;
    std::vector<std::string> argv = installerCommand_;
    argv.push_back(FileArgument(file));
    return Spawn(argv);
  }

  if (S_ISREG(info.st_mode) && ::access(file.c_str(), X_OK) == 0) {
    std::vector<std::string> argv{ProgramPath(file)};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    const int result = Spawn(argv);
    // Media from other systems often mark every file executable; what the
    // kernel cannot run is a document after all.
    if (result == SE_ERR_BAD_FORMAT) return OpenAsDocument(file, parameters);
    return result;
  }
  return OpenAsDocument(file, parameters);
}

int PosixShellLauncher::OpenAsDocument(const std::string& file, const std::vector<std::string>& parameters) {
  // The desktop's handler takes the file and nothing else. Started without
  // its parameters, an update program would run without "noconfig" and an
  // uninstaller without its options: doing what nobody asked for is worse
  // than not starting.
  if (!parameters.empty()) return SE_ERR_NOASSOC;
  return openDocument_ ? openDocument_(file) : SE_ERR_NOASSOC;
}

int PosixShellLauncher::Spawn(const std::vector<std::string>& argv) {
  CollectEndedChildren();
  if (argv.empty()) return SE_ERR_FNF;

  SpawnAttributes attributes;
  if (!attributes.ok()) return SE_ERR_OOM;
  // A session of its own, no blocked signals and the signals a program may
  // have ignored back at their defaults: the child behaves as if started
  // from the desktop, not as a part of this process.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const bool searchPath = argv.front().find('/') == std::string::npos;
  // glibc's posix_spawn reports a failed exec as its result, so a program
  // that cannot be started is known before this returns.
  const int error = searchPath ? ::posix_spawnp(&pid, args[0], nullptr, attributes.get(), args.data(), environ)
                               : ::posix_spawn(&pid, args[0], nullptr, attributes.get(), args.data(), environ);
  if (error != 0) return ShellErrorOf(error);
  children_.push_back(pid);
  return SE_STARTED;
}

void PosixShellLauncher::CollectEndedChildren() {
  std::erase_if(children_, [](pid_t pid) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    return result == pid || (result < 0 && errno == ECHILD);
  });
}

}  // namespace k470
