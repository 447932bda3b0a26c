#pragma once
// The colours of the taxpayer check's outcomes, one palette for the invoice table and the
// invoice document, so that a risky counterparty looks the same wherever the user meets it.

#include <QColor>
#include <optional>

#include "app/models/row_notes.h"

namespace pharnel {

extern const QColor _RISK_BACKGROUND;
extern const QColor _FAILED_BACKGROUND;
extern const QColor _RISK_TEXT;
extern const QColor _OK_TEXT;
extern const QColor _FAILED_TEXT;

// The colour of the check's outcome text: a failed check, a risky counterparty, or a good one.
const QColor& check_outcome_colour(const CheckNote& check);
// The tint of a row whose counterparty is risky or whose check failed; nothing otherwise.
std::optional<QColor> check_outcome_background(const CheckNote& check);

}  // namespace pharnel
