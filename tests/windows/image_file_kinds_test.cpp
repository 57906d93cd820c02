// PImg of QuarnDll.dll with a file of one kind at "d:/45.bmp" (put there by
// image_file_kind.sh, drive D: led to its folder), with no port open:
// anything but a regular file gives -1 at once, so nothing could have been
// sent; a regular file in the same place is read to its end, its lines
// failing on the closed port, and gives 0. The regular file shows that the
// drive leads where the odd files are.
#include <gtest/gtest.h>

#include "QuarnDll.h"

TEST(ImageFileKinds, AnythingButARegularFileGivesMinusOne) { EXPECT_EQ(PImg(), -1); }

TEST(ImageFileKinds, ARegularFileInTheSamePlaceIsRead) { EXPECT_EQ(PImg(), 0); }
