// The file browser's folder listing and the path of "Load" and "Save".
// Folders are written as on Windows: a drive root "c:/" stands for the file
// system's root.
#include "scene/tool/tool.h"

// The folder as the file system knows it: "X:" at the start is dropped; the
// empty folder is the current one.
static const char* sFileSystemFolder(const char* folder, char* out, i32 size)
{
  if (!folder[0])
    return ".";
  bool drive = ((folder[0] | 0x20) >= 'a' && (folder[0] | 0x20) <= 'z') && folder[1] == ':';
  if (!drive)
    return folder;
  sStrCopy(out, folder[2] ? folder + 2 : "/", size);
  return out;
}

void sDirector::ReadFolder()
{
  delete[] listing;
  char mapped[sizeof folder];
  listing = sReadDirectory(sFileSystemFolder(folder, mapped, sizeof mapped));
  listingCount = 0;
  while (listing && listing[listingCount].name[0])
    listingCount++;
}

void sDirector::MakePath()
{
  char mapped[sizeof folder];
  sStrCopy(path, folder[0] ? sFileSystemFolder(folder, mapped, sizeof mapped) : "", sizeof path - 1);
  i32 n = sStrLen(path);
  if (n > 0 && path[n - 1] != '/')
    sStrAppend(path, "/", sizeof path);
  sStrAppend(path, fileName, sizeof path);
}
