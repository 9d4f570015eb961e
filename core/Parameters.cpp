/*
 * Converts parameters between typed text and stored floats through the rows of kParameters, which
 * also fill both structs' defaults.
 */
#include "core/Parameters.h"

#include "core/Numbers.h"

namespace kelvane {

Parameters::Parameters() {
    // The floats have no initializers of their own, so a member without a row would stay
    // indeterminate.
    for (const ParameterInfo& p : kParameters) this->*p.value = ValueOfText(p, p.defaultText);
}

FieldTexts::FieldTexts() {
    for (const ParameterInfo& p : kParameters) this->*p.text = std::string(p.defaultText);
}

const ParameterInfo& ParameterOf(std::string FieldTexts::*text) {
    for (const ParameterInfo& p : kParameters)
        if (p.text == text) return p;
    return kParameters.front();  // unreachable: every text member has a row
}

float ValueOfText(const ParameterInfo& info, std::string_view text) {
    return StoreSingle(TextToNumber(text) / info.shown);
}

std::string TextOfValue(const ParameterInfo& info, float value) {
    // Rounding the product to single drops the float's error: 0.4f times 10 is about 4.00000006,
    // which becomes 4.
    return NumberToText(StoreSingle(static_cast<double>(value) * info.shown));
}

}  // namespace kelvane
