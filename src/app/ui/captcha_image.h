#pragma once
// The captcha picture as the login window shows it, from what the portal sent.

#include <QPixmap>
#include <QString>

namespace pharnel {

// The label's height; a picture is never shown higher, nor wider than the second figure.
inline constexpr int CAPTCHA_IMAGE_HEIGHT = 50;
inline constexpr int CAPTCHA_IMAGE_MAX_WIDTH = 400;

// The captcha picture: SVG markup or Base64 raster data (with or without a data URI
// prefix), at its own size or shrunk, same proportions, to fit the label (50 px high, at
// most 400 px wide). Anything unreadable, or a raster declaring over a million pixels,
// gives an empty pixmap.
QPixmap _decode_captcha_image(const QString& content);

}  // namespace pharnel
