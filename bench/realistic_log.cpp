/*
 * Turns a seed into log text: a population of users, addresses, products, visitors and requests is
 * drawn first, then entries are written one at a time against a clock that moves forward. For each
 * entry the clock is advanced, a template is picked by its skewed rank, and the matching writer
 * appends to the caller's string. A ring of requests ties entries together, so that a service
 * message can name the path, order and trace of a recent request. The draws come from one shared
 * random stream, so adding, dropping or moving a draw changes everything generated after it.
 */
#include "realistic_log.h"

#include "log_generator.h"

#include "log_state.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace lorvane::bench {
namespace detail {
namespace {

// In order of frequency, picked with a Zipf-like skew.
enum Template : std::size_t {
    // The position is the rank the picker returns, so moving a name changes how often its entry
    // appears, and a new name in the middle shifts the rank of those below it.
    AccessApi,
    HealthCheck,
    CacheLookup,
    AppRequestDone,
    SqlTiming,
    PoolStats,
    AccessStatic,
    MetricsFlush,
    SessionCheck,
    HttpClientCall,
    KafkaCommit,
    JavaException,
    GcPause,
    FeatureFlag,
    PostgresDuration,
    PaymentCaptured,
    SlowQuery,
    HttpClientRetry,
    LoginOk,
    PythonTraceback,
    SystemdUnit,
    CronCommand,
    SshdAccepted,
    LoginFailed,
    RateLimited,
    ObjectUploaded,
    MailSent,
    JobFinished,
    WebsocketEvent,
    UpstreamTimeout,
    ChronySource,
    TlsHandshake,
    ConfigReload,
    DiskUsage,
    PostgresDeadlock,
    KernelMessage,
    ServiceStarted,
    OomKill,
    // Comes out as 38, the number of names above, and sizes the template picker; it has to stay
    // last.
    TemplateCount
};

} // namespace

using std::string_view;

GeneratorState::GeneratorState(std::uint64_t seed)
    : rng(seed * 0xD1B54A32D192ED03ull + 7)
    , templates(TemplateCount)
    , users(kUserCount, 3)
    , clients(kClientCount, 2)
    , userAgents(kUserAgents.size(), 1)
    , routes(kRoutes.size())
    , threads(200, 3)
    , products(kProductCount, 20)
    , statements(kStatements.size(), 1)
    , searchWords(kSearchWords.size(), 2)
    , assets(kStaticAssets.size())
{
    // 2026-03-02 06:00 UTC, with the start moved a little by the seed.
    clockMs = 1772431200000ull + rng.below(3600000);
    // The loops below run in order of dependence: visitors take addresses and users from the
    // tables, and requests take customers, products and routes. More users than first names wrap
    // round the name list, and the drawn suffix tells most namesakes apart; a bare name may occur
    // twice.
    for (std::size_t i = 0; i < kUserCount; ++i) {
        std::string name(kFirstNames[i % kFirstNames.size()]);
        switch (rng.below(4)) {
        case 0:
            break;
        case 1:
            name += '.';
            name += static_cast<char>('a' + rng.below(26));
            break;
        case 2:
            put(name, rng.between(70, 99));
            break;
        default:
            name += '_';
            name += kFirstNames[rng.below(kFirstNames.size())];
            break;
        }
        userNames.push_back(std::move(name));
        customerIds.push_back(rng.between(100000, 999999));
    }
    // Takes the high 32 bits of a draw and sets the lowest bit of the top byte, so that byte is
    // odd and cannot be 0.
    for (std::size_t i = 0; i < kClientCount; ++i)
        clientIps.push_back(static_cast<std::uint32_t>(rng.next() >> 32) | 0x01000000u);
    for (std::size_t i = 0; i < kProductCount; ++i)
        skus.push_back(rng.between(100000, 999999));
    for (auto& s : sessions)
        s = uuid(rng);
    for (Visitor& v : visitors)
        v = newVisitor();
    // One request for every slot of the ring, so recentRequest() finds a filled one from the first
    // entry on. Request i belongs to visitor i, which needs at least as many visitors as requests.
    for (std::size_t i = 0; i < requests.size(); ++i)
        newRequest(visitors[i]);
}

void GeneratorState::advanceClock()
{
    // Bursts, a steady trickle and the odd quiet second.
    const std::uint64_t r = rng.below(100);
    // Of 100 draws, 55 add 0 to 9 ms, 33 add 10 to 99 ms, 11 add 100 to 999 ms and one adds 1 to 6
    // s. That averages about 116 ms, or some nine entries a second, and a step of 0 gives two
    // entries the same stamp.
    if (r < 55)
        advanceClock(rng.below(10));
    else if (r < 88)
        advanceClock(rng.between(10, 99));
    else if (r < 99)
        advanceClock(rng.between(100, 999));
    else
        advanceClock(rng.between(1000, 6000));
}

void GeneratorState::advanceClock(std::uint64_t ms)
{
    clockMs += ms;
    // Both date strings are kept and rebuilt only when the day number changes. 1772431200000 ms is
    // day 20514 with 21600000 ms left over, which is 06:00. The constructor sets the clock without
    // building them, so a clock step has to come before the first prefix.
    const auto today = static_cast<std::int64_t>(clockMs / 86400000);
    if (today != day) {
        day = today;
        std::uint64_t y = 0, m = 0, d = 0;
        civilFromDays(day, y, m, d);
        isoDate.clear();
        put(isoDate, y);
        isoDate += '-';
        putPadded(isoDate, m, 2);
        isoDate += '-';
        putPadded(isoDate, d, 2);
        clfDate.clear();
        putPadded(clfDate, d, 2);
        clfDate += '/';
        clfDate += kMonths[m - 1];
        clfDate += '/';
        put(clfDate, y);
    }
}

void GeneratorState::putTime(std::string& out, bool millis) const
{
    // For 22834567 ms into the day this writes 06:20:34, and .567 with millis.
    const std::uint64_t ms = clockMs % 86400000;
    putPadded(out, ms / 3600000, 2);
    out += ':';
    putPadded(out, ms / 60000 % 60, 2);
    out += ':';
    putPadded(out, ms / 1000 % 60, 2);
    if (millis) {
        out += '.';
        putPadded(out, ms % 1000, 3);
    }
}

std::uint64_t GeneratorState::pidOf(string_view host, std::uint64_t index, string_view program)
{
    // Hashed from its arguments instead of drawn, so a program on a given host keeps one pid
    // through the whole log and no random draw is used up. The result lies between 900 and 60899.
    std::uint64_t h = index * 0x9E3779B97F4A7C15ull;
    for (char c : host)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    for (char c : program)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return 900 + h % 60000;
}

// "<stamp> <host> <program>[<pid>]: " as a collector writes it.
void GeneratorState::prefix(std::string& out, string_view host, std::uint64_t index, string_view program, bool withPid)
{
    out += isoDate;
    out += 'T';
    putTime(out, true);
    out += "Z ";
    out += host;
    out += '-';
    putPadded(out, index, 2);
    out += ' ';
    out += program;
    if (withPid) {
        out += '[';
        put(out, pidOf(host, index, program));
        out += ']';
    }
    out += ": ";
}

GeneratorState::Visitor GeneratorState::newVisitor()
{
    Visitor v;
    v.ip = clientIps[clients.pick(rng)];
    v.agent = userAgents.pick(rng);
    v.user = user();
    v.loggedIn = rng.chance(400);
    v.webHost = anyHost(3);
    v.referer = rng.of(kReferers);
    v.http2 = rng.chance(850);
    v.route = routes.pick(rng);
    return v;
}

GeneratorState::Visitor& GeneratorState::visitor()
{
    // The slot is picked with a skew and now and then gets a new visitor in place, so a busy slot
    // stays busy while its address and user change. The reference points into the array, and a
    // later call may overwrite what it shows.
    Visitor& v = visitors[visitorPick.pick(rng)];
    if (rng.chance(20))
        v = newVisitor();
    return v;
}

GeneratorState::Request& GeneratorState::newRequest(Visitor& v)
{
    // Overwrites the oldest slot once the ring is full, so a returned reference shows another
    // request after requests.size() further calls. The route is written back to the visitor, who
    // therefore often stays on the same one from request to request.
    Request& r = requests[requestNext++ % requests.size()];
    if (rng.chance(500))
        v.route = routes.pick(rng);
    r.route = v.route;
    const Route& route = kRoutes[r.route];
    r.customer = customerIds[v.user];
    r.path.clear();
    // The ids put into the path are kept with the request, so later messages about it can name the
    // same order or product.
    const PathIds ids = putRoutePath(r.path, route, r.customer);
    r.order = ids.order;
    r.sku = ids.sku;
    r.status = statusFor(route);
    r.ms = heavyTail(rng, route.ms);
    r.host = anyHost(kServices[route.service].hosts);
    r.thread = threads.pick(rng) + 1;
    r.trace.clear();
    putHex(r.trace, rng.next(), 16);
    return r;
}

// Mostly one of the last few requests the web tier passed on.
const GeneratorState::Request& GeneratorState::recentRequest()
{
    // requestNext is the slot to be filled next, so age 0 means the one before it. With 8 slots,
    // requestNext 10 and age 0 this is 17 % 8 = 1, where request 9 was stored. Adding the size
    // keeps the unsigned subtraction from going below zero.
    return requests[(requestNext + requests.size() - 1 - requestAge.pick(rng)) % requests.size()];
}

GeneratorState::PathIds GeneratorState::putRoutePath(std::string& out, const Route& route, std::uint64_t customer)
{
    PathIds ids;
    const string_view path = route.path;
    // Only the first {} is filled, and the first matching word in the path decides with what; a
    // path matching none gets the customer number. Ids that the path does not name keep their
    // initial values.
    const std::size_t hole = path.find("{}");
    if (hole == string_view::npos) {
        out += path;
        return ids;
    }
    out += path.substr(0, hole);
    if (path.find("orders/") != string_view::npos || path.find("payments/") != string_view::npos) {
        // Usually one of the latest 400 orders, else one of the latest 90000. The counter has to
        // stay above that span, since the subtraction is unsigned.
        ids.order = orderCounter - rng.below(rng.chance(800) ? 400 : 90000);
        put(out, ids.order);
    } else if (path.find("products/") != string_view::npos || path.find("inventory/") != string_view::npos) {
        ids.sku = skus[products.pick(rng)];
        put(out, ids.sku);
    } else if (path.find("q=") != string_view::npos) {
        out += kSearchWords[searchWords.pick(rng)];
        if (rng.chance(400)) {
            out += '+';
            out += kSearchWords[searchWords.pick(rng)];
        }
        if (rng.chance(250)) {
            out += "&page=";
            put(out, rng.between(2, 9));
        }
    } else if (path.find("items/") != string_view::npos)
        put(out, rng.between(1, 40000000));
    else
        put(out, customer);
    out += path.substr(hole + 2);
    return ids;
}

std::uint64_t GeneratorState::statusFor(const Route& route)
{
    // One draw decides: of 1000, 930 succeed, 30 give 404 or 400, 18 give 401 or 409, 10 give 499,
    // 7 give 500, 3 give 502 and 2 give 504.
    const std::uint64_t r = rng.below(1000);
    if (r < 930)
        return route.method == "POST" ? 201 : route.method == "DELETE" ? 204 : 200;
    if (r < 960)
        return route.method == "GET" ? 404 : 400;
    if (r < 978)
        return route.path.find("auth") != string_view::npos ? 401 : 409;
    if (r < 988)
        return 499;
    if (r < 995)
        return 500;
    return r < 998 ? 502 : 504;
}

void GeneratorState::entry(std::string& out)
{
    // The clock moves before anything is written, so the writer finds a current date and time. The
    // order counter grows only now and then, which lets several entries speak of the same orders.
    advanceClock();
    if (rng.chance(30))
        ++orderCounter;
    switch (templates.pick(rng)) {
    case AccessApi: requestBundle(out); break;
    case AppRequestDone: appRequestDone(out, recentRequest()); break;
    case CacheLookup: cacheLookup(out, recentRequest(), rng.next()); break;
    case SqlTiming: sqlTiming(out, recentRequest(), statements.pick(rng)); break;
    case AccessStatic: accessStatic(out); break;
    case HttpClientCall: httpClientCall(out, recentRequest(), false, rng.next()); break;
    case SessionCheck: sessionCheck(out); break;
    case HealthCheck: healthCheck(out); break;
    case KafkaCommit: kafkaCommit(out); break;
    case GcPause: gcPause(out); break;
    case MetricsFlush: metricsFlush(out); break;
    case PoolStats: poolStats(out); break;
    case PaymentCaptured: paymentCaptured(out); break;
    case PostgresDuration: postgresDuration(out); break;
    case FeatureFlag: featureFlag(out, recentRequest(), rng.next()); break;
    case SlowQuery: slowQuery(out); break;
    case HttpClientRetry: httpClientCall(out, recentRequest(), true, rng.next()); break;
    case LoginOk: loginOk(out); break;
    case SystemdUnit: systemdUnit(out); break;
    case CronCommand: cronCommand(out); break;
    case SshdAccepted: sshdAccepted(out); break;
    case LoginFailed: loginFailed(out); break;
    case RateLimited: rateLimited(out); break;
    case ObjectUploaded: objectUploaded(out); break;
    case MailSent: mailSent(out); break;
    case JobFinished: jobFinished(out); break;
    case WebsocketEvent: websocketEvent(out); break;
    case UpstreamTimeout: upstreamTimeout(out); break;
    case JavaException: javaException(out); break;
    case ChronySource: chronySource(out); break;
    case TlsHandshake: tlsHandshake(out); break;
    case ConfigReload: configReload(out); break;
    case PythonTraceback: pythonTraceback(out); break;
    case DiskUsage: diskUsage(out); break;
    case PostgresDeadlock: postgresDeadlock(out); break;
    case KernelMessage: kernelMessage(out); break;
    case ServiceStarted: serviceStarted(out); break;
    // Takes OomKill and whatever has no case of its own, so a template added to the enum without a
    // case would come out as this entry.
    default: oomKill(out); break;
    }
}

} // namespace detail

// These members are defined here because the header only declares GeneratorState, and unique_ptr
// needs the complete type to delete it. A moved-from generator holds no state and must be assigned
// to before it appends again.
RealisticLogGenerator::RealisticLogGenerator(std::uint64_t seed) : state_(std::make_unique<detail::GeneratorState>(seed)) {}
RealisticLogGenerator::~RealisticLogGenerator() = default;
RealisticLogGenerator::RealisticLogGenerator(RealisticLogGenerator&&) noexcept = default;
RealisticLogGenerator& RealisticLogGenerator::operator=(RealisticLogGenerator&&) noexcept = default;

void RealisticLogGenerator::appendEntries(std::string& out, std::size_t bytes)
{
    // Counted from what out already holds; 0 bytes append nothing. Clock and ring live in the
    // state, so the next call carries the same log on.
    const std::size_t goal = out.size() + bytes;
    while (out.size() < goal)
        state_->entry(out);
}

std::string realisticLog(std::size_t bytes, std::uint64_t seed)
{
    std::string out;
    // The spare 4096 bytes leave room for the last entry, which may run past the goal, without
    // growing the string again.
    out.reserve(bytes + 4096);
    RealisticLogGenerator(seed).appendEntries(out, bytes);
    return out;
}

void writeRealisticLogFile(const std::string& path, std::uint64_t bytes, std::uint64_t seed)
{
    RealisticLogGenerator gen(seed);
    writeInBlocks(path, bytes, [&](std::string& block, std::uint64_t remaining) {
        // Asks for at most 4 MiB at a time to bound the memory used. One generator serves all the
        // blocks, so time runs on from one to the next.
        gen.appendEntries(block, static_cast<std::size_t>(std::min<std::uint64_t>(remaining, 4u << 20)));
    });
}

} // namespace lorvane::bench
