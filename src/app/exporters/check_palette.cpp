/*
 * Maps a taxpayer check to a text colour and an optional row tint; the text colour tests failure
 * first, the tint tests risk first, and an absent risk verdict counts as not risky.
 */
#include "app/exporters/check_palette.h"

namespace pharnel {

const QColor _RISK_BACKGROUND(255, 205, 210);
const QColor _FAILED_BACKGROUND(255, 224, 178);
const QColor _RISK_TEXT(198, 40, 40);
const QColor _OK_TEXT(46, 125, 50);
const QColor _FAILED_TEXT(230, 81, 0);

const QColor& check_outcome_colour(const CheckNote& check) {
  if (check.failed) return _FAILED_TEXT;
  return check.risky.value_or(false) ? _RISK_TEXT : _OK_TEXT;
}

std::optional<QColor> check_outcome_background(const CheckNote& check) {
  if (check.risky.value_or(false)) return _RISK_BACKGROUND;
  if (check.failed) return _FAILED_BACKGROUND;
  return std::nullopt;
}

}  // namespace pharnel
