// The source folder this program was built from, as the build recorded it
// (absolute, real path). On a file of its own, so that a test can link a
// program whose recorded folder is gone.
#pragma once

const char* sRecordedSourceFolder();
