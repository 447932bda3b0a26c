// pharnel_fake_services: the imitation portal and taxpayer-status service on 127.0.0.1, for
// trying Pharnel without the real services. Prints the two addresses as environment settings
// (or writes them to the file given with --address-file) and runs until it is killed, or until
// its standard input closes when that is a pipe.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDate>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "support/fake_services.h"

namespace {

using pharnel::testing::FakeServices;
using pharnel::testing::TaxpayerBehaviour;

int usage(const char* program) {
  std::cerr
      << "Usage: " << program << " [--address-file FILE] [--token-uses N] [--change-between-searches]\n"
      << "  --token-uses N: each login's token is answered N times, then 401 (to try signing in again)\n"
      << "  --change-between-searches: the same days searched again find some purchases new, changed\n"
      << "    or gone (to try the change marks)\n";
  return 2;
}

// Written under a temporary name and renamed, so a script that waits for the file never
// reads half of it.
bool write_address_file(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::trunc);
    if (!(file << text) || !file.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  return !error;
}

// /dev/null or a file would end at once, and reading a terminal from the background stops
// the process: only a pipe or socket is watched.
bool stdin_can_close() {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0) return false;
  return S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
}

std::chrono::year_month_day local_today() {
  const QDate today = QDate::currentDate();
  return std::chrono::year{today.year()} / static_cast<unsigned>(today.month()) /
         static_cast<unsigned>(today.day());
}

}  // namespace

int main(int argc, char** argv) {
  std::string address_file;
  int token_uses = -1;
  bool change_between_searches = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--address-file" && i + 1 < argc) {
      address_file = argv[++i];
    } else if (argument == "--change-between-searches") {
      change_between_searches = true;
    } else if (argument == "--token-uses" && i + 1 < argc) {
      token_uses = std::atoi(argv[++i]);
    } else {
      return usage(argv[0]);
    }
  }

  // Every thread started from here on leaves these signals to the sigwait below, so the
  // servers stop cleanly.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, signal);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const auto today = local_today();
  FakeServices services(today);
  if (token_uses >= 0) {
    services.portal().issue_new_token_per_login();
    services.data().expire_each_token_after(token_uses);
  }
  if (change_between_searches) services.change_between_searches();
  const std::string addresses = "PHARNEL_PORTAL_URL=" + services.portal_url() +
                                "\nPHARNEL_XINVOICE_URL=" + services.xinvoice_url() + "\n";
  if (!address_file.empty() && !write_address_file(address_file, addresses)) {
    std::cerr << "Cannot write " << address_file << "\n";
    return 1;
  }
  std::cout << addresses << std::flush;

  std::map<TaxpayerBehaviour, int> behaviours;
  for (const auto& [code, behaviour] : services.counterparties()) ++behaviours[behaviour];
  std::cerr << "Imitation portal:  " << services.portal_url() << "\n"
            << "  MST " << FakeServices::tax_code() << ", mật khẩu " << FakeServices::PASSWORD << ", captcha "
            << FakeServices::CAPTCHA_ANSWER << "\n"
            << "  second company (Đổi MST): MST " << FakeServices::SECOND_TAX_CODE << ", mật khẩu "
            << FakeServices::SECOND_PASSWORD << "\n"
            << "  " << services.invoice_count() << " invoices from the 1st of this month to today\n"
            << "Imitation taxpayer-status service: " << services.xinvoice_url() << "\n"
            << "  counterparties: " << behaviours[TaxpayerBehaviour::ACTIVE] << " active, "
            << behaviours[TaxpayerBehaviour::INACTIVE] << " inactive, "
            << behaviours[TaxpayerBehaviour::UNKNOWN] << " unknown, "
            << behaviours[TaxpayerBehaviour::FAILING] << " failing\n"
            << "Stop with Ctrl+C." << std::endl;

  if (stdin_can_close()) {
    // Detached: it may sit in a read until the process ends.
    std::thread([] {
      char buffer[256];
      while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
      }
      kill(getpid(), SIGTERM);
    }).detach();
  }
  int received = 0;
  sigwait(&stop_signals, &received);
  if (!address_file.empty()) std::filesystem::remove(address_file);
  return 0;
}
