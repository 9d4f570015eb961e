/*
 * Builds the tooltip that tells a user when an operation ran with another value than the one
 * typed. UsedValueTip compares the two and adds a line only where they differ. For the reach,
 * WhyReach works backwards from the value used to the bound that produced it, so its tests must
 * stay in step with those bounds.
 */
#include "ui/UsedValues.h"

#include <cmath>

#include "core/Numbers.h"

namespace kelvane::ui {

namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Why the reach an operation used differs from the one typed, following the
// bounds the weighted seam and the speckle apply, in their order.
QString WhyReach(float typed, const Parameters& used, float texWidth, float texHeight) {
    const float whole = StoreSingle(std::floor(static_cast<double>(typed)));
    const float halfWidth = StoreSingle(static_cast<double>(texWidth) / 2.0);
    const float halfHeight = StoreSingle(static_cast<double>(texHeight) / 2.0);
    // Exact float comparisons pick the reason, so these bounds must equal the operation's own
    // results bit for bit.
    if (used.Divisor <= 0.0f && used.Reach == 0.01f) return "the divisor is 0 or below";
    // Written as a negation so that a typed NaN also lands here.
    if (used.Reach == 1.0f && !(whole >= 1.0f)) return "the reach is at least 1";
    // Strictly smaller than the half width: on a square texture the width is named instead. Typed
    // 32 on 16 x 16 gives halves of 8, and 8 < 8 fails here.
    if (used.Reach == halfHeight && halfHeight < whole && halfHeight < halfWidth)
        return QStringLiteral("the texture is %1 pixels high").arg(FromUtf8(NumberToText(texHeight)));
    if (used.Reach == halfWidth && halfWidth < whole)
        return QStringLiteral("the texture is %1 pixels wide").arg(FromUtf8(NumberToText(texWidth)));
    // What remains is rounding down, such as 5.7 typed and 5 used.
    return "the reach counts whole steps";
}

}  // namespace

QString UsedValueTip(const ParameterInfo& info, const std::string& text, const Parameters& used, float texWidth,
                     float texHeight) {
    const QString tip = FromUtf8(info.tip);
    const float typed = ValueOfText(info, text);
    const float value = used.*info.value;
    // NaN never equals itself, so two NaNs are matched separately; otherwise the tip would report
    // a change.
    if (typed == value || (std::isnan(typed) && std::isnan(value))) return tip;
    // Stays empty for other parameters, whose second line then gives the value alone.
    QString why;
    if (info.value == &Parameters::Reach)
        why = WhyReach(typed, used, texWidth, texHeight);
    else if (info.value == &Parameters::Divisor)
        why = "the divisor must be above 0";
    else if (info.value == &Parameters::DistPer)
        why = "the ring is at least 0.1 percent wide";
    const QString usedText = FromUtf8(TextOfValue(info, value));
    return tip + "\n" + (why.isEmpty() ? QStringLiteral("Used %1").arg(usedText)
                                       : QStringLiteral("Used %1: %2").arg(usedText, why));
}

}  // namespace kelvane::ui
