#!/usr/bin/env bash
# Takes the README's pictures of the demo (scripts/demo.sh) under a virtual display:
#   docs/login-window.png   the login window, filled in, with the captcha showing its text
#   docs/progress-box.png   a detail export under way: its bar, the time left and "Hủy"
#   docs/search-window.png  this month's purchases after a taxpayer check, risky rows tinted
#   docs/vat-summary.png    the VAT summary of those purchases per tax rate
#   docs/company-tabs.png   a second company signed in with "Thêm công ty", searched, in its tab
# and, in build/screenshots only, the cancelled export's box and the search window at
# 1366 x 768 too. The later pictures need the button positions below; without them the
# script stops after the login and leaves a picture of the fresh search window to measure
# them on.
set -euo pipefail
cd "$(dirname "$0")/.."
# Needed only for pictures: a virtual display, a keyboard-and-mouse robot and a window grabber.
bash scripts/install-deps.sh xvfb xdotool imagemagick

# Centres of the search window's buttons, in window coordinates ("x y"), at the window's
# initial size of 1000 x 680. Measure them on build/screenshots/search-window-fresh.png.
SEARCH_BUTTON=${SEARCH_BUTTON-748 47}    # "🔍 TRA CỨU"
SELECT_ALL_BUTTON=${SELECT_ALL_BUTTON-335 76}  # "☑ Chọn tất cả"
DETAIL_BUTTON=${DETAIL_BUTTON-733 76}    # "📦 Xuất Chi tiết sản phẩm"
CHECK_BUTTON=${CHECK_BUTTON-905 76}      # "⚠️ Kiểm tra tình trạng NNT"
VAT_BUTTON=${VAT_BUTTON-773 156}         # "🧮 Tổng hợp thuế GTGT"
ADD_COMPANY_BUTTON=${ADD_COMPANY_BUTTON-688 16}     # "➕ Thêm công ty", right of the tabs
# "Hủy" in the detail export's progress box, in that box's coordinates.
CANCEL_BUTTON=${CANCEL_BUTTON-95 108}

MST=0312345678
PASSWORD=demo2026
SECOND_MST=0319876543
SECOND_PASSWORD=demo2026b
CAPTCHA=demo26
TITLE='^Pharnel by KORLEM v[0-9.]+$'

export PHARNEL_DEMO_BUILD=${PHARNEL_DEMO_BUILD:-build/demo} PHARNEL_DEMO_NO_INSTALL=1
work=build/screenshots
rm -rf "$work"
mkdir -p "$work" docs

# The program's settings, store and documents folder of its own, so that every run starts as a
# first start does (window size, columns, folders) and leaves the user's own alone.
export XDG_CONFIG_HOME="$PWD/$work/config" XDG_DATA_HOME="$PWD/$work/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$work/documents"
echo "XDG_DOCUMENTS_DIR=\"$PWD/$work/documents\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"

# Xvfb picks a free display number and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
demo_pid=""
finish() {
  if [ -s "$work/pharnel.pid" ]; then kill "$(cat "$work/pharnel.pid")" 2>/dev/null || true; fi
  if [ -n "$demo_pid" ]; then wait "$demo_pid" 2>/dev/null || true; fi
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap finish EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")" QT_QPA_PLATFORM=xcb

fail() {
  echo "screenshots: $*" >&2
  echo "screenshots: the demo's output is in $work/demo.log" >&2
  exit 1
}

wait_until() {  # seconds, command...: true once the command succeeds within that time
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
gone() { ! visible "$1"; }
printed() { grep -qF -- "$1" "$work/demo.log" 2>/dev/null; }

# The id of the first visible window whose title matches, once there is one.
wait_for_window() {
  wait_until "$2" visible "$1" || return 1
  xdotool search --onlyvisible --name "$1" | head -n 1
}

click_at() {  # window, "x y"
  local window=$1 x y
  read -r x y <<<"$2"
  xdotool mousemove --window "$window" "$x" "$y" click 1
}

shoot() {  # window, file
  sleep 1  # the last repaint after an input
  import -window "$1" "$2"
  echo "screenshots: wrote $2"
}

# The demo builds first if needed; the window may take that long to appear.
PHARNEL_DEMO_PID_FILE="$work/pharnel.pid" bash scripts/demo.sh >"$work/demo.log" 2>&1 &
demo_pid=$!

login_window() {
  local login
  login=$(wait_for_window "$TITLE" 900) || fail "the login window did not appear"
  wait_until 30 printed "GET /api/captcha" || fail "no captcha was asked for"
  sleep 1  # the captcha's answer travels back to the window
  xdotool windowfocus --sync "$login"
  # Focus starts in the MST field; Tab walks MST, password, "Ghi nhớ mật khẩu trên máy này",
  # "↻ Đổi Captcha", captcha, login.
  xdotool type --delay 30 "$MST"
  xdotool key Tab
  xdotool type --delay 30 "$PASSWORD"
  xdotool key Tab Tab Tab
  xdotool type --delay 30 "$CAPTCHA"
  shoot "$login" docs/login-window.png
  xdotool key Tab space
  LOGIN_ID=$login
}

search_window() {
  local search="" id
  for _ in $(seq 300); do
    for id in $(xdotool search --onlyvisible --name "$TITLE" 2>/dev/null); do
      [ "$id" != "$LOGIN_ID" ] && search=$id
    done
    [ -n "$search" ] && break
    sleep 0.1
  done
  [ -n "$search" ] || fail "the search window did not open after the login"
  shoot "$search" "$work/search-window-fresh.png"
  if [ -z "$SEARCH_BUTTON" ] || [ -z "$SELECT_ALL_BUTTON" ] || [ -z "$DETAIL_BUTTON" ] ||
    [ -z "$CHECK_BUTTON" ]; then
    echo "screenshots: set SEARCH_BUTTON, SELECT_ALL_BUTTON, DETAIL_BUTTON and CHECK_BUTTON" \
      "(measured on $work/search-window-fresh.png) for the later pictures" >&2
    return 0
  fi

  click_at "$search" "$SEARCH_BUTTON"
  wait_for_window '^Đang tra cứu hóa đơn$' 10 >/dev/null || true  # may already be over
  wait_until 300 gone '^Đang tra cứu hóa đơn$' || fail "the search did not end"
  wait_for_window '^Lỗi tra cứu$' 1 >/dev/null && fail "the search failed"

  click_at "$search" "$SELECT_ALL_BUTTON"
  # A detail export of every row, stopped part-way: the save dialog offers its name, the
  # progress box shows the time left once a few details are in, and "Hủy" ends it.
  click_at "$search" "$DETAIL_BUTTON"
  local save progress cancelled
  save=$(wait_for_window '^Xuất Chi tiết sản phẩm$' 10) || fail "the detail export asked for no file"
  xdotool windowfocus --sync "$save" key Return
  progress=$(wait_for_window '^Đang tải chi tiết hóa đơn$' 10) || fail "no progress box for the details"
  sleep 3
  shoot "$progress" docs/progress-box.png
  click_at "$progress" "$CANCEL_BUTTON"
  cancelled=$(wait_for_window '^Xuất Chi tiết sản phẩm$' 10) || fail "the cancelled export said nothing"
  shoot "$cancelled" "$work/detail-cancelled.png"
  xdotool windowfocus --sync "$cancelled" key Return
  wait_until 10 gone '^Xuất Chi tiết sản phẩm$' || fail "the cancel box did not close"

  click_at "$search" "$CHECK_BUTTON"
  local summary
  summary=$(wait_for_window '^Kiểm tra tình trạng NNT$' 600) || fail "the taxpayer check did not end"
  shoot "$summary" "$work/check-summary.png"
  xdotool windowfocus --sync "$summary" key Return
  wait_until 10 gone '^Kiểm tra tình trạng NNT$' || fail "the summary box did not close"
  shoot "$search" docs/search-window.png
  if [ -n "$VAT_BUTTON" ]; then
    click_at "$search" "$VAT_BUTTON"
    local vat
    vat=$(wait_for_window '^Tổng hợp thuế GTGT$' 10) || fail "the VAT summary did not open"
    shoot "$vat" docs/vat-summary.png
    xdotool windowfocus --sync "$vat" key Escape
    wait_until 10 gone '^Tổng hợp thuế GTGT$' || fail "the VAT summary did not close"
  fi
  if [ -n "$ADD_COMPANY_BUTTON" ]; then
    # The second company of the demo, signed in beside the first, and searched in its tab.
    local captchas add
    captchas=$(grep -cF "GET /api/captcha" "$work/demo.log" || true)
    click_at "$search" "$ADD_COMPANY_BUTTON"
    add=$(wait_for_window '^Thêm công ty$' 10) || fail "no sign-in dialog for another company"
    wait_until 30 test "$(grep -cF "GET /api/captcha" "$work/demo.log")" -gt "$captchas" ||
      fail "no captcha was asked for the second company"
    sleep 1
    xdotool windowfocus --sync "$add"
    xdotool type --delay 30 "$SECOND_MST"
    xdotool key Tab
    xdotool type --delay 30 "$SECOND_PASSWORD"
    xdotool key Tab Tab Tab
    xdotool type --delay 30 "$CAPTCHA"
    xdotool key Return
    wait_until 20 gone '^Thêm công ty$' || fail "the second company did not sign in"
    click_at "$search" "$SEARCH_BUTTON"
    wait_for_window '^Đang tra cứu hóa đơn$' 10 >/dev/null || true
    wait_until 300 gone '^Đang tra cứu hóa đơn$' || fail "the second company's search did not end"
    sleep 3  # a few details fetched ahead: the quiet line shows
    shoot "$search" docs/company-tabs.png
  fi
  # The same window on a common laptop screen.
  xdotool windowsize --sync "$search" 1366 740
  shoot "$search" "$work/search-window-1366.png"
}

login_window
search_window
