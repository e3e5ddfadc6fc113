// The name generator for a parameterised test whose cases are a table of
// structs with a `pszName`: the case's own short name, so that `ctest -R`
// can pick it and a failure names it.
//
//   INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, ::testing::ValuesIn(kCases),
//                            CaseName());
#ifndef QUELLGATE_TESTS_SUPPORT_CASE_NAME_H_
#define QUELLGATE_TESTS_SUPPORT_CASE_NAME_H_

#include <string>

#include <gtest/gtest.h>

struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case> &info) const {
    return info.param.pszName;
  }
};

#endif  // QUELLGATE_TESTS_SUPPORT_CASE_NAME_H_
