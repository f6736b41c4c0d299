// The file browser's folder listing.
#include "scene/director.h"

void sDirector::ReadFolder()
{
  delete[] listing;
  listing = sReadDirectory(folder);
  listingCount = 0;
  while (listing && listing[listingCount].name[0])
    listingCount++;
}
