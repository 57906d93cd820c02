// PImg of QuarnDll.dll with something other than a regular file at
// "d:/45.bmp" (put there by odd_image_file.sh, drive D: led to its folder):
// -1 at once, with no port open, so nothing could have been sent.
#include <gtest/gtest.h>

#include "QuarnDll.h"

TEST(ImageFileKinds, AnythingButARegularFileGivesMinusOne) { EXPECT_EQ(PImg(), -1); }
