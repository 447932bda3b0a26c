/*
 * Each call reads the list from the settings again and writes it back whole, so no copy is held
 * between calls and every code passes the same pattern going in and coming out.
 */
#include "app/ui/recent_tax_codes.h"

#include <QRegularExpression>
#include <QSettings>

#include "app/ui/widgets.h"

namespace pharnel {
namespace {

const QString _RECENT_KEY = "recent_tax_codes";

}  // namespace

bool looks_like_tax_code(const QString& text) {
  static const QRegularExpression pattern("^([0-9]{10}(-[0-9]{3})?|[0-9]{12})$");
  return pattern.match(text).hasMatch();
}

QStringList recent_tax_codes() {
  // The file can be edited by hand: keep only what could be a tax code, once each.
  const QStringList stored = user_settings()->value(_RECENT_KEY).toStringList();
  QStringList codes;
  for (const QString& code : stored) {
    if (codes.size() == RECENT_TAX_CODES_KEPT) break;
    if (looks_like_tax_code(code) && !codes.contains(code)) codes << code;
  }
  return codes;
}

void remember_tax_code(const QString& tax_code) {
  if (!looks_like_tax_code(tax_code)) return;
  QStringList codes = recent_tax_codes();
  // Taking the code out before putting it in front keeps it single: with A, B, C stored,
  // remembering C gives C, A, B.
  codes.removeAll(tax_code);
  codes.prepend(tax_code);
  while (codes.size() > RECENT_TAX_CODES_KEPT) codes.removeLast();
  user_settings()->setValue(_RECENT_KEY, codes);
}

void forget_tax_codes() {
  user_settings()->remove(_RECENT_KEY);
}

}  // namespace pharnel
