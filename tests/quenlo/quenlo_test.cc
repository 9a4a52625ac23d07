#include "quenlo.h"

#include <gtest/gtest.h>

TEST(Smoke, Basic) {
  EXPECT_EQ(quenlo::convert("<h2 id=\"t1\">Title</h2>"), "\n## Title\n");
}
