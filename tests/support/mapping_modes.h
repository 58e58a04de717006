// Tests of readers that map files run twice: with the files mapped into
// memory, and with mapping switched off, so that the bytes are read.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/test_seams.h"

namespace testing_support {

// The parameter: whether files are mapped.
class MappingModesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { platform::setMappingEnabled(mapped()); }
  void TearDown() override { platform::setMappingEnabled(true); }
  static bool mapped() { return GetParam(); }
};

inline std::string mappingModeName(const ::testing::TestParamInfo<bool>& mode) {
  return mode.param ? "Mapped" : "Read";
}

}  // namespace testing_support

// Instantiates the tests of `suite` (derived from MappingModesTest) in both modes.
#define INSTANTIATE_MAPPING_MODES(suite) \
  INSTANTIATE_TEST_SUITE_P(MappedAndRead, suite, ::testing::Bool(), testing_support::mappingModeName)
