#pragma once

#include <QString>
#include <string>

#include "core/Parameters.h"

namespace kelvane::ui {

// The tooltip of a parameter field once an operation has read it: the
// field's own tip, and where the operation used another value than the
// field's text stands for (a Reach of 32 on a 16 x 16 texture runs as 8), a
// second line with that value and why: "Used 8: the texture is 16 pixels
// wide". The field itself keeps the text typed.
QString UsedValueTip(const ParameterInfo& info, const std::string& text, const Parameters& used, float texWidth,
                     float texHeight);

}  // namespace kelvane::ui
