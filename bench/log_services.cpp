/*
 * Writes the log entries of the Java services, from request summaries and cache lookups to garbage
 * collection and start-up lines. Each entry method first appends a prefix, then its message and a
 * line break, to the caller's string. The prefix helpers form a chain: calleePrefix and the
 * Request overload of requestPrefix fill in host, thread and trace, and both end in the longer
 * javaPrefix. Entries tied to a request take their ids from it, so lines about the same request
 * agree. All methods draw from the shared rng, so adding, removing or moving a draw changes the
 * entries that follow.
 */
#include "log_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace lorvane::bench::detail {

using std::string_view;

// The services log as a Spring application does by default: the level right-aligned,
// the thread cut to 15 characters, the logger padded to 40, then the trace id.
void GeneratorState::javaPrefix(std::string& out, std::size_t service, std::uint64_t host, string_view level,
                                string_view thread, string_view trace, string_view logger)
{
    const Service& s = kServices[service];
    // host counts from 1 within the service; the index handed on also includes the service's
    // position. With service 2 and 3 hosts each, host 1 becomes index 7.
    prefix(out, s.host, service * s.hosts + host, s.name);
    // The min keeps the unsigned subtraction from wrapping when a level is longer than 5
    // characters; INFO gets one leading space.
    out.append(5 - std::min<std::size_t>(5, level.size()), ' ');
    out += level;
    out += " 1 --- [";
    out += s.name;
    out += "] [";
    // Cuts from the front, so the thread number at the end survives: http-nio-8080-exec-7 becomes
    // nio-8080-exec-7.
    if (thread.size() > 15)
        thread.remove_prefix(thread.size() - 15);
    out.append(15 - thread.size(), ' ');
    out += thread;
    out += "] [";
    out += trace.empty() ? string_view("-") : trace;
    out += "] ";
    out += logger;
    // A logger longer than 40 characters is written in full and pushes the message to the right.
    out.append(40 - std::min<std::size_t>(40, logger.size()), ' ');
    out += " : ";
}

void GeneratorState::javaPrefix(std::string& out, std::size_t service, string_view level, string_view thread,
                                string_view logger)
{
    // Draws a new host on every call and leaves the trace empty, which prints as a dash. An entry
    // of several lines from one host has to draw the host once and use the longer overload, as
    // kafkaCommit does.
    javaPrefix(out, service, anyHost(kServices[service].hosts), level, thread, {}, logger);
}

// A line from a request's thread, with the trace id its logging context adds.
void GeneratorState::requestPrefix(std::string& out, std::size_t service, std::uint64_t host, std::uint64_t thread,
                                   string_view trace, string_view level, string_view logger)
{
    char name[32] = "http-nio-8080-exec-";
    // The fixed text fills 19 of the 32 bytes, leaving room for a 13-digit thread number. No
    // terminator is written; the view carries the length.
    const auto end = std::to_chars(name + 19, name + sizeof name, thread).ptr;
    javaPrefix(out, service, host, level, string_view(name, static_cast<std::size_t>(end - name)), trace, logger);
}

void GeneratorState::requestPrefix(std::string& out, const Request& r, string_view level, string_view logger)
{
    // The service follows from the route, so a request is logged by the service that owns its
    // path.
    requestPrefix(out, kRoutes[r.route].service, r.host, r.thread, r.trace, level, logger);
}

// Another service called for the request: a host and thread of its own, the same trace.
void GeneratorState::calleePrefix(std::string& out, std::size_t service, const Request& r, string_view level,
                                  string_view logger)
{
    requestPrefix(out, service, anyHost(kServices[service].hosts), threads.pick(rng) + 1, r.trace, level, logger);
}

void GeneratorState::appRequestDone(std::string& out, const Request& r)
{
    const Route& route = kRoutes[r.route];
    // Every field after the prefix is read from the request and none is drawn, so status and
    // duration match whatever else quotes them.
    requestPrefix(out, r, "INFO", "c.e.s.common.web.RequestLogFilter");
    out += "completed method=";
    out += route.method;
    out += " path=";
    out += r.path;
    out += " status=";
    put(out, r.status);
    out += " duration_ms=";
    put(out, r.ms);
    out += " customer=";
    put(out, r.customer);
    out += '\n';
}

void GeneratorState::cacheLookup(std::string& out, const Request& r, std::uint64_t which)
{
    requestPrefix(out, r, "DEBUG", "c.e.s.common.cache.TieredCache");
    static constexpr std::array<string_view, 4> kKinds{"product:", "customer:", "cart:", "price:"};
    // The order of kKinds matters: kinds 0 and 3 are keyed by product and the others by customer.
    // For example, which = 7 gives kind 3, a price key with a SKU.
    const std::size_t kind = which % kKinds.size();
    const bool hit = rng.chance(820);
    out += hit ? "cache hit key=" : "cache miss key=";
    out += kKinds[kind];
    put(out, kind == 0 || kind == 3 ? skuOf(r) : r.customer);
    if (hit) {
        out += " tier=";
        out += rng.chance(700) ? "local" : "redis";
    } else {
        out += " loaded_in=";
        put(out, heavyTail(rng, 6));
        out += "ms";
    }
    out += '\n';
}

void GeneratorState::sqlTiming(std::string& out, const Request& r, std::uint64_t which)
{
    requestPrefix(out, r, "DEBUG", "c.e.s.common.db.QueryTimer");
    out += "query took ";
    // The value is drawn in thousandths of a millisecond, so 2400 prints as 2.400.
    putFixed(out, heavyTail(rng, 2400), 3);
    out += " ms rows=";
    put(out, rng.chance(600) ? 1 : rng.below(60));
    out += " sql=\"";
    out += kStatements[which % kStatements.size()];
    out += "\"\n";
}

void GeneratorState::httpClientCall(std::string& out, const Request& r, bool retry, std::uint64_t which)
{
    static constexpr std::array<string_view, 5> kTargets{
        "https://inventory.internal:8443/v2/items/", "https://pricing.internal:8443/v1/prices/",
        "https://payments.internal:9000/v3/payments/", "https://search.internal:9200/products/_doc/",
        "https://tax.internal:8080/v1/regions/"};
    const std::size_t target = which % kTargets.size();
    // Index 2 is the payments address, the one that takes an order number. The id is drawn once,
    // before the loop below, because orderOf and skuOf may pick at random and every attempt must
    // name the same item.
    const std::uint64_t id = target == 2 ? orderOf(r) : skuOf(r);
    if (!retry) {
        requestPrefix(out, r, "INFO", "c.e.s.common.http.ResilientClient");
        out += "GET ";
        out += kTargets[target];
        put(out, id);
        out += " -> 200 in ";
        put(out, heavyTail(rng, 22));
        out += " ms\n";
        return;
    }
    // One failing call logs each attempt, with the back-off growing.
    static constexpr std::array<string_view, 4> kFailures{
        "connect timed out after 2000 ms", "read timed out after 5000 ms", "HTTP 503 Service Unavailable",
        "connection reset by peer"};
    const string_view failure = rng.of(kFailures);
    // One to four attempts, so the last line may still announce a retry and the printed limit of 5
    // is not reached.
    const std::uint64_t attempts = 1 + rng.below(4);
    for (std::uint64_t attempt = 1; attempt <= attempts; ++attempt) {
        // The base doubles from 200 to 400, 800 and 1600 ms, and up to 99 ms of jitter is added.
        const std::uint64_t backoff = (std::uint64_t{100} << attempt) + rng.below(100);
        requestPrefix(out, r, "WARN", "c.e.s.common.http.ResilientClient");
        out += "call to ";
        out += kTargets[target];
        put(out, id);
        out += " failed (";
        out += failure;
        out += "), retrying in ";
        put(out, backoff);
        out += " ms (attempt ";
        put(out, attempt);
        out += "/5)\n";
        // Moves the clock past the wait just announced, plus up to 39 ms, so that the next attempt
        // is not stamped too early. The clock is shared, so later entries move on as well.
        advanceClock(backoff + rng.below(40));
    }
}

void GeneratorState::featureFlag(std::string& out, const Request& r, std::uint64_t which)
{
    static constexpr std::array<string_view, 6> kFlags{"new-checkout-flow", "search-v2-ranking",
                                                       "free-shipping-banner", "one-click-reorder",
                                                       "recommendations-ml", "address-autocomplete"};
    requestPrefix(out, r, "DEBUG", "c.e.s.common.flags.FlagEvaluator");
    out += "flag=";
    // The caller chooses the flag through which; only the variant is drawn, and it is on three
    // times in ten.
    out += kFlags[which % kFlags.size()];
    out += " customer=";
    put(out, r.customer);
    out += rng.chance(300) ? " variant=on" : " variant=off";
    out += " rule=percentage_rollout\n";
}

void GeneratorState::slowQuery(std::string& out)
{
    requestPrefix(out, recentRequest(), "WARN", "c.e.s.common.db.QueryTimer");
    out += "slow query: ";
    put(out, heavyTail(rng, 1400));
    out += " ms (threshold 500 ms) sql=\"";
    // The picked index is used unchecked, so statements must not be built for more entries than
    // kStatements holds.
    out += kStatements[statements.pick(rng)];
    out += "\"\n";
}

void GeneratorState::sessionCheck(std::string& out)
{
    const Request& r = recentRequest();
    // The 2 is a position in kServices, while the logger name is fixed text. Reordering that table
    // would pair this logger with another service's name.
    calleePrefix(out, 2, r, "INFO", "c.e.s.accounts.auth.SessionService");
    // The repeated entry makes validation twice as common as a refresh.
    static constexpr std::array<string_view, 3> kActions{"session validated", "session refreshed",
                                                         "session validated"};
    out += rng.of(kActions);
    out += " session=";
    out += sessions[rng.below(sessions.size())];
    out += " customer=";
    put(out, r.customer);
    out += " expires_in=";
    put(out, rng.between(60, 3600));
    out += "s\n";
}

void GeneratorState::loginOk(std::string& out)
{
    calleePrefix(out, 2, recentRequest(), "INFO", "c.e.s.accounts.auth.LoginService");
    // One index serves both userNames and customerIds, so the name and the customer number belong
    // to the same user.
    const std::size_t u = user();
    std::string session = uuid(rng);
    out += "login succeeded user=";
    out += userNames[u];
    out += " customer=";
    put(out, customerIds[u]);
    out += " ip=";
    putIp(out, clientIps[clients.pick(rng)]);
    out += " method=";
    out += rng.chance(800) ? "password" : "oauth:social";
    out += " session=";
    out += session;
    out += '\n';
    // The move comes last because the text above still needs the id. Overwriting a random slot
    // keeps the table at its fixed size and lets later sessionCheck lines quote this login.
    sessions[rng.below(sessions.size())] = std::move(session);
}

void GeneratorState::loginFailed(std::string& out)
{
    calleePrefix(out, 2, recentRequest(), "WARN", "c.e.s.accounts.auth.LoginService");
    out += "login failed user=";
    // Both branches are views, so the stored name is not copied into a temporary string.
    out += rng.chance(850) ? string_view(userNames[user()]) : string_view("admin");
    out += " ip=";
    putIp(out, clientIps[clients.pick(rng)]);
    out += rng.chance(700) ? " reason=bad_credentials attempts=" : " reason=account_locked attempts=";
    put(out, rng.between(1, 6));
    out += '\n';
}

void GeneratorState::websocketEvent(std::string& out)
{
    const Request& r = recentRequest();
    calleePrefix(out, 3, r, "INFO", "c.e.s.cart.live.CartSocketHandler");
    const bool open = rng.chance(550);
    out += open ? "websocket opened id=" : "websocket closed id=";
    // putHex writes only the low 32 bits of the draw, as 8 digits.
    putHex(out, rng.next(), 8);
    out += " customer=";
    put(out, r.customer);
    // Only a closed socket has a close code and a lifetime, so the extra draws happen on that path
    // alone.
    if (!open) {
        out += " code=";
        out += rng.chance(800) ? "1000" : "1006";
        out += " lifetime=";
        put(out, heavyTail(rng, 90));
        out += 's';
    }
    out += '\n';
}

void GeneratorState::kafkaCommit(std::string& out)
{
    const std::size_t service = rng.below(kServices.size());
    const Service& s = kServices[service];
    // These names are already 15 characters long, so javaPrefix neither cuts nor pads them.
    static constexpr std::array<string_view, 4> kThreads{"ntainer#0-0-C-1", "ntainer#0-1-C-1", "ntainer#0-2-C-1",
                                                         "ntainer#0-3-C-1"};
    // A consumer commits all the partitions it holds at once.
    const std::uint64_t host = anyHost(s.hosts);
    const string_view thread = rng.of(kThreads);
    const std::uint64_t first = rng.below(12);
    const std::uint64_t partitions = 1 + rng.below(4);
    for (std::uint64_t p = 0; p < partitions; ++p) {
        javaPrefix(out, service, host, "INFO", thread, {}, "o.a.k.c.c.internals.ConsumerCoordinator");
        // One counter serves all services and partitions; the amount added when printing spreads
        // the offsets apart without being stored.
        kafkaOffset += rng.between(20, 400);
        out += "[Consumer clientId=";
        out += s.name;
        out += "-consumer, groupId=";
        out += s.name;
        out += "-events] Committed offset ";
        put(out, kafkaOffset + rng.below(50000));
        out += " for partition ";
        out += s.name;
        out += "-events-";
        // Steps of 3 modulo 12 keep up to four partitions distinct: starting at 10 gives 10, 1, 4,
        // 7.
        put(out, (first + p * 3) % 12);
        out += '\n';
    }
}

void GeneratorState::gcPause(std::string& out)
{
    const std::size_t service = rng.below(kServices.size());
    const Service& s = kServices[service];
    // Calls prefix directly because these lines carry no level, thread or logger columns.
    prefix(out, s.host, service * s.hosts + anyHost(s.hosts), s.name);
    // The ranges do not overlap, so the heap always shrinks, and the upper limit stays under the
    // 2048M total printed below.
    const std::uint64_t before = rng.between(900, 1900);
    const std::uint64_t after = rng.between(180, 420);
    out += "[gc] GC(";
    put(out, gcCount++);
    out += rng.chance(900) ? ") Pause Young (Normal) (G1 Evacuation Pause) " : ") Pause Young (Concurrent Start) (G1 Humongous Allocation) ";
    put(out, before);
    out += "M->";
    put(out, after);
    out += "M(2048M) ";
    putFixed(out, heavyTail(rng, 8500), 3);
    out += "ms\n";
}

void GeneratorState::metricsFlush(std::string& out)
{
    javaPrefix(out, rng.below(kServices.size()), "INFO", "trics-publisher", "i.m.statsd.StatsdMeterRegistry");
    out += "flushed ";
    put(out, rng.between(180, 260));
    out += " meters to statsd.internal:8125 in ";
    put(out, heavyTail(rng, 3));
    out += " ms\n";
}

void GeneratorState::poolStats(std::string& out)
{
    javaPrefix(out, rng.below(kServices.size()), "DEBUG", "l-1 housekeeper", "com.zaxxer.hikari.pool.HikariPool");
    // Nine times in ten at most 5 connections are busy, otherwise 6 to 20. Idle is the rest of the
    // 20, so the two always add up to the printed total.
    const std::uint64_t active = rng.chance(900) ? rng.below(6) : rng.between(6, 20);
    out += "HikariPool-1 - Pool stats (total=20, active=";
    put(out, active);
    out += ", idle=";
    put(out, 20 - active);
    out += ", waiting=";
    // Waiters appear only when the pool is exhausted, and only then is a number drawn for them.
    put(out, active == 20 ? rng.below(9) : 0);
    out += ")\n";
}

void GeneratorState::configReload(std::string& out)
{
    javaPrefix(out, rng.below(kServices.size()), "INFO", " config-watcher", "c.e.s.common.config.RemoteConfig");
    out += "reloaded configuration version=";
    // The version rises by one for each hour of the log's clock and wraps after 3999: a clock of
    // 7200000 ms gives 3002.
    put(out, 3000 + clockMs / 3600000 % 1000);
    out += " keys=";
    put(out, rng.between(140, 160));
    out += " changed=";
    put(out, rng.below(4));
    out += '\n';
}

void GeneratorState::serviceStarted(std::string& out)
{
    const std::size_t service = rng.below(kServices.size());
    std::string logger = "c.e.s.";
    logger += kServices[service].name;
    logger += ".Application";
    // logger is passed as a view, so the string has to outlive this call; the local variable
    // ensures that.
    javaPrefix(out, service, "INFO", "main", logger);
    out += "Started Application in ";
    putFixed(out, rng.between(9000, 24000), 3);
    out += " seconds (process running for ";
    // This range starts where the previous one ends, so the process time is never shorter than the
    // start-up time.
    putFixed(out, rng.between(24000, 30000), 3);
    out += ")\n";
}

} // namespace lorvane::bench::detail
