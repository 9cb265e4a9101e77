/*
 * Opens a file with the desktop's default application for its content type and reports the outcome
 * as a shell result code. OpenWithDesktopHandler checks the file through CheckFile, asks GIO for
 * its content type, finds the default application and launches it on a one-node list. Query and
 * launch failures map through FromQueryError and FromLaunchError, while unique_ptr deleters
 * release GIO objects and errors on every return.
 */
#include "configtool/platform/qt/desktop_documents.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "configtool/platform/shell_results.h"

namespace k470 {
namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Returns the directory part: "." for a bare name, "/" for "/x", and "a/b" for "a/b/c".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file itself, before anything of the desktop is asked: the shell, too,
// tells a missing file from a missing directory.
int CheckFile(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    // The file exists, and only EACCES from access counts as denied, so any other access failure
    // still lets the launch go ahead.
    return ::access(path.c_str(), R_OK) == 0 || errno != EACCES ? SE_STARTED : SE_ERR_ACCESSDENIED;
  }
  switch (errno) {
    case ENOENT: {
      struct stat parent {};
      // A missing file whose parent is an existing directory is file-not-found; otherwise the path
      // itself is broken.
      const bool dirThere = ::stat(ParentOf(path).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
      return dirThere ? SE_ERR_FNF : SE_ERR_PNF;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return SE_ERR_PNF;
    case EACCES:
      return SE_ERR_ACCESSDENIED;
    case ENOMEM:
      return SE_ERR_OOM;
    default:
      return SE_ERR_OUT_OF_RESOURCES;
  }
}

int FromQueryError(const GError* error) {
  // Only GIO's not-found and permission-denied codes get results of their own; any other domain or
  // code counts as out of resources.
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_NOT_FOUND:
        return SE_ERR_FNF;
      case G_IO_ERROR_PERMISSION_DENIED:
        return SE_ERR_ACCESSDENIED;
      default:
        break;
    }
  }
  return SE_ERR_OUT_OF_RESOURCES;
}

// A failed start of the associated program. Spawn errors are the errno
// values of exec and fork; everything else (a desktop entry whose command
// line cannot be parsed, an activation refused) means the association
// cannot be used as it stands.
int FromLaunchError(const GError* error) {
  if (error->domain != G_SPAWN_ERROR) return SE_ERR_ASSOCINCOMPLETE;
  switch (error->code) {
    case G_SPAWN_ERROR_NOENT:
    case G_SPAWN_ERROR_NOTDIR:
    case G_SPAWN_ERROR_CHDIR:
    case G_SPAWN_ERROR_NAMETOOLONG:
    case G_SPAWN_ERROR_LOOP:
      return SE_ERR_ASSOCINCOMPLETE;
    case G_SPAWN_ERROR_ACCES:
    case G_SPAWN_ERROR_PERM:
      return SE_ERR_ACCESSDENIED;
    case G_SPAWN_ERROR_NOEXEC:
    case G_SPAWN_ERROR_INVAL:
    case G_SPAWN_ERROR_ISDIR:
      return SE_ERR_BAD_FORMAT;
    case G_SPAWN_ERROR_TXTBUSY:
      return SE_ERR_SHARE;
    case G_SPAWN_ERROR_LIBBAD:
      return SE_ERR_DLLNOTFOUND;
    case G_SPAWN_ERROR_NOMEM:
      return SE_ERR_OOM;
    case G_SPAWN_ERROR_FORK:
    case G_SPAWN_ERROR_NFILE:
    case G_SPAWN_ERROR_MFILE:
    case G_SPAWN_ERROR_TOO_BIG:
      return SE_ERR_OUT_OF_RESOURCES;
    default:
      return SE_ERR_ASSOCINCOMPLETE;
  }
}

}  // namespace

int OpenWithDesktopHandler(const std::string& path) {
  // A failure found by stat returns here before GIO is asked, so its finer codes survive.
  if (const int checked = CheckFile(path); !ShellSucceeded(checked)) return checked;

  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GError* rawError = nullptr;
  GObjectPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                               G_FILE_QUERY_INFO_NONE, nullptr, &rawError));
  if (!info) {
    GErrorPtr error(rawError);
    return FromQueryError(error.get());
  }
  const char* type = g_file_info_get_content_type(info.get());
  // With no reported type the generic binary type is looked up, and FALSE means the application
  // need not support URIs.
  GObjectPtr<GAppInfo> application(g_app_info_get_default_for_type(type != nullptr ? type : "application/octet-stream", FALSE));
  if (!application) return SE_ERR_NOASSOC;

  // The one-node list lives on the stack and holds the file without taking a reference.
  GList files{file.get(), nullptr, nullptr};
  // rawError is still null here because the query succeeded, so it can carry the launch's error.
  if (!g_app_info_launch(application.get(), &files, nullptr, &rawError)) {
    GErrorPtr error(rawError);
    return FromLaunchError(error.get());
  }
  return SE_STARTED;
}

}  // namespace k470
