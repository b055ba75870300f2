/*
 * Writes single-line reports from the background processes: payments, feed exports, mail and
 * scheduled jobs. Each method starts with the common prefix, appends one complete line to the
 * caller's string and leaves the clock alone, so spacing lines in time is up to the caller. Apart
 * from order numbers, user names, date and clock, the values are drawn afresh from the shared rng.
 */
#include "log_state.h"

#include <array>
#include <string>
#include <string_view>

namespace lorvane::bench::detail {

using std::string_view;

void GeneratorState::paymentCaptured(std::string& out)
{
    prefix(out, "pay", anyHost(2), "payments-worker");
    out += "INFO payments.capture: captured order=";
    // Stays within the 300 numbers up to the counter, so captures refer to recent orders.
    put(out, orderCounter - rng.below(300));
    out += " amount=";
    // Drawn as a whole number of cents: 6400 would print as 64.00.
    putFixed(out, heavyTail(rng, 6400), 2);
    out += rng.chance(800) ? " EUR" : " GBP";
    out += " provider=";
    out += rng.chance(700) ? "payco" : "cardly";
    out += " ref=";
    putHex(out, rng.next(), 16);
    out += " took=";
    put(out, heavyTail(rng, 420));
    out += "ms\n";
}

void GeneratorState::objectUploaded(std::string& out)
{
    prefix(out, "batch", anyHost(2), "feed-exporter");
    out += "INFO uploaded s3://shop-exports/feeds/";
    out += isoDate;
    out += "/products-";
    putHex(out, rng.next(), 12);
    out += ".csv.gz size=";
    put(out, heavyTail(rng, 2400000));
    out += " parts=";
    put(out, rng.between(1, 6));
    out += " in ";
    put(out, heavyTail(rng, 900));
    out += "ms\n";
}

void GeneratorState::mailSent(std::string& out)
{
    static constexpr std::array<string_view, 4> kTemplates{"order_confirmation", "shipping_update",
                                                           "password_reset", "cart_reminder"};
    prefix(out, "batch", anyHost(2), "mailer");
    out += "INFO mail.sender: sent template=";
    out += rng.of(kTemplates);
    out += " to=";
    out += userNames[user()];
    out += "@example.org message_id=<";
    putHex(out, rng.next(), 16);
    out += ".";
    // Whole seconds of the log's own clock, not of the real time, so the id fits the line's
    // timestamp.
    put(out, clockMs / 1000);
    out += "@mail.shop.example.com> smtp_ms=";
    put(out, heavyTail(rng, 120));
    out += '\n';
}

void GeneratorState::jobFinished(std::string& out)
{
    static constexpr std::array<string_view, 5> kJobs{"reindex-products", "expire-carts", "send-reminders",
                                                      "rollup-metrics-5m", "sync-inventory"};
    prefix(out, "batch", anyHost(2), "scheduler");
    out += "INFO jobs.runner: job ";
    out += rng.of(kJobs);
    out += " run=";
    put(out, rng.between(100000, 999999));
    out += rng.chance(960) ? " finished status=success" : " finished status=failed exit=1";
    out += " duration=";
    // Drawn in milliseconds and printed in seconds: 4200 becomes 4.200.
    putFixed(out, heavyTail(rng, 4200), 3);
    out += "s items=";
    put(out, heavyTail(rng, 3000));
    out += '\n';
}

} // namespace lorvane::bench::detail
