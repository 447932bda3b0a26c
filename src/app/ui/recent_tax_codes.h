#pragma once
// The tax codes that signed in successfully on this computer, newest first, kept in the
// program's settings so that the sign-in forms can offer them. Only tax codes: never a
// password or a captcha answer.

#include <QStringList>

namespace pharnel {

// At most this many are kept.
constexpr int RECENT_TAX_CODES_KEPT = 10;

// Newest first; whatever in the settings file does not look like a tax code is left out.
QStringList recent_tax_codes();
// Puts `tax_code` first (moving it up when it is already there) and drops the oldest past
// RECENT_TAX_CODES_KEPT.
void remember_tax_code(const QString& tax_code);
void forget_tax_codes();

// A tax code as the portal knows it: 10 digits, 10 digits, "-" and 3 digits for a branch, or
// 12 digits (a personal identity number used as tax code).
bool looks_like_tax_code(const QString& text);

}  // namespace pharnel
