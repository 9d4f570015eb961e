#pragma once

#include <string>

#include <gtest/gtest.h>

namespace kelvane::test {

// Names a parameterised case after its `name` field, so a failure reads
// "Cases/TruncatedHeader" instead of "Cases/3".
template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& tested) {
    return std::string(tested.param.name);
}

}  // namespace kelvane::test
