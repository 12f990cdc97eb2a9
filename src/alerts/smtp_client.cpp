// The parts of mail that need no library: the message's text.
#include "alerts/smtp_client.h"

#include <algorithm>
#include <cstdio>

namespace hox {

namespace {

// This is standard Base64 with '=' padding. Each group of up to three bytes is packed into a
// 24-bit word, with missing bytes taken as zero, and gives four digits. Digit k is written only
// while k <= n, so a group of one byte gives two digits and "==". For example, "M" (0x4D) gives
// "TQ==".
std::string Base64(const std::string& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t word = 0;
        for (size_t k = 0; k < 3; ++k) {
            word = word << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        }
        for (size_t k = 0; k < 4; ++k) {
            out += k <= n ? kDigits[(word >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

// A header text as it may stand in a mail: plain ASCII as it is, anything
// else as an encoded word; line breaks never.
std::string HeaderText(const std::string& text) {
    // Bytes below 0x20, line breaks included, become spaces so the subject cannot start a new
    // header line. Any byte outside 0x20..0x7E, including such control bytes and UTF-8, turns the
    // whole flattened text into one encoded word.
    bool plain = true;
    std::string flat;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        flat += u < 0x20 ? ' ' : c;
        plain = plain && u >= 0x20 && u < 0x7F;
    }
    return plain ? flat : "=?UTF-8?B?" + Base64(flat) + "?=";
}

}  // namespace

std::string MailMessage(const TMail& mail, std::chrono::sys_seconds date) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The date is written in the mail-header form, always in UTC with +0000. c_encoding() counts
    // Sunday as 0, which matches kDays, and the month 1..12 is shifted to index kMonths.
    const auto day = std::chrono::floor<std::chrono::days>(date);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss clock(date - day);
    char when[64];
    std::snprintf(when, sizeof when, "%s, %02u %s %04d %02d:%02d:%02d +0000",
                  kDays[std::chrono::weekday(day).c_encoding()], static_cast<unsigned>(ymd.day()),
                  kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    std::string to;
    for (const std::string& address : mail.To) {
        // Recipients are joined in their given order with ", ". An empty To list gives an empty To
        // header.
        to += (to.empty() ? "" : ", ") + address;
    }
    std::string message = "Date: " + std::string(when) + "\r\nFrom: " + mail.From +
                          "\r\nTo: " + to + "\r\nSubject: " + HeaderText(mail.Subject) +
                          "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
                          "Content-Transfer-Encoding: 8bit\r\n\r\n";
    // Line ends become CR LF, and any CR already in the body is dropped, so "a\r\nb" and "a\nb"
    // both go out as "a\r\nb".
    for (char c : mail.Body) {
        if (c == '\n') {
            message += "\r\n";
        } else if (c != '\r') {
            message += c;
        }
    }
    return message;
}

}  // namespace hox
